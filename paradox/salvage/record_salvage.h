// Salvage of the records of a damaged data file, one at a time: every slot
// the census finds is decoded and either kept (with its blobs, read from the
// .MB where the reference holds) or refused with the reason, never dropped.
// A blob whose reference does not hold leaves its row kept with that blob
// empty, and is reported too; a blob file that cannot be read (an I/O or
// access error, not damaged bytes) ends the salvage with that error.
//
//   SalvageSource source(env, "/data/ORDERS.DB", layout.db, password);
//   SalvageHandlers on;
//   on.keep = [&](const SalvagedSlot& s, const std::vector<std::string>& blobs) { ... };
//   on.problem = [&](const SalvagedSlot& s, const SalvageProblem& p) { ... };
//   SalvageCounts counts = SalvageRecords(source, layout.db, mb_path, on);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/errors.h"
#include "paradox/salvage/salvage_source.h"

namespace diduriza::px {

struct SalvagedSlot {
    uint32_t block = 0;       // physical block number, 1-based
    uint32_t slot = 0;        // 0-based in the block
    std::string_view record;  // decrypted bytes (short when the file ends inside it)
};

struct SalvageProblem {
    DBIResult code = DBIERR_NONE;
    int field = -1;  // 0-based field at fault, -1 = the whole record
    std::string reason;
    bool kept = false;  // the row is kept all the same (a blob emptied)
};

struct SalvageCounts {
    uint32_t blocks_found = 0;
    uint32_t blocks_used = 0;       // heads that say records
    uint32_t blocks_damaged = 0;    // heads that do not fit the block
    uint64_t slots_found = 0;       // every record slot salvage looked at
    uint64_t rows_kept = 0;         // handed to keep
    uint64_t rows_refused = 0;      // handed to problem only
    uint64_t blobs_emptied = 0;     // kept rows with a blob left empty
};

struct SalvageHandlers {
    std::function<void(const SalvagedSlot&, const std::vector<std::string>& blobs)> keep;
    std::function<void(const SalvagedSlot&, const SalvageProblem&)> problem;
    // Blocks done of blocks found, after each block.
    std::function<void(uint32_t done, uint32_t found)> progress;
};

// Whether a blob read failed on the bytes (damage) rather than on the file's
// access (which says nothing of the blob).
bool IsBlobDamage(DBIResult code);

// structure: the header of the wanted structure (see SalvageSource).
// mb_path: the table's .MB (may be missing; blobs outside their records are
// then emptied and reported).
SalvageCounts SalvageRecords(sys::Env* env, const SalvageSource& source,
                             const FileHeader& structure, const std::string& mb_path,
                             const SalvageHandlers& handlers);

}  // namespace diduriza::px
