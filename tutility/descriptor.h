// A table's structure in the engine's create descriptor and back: fields,
// the primary index (first) and the secondary indexes, and optional
// parameters for what the structure needs beyond them (level, block size,
// language driver and its sort-order byte, code page), each with 128 bytes
// of data in pOptData.
#pragma once

#include <cstdint>
#include <string>

#include "engines/idapi.h"
#include "paradox/write/table_description.h"

namespace diduriza::tutility {

inline constexpr uint16_t kOptionalDataSize = 128;  // pOptData bytes per optional parameter

struct DescriptorCounts {
    uint16_t fields = 0;
    uint16_t indexes = 0;
    uint16_t security = 0;
    uint16_t validity_checks = 0;
    uint16_t integrity_links = 0;
    uint16_t optional_params = 0;
    uint16_t optional_data = 0;  // units of kOptionalDataSize bytes
};

DescriptorCounts CountsOf(const px::TableDescription& d);

// Fills the arrays of *out within the counts it carries (INVALIDPARAM when
// one is too small or missing) and sets each count to what was written.
// password: when the table has one, it goes into the descriptor, so that
// the rebuild opens the damaged table and protects the new one with it.
void FillDescriptor(const px::TableDescription& d, const std::string& password, CRTblDesc* out);

// The structure a descriptor gives; INVALIDPARAM naming what does not fit.
px::TableDescription ReadDescriptor(const CRTblDesc& in);

}  // namespace diduriza::tutility
