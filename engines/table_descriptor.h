// The descriptor that TUFillCRTblDesc fills, with the arrays it points into,
// sized from the seven counts TUGetCRTblDescCount gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/tutility.h"

// Bytes of optional data the descriptor holds for each optional parameter.
inline constexpr size_t kTUOptionalDataBytes = 128;

struct TUTableDescriptor {
    CRTblDesc desc{};
    std::vector<FLDDesc> fields;
    std::vector<IDXDesc> indexes;
    std::vector<SECDesc> security;
    std::vector<VCHKDesc> checks;
    std::vector<RINTDesc> links;
    std::vector<FLDDesc> params;
    std::vector<BYTE> data;

    // Empties the descriptor and gives each array its count, in the order the
    // library counts them: fields, indexes, security records, validity checks,
    // links, optional parameters, optional data. An array of none is null.
    // Packed members take no references, so each count is set with its array.
    void Size(const uint16_t (&counts)[7]) {
        desc = CRTblDesc{};
        desc.pfldDesc = Sized(&fields, desc.iFldCount = counts[0]);
        desc.pidxDesc = Sized(&indexes, desc.iIdxCount = counts[1]);
        desc.psecDesc = Sized(&security, desc.iSecRecCount = counts[2]);
        desc.pvchkDesc = Sized(&checks, desc.iValChkCount = counts[3]);
        desc.printDesc = Sized(&links, desc.iRintCount = counts[4]);
        desc.pfldOptParams = Sized(&params, desc.iOptParams = counts[5]);
        data.assign(kTUOptionalDataBytes * counts[6], 0);
        desc.pOptData = counts[6] == 0 ? nullptr : data.data();
    }

  private:
    template <typename T>
    static T* Sized(std::vector<T>* array, uint16_t n) {
        array->assign(n, T{});
        return n == 0 ? nullptr : array->data();
    }
};
