// The integrity check: decodes everything of a table family (every block,
// record, field, blob reference and blob, every entry of every index) and
// lists every problem it finds, without stopping at the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "paradox/errors.h"
#include "paradox/problem.h"
#include "paradox/table.h"

namespace diduriza::px {

struct IntegrityReport {
    std::vector<Problem> problems;
    // What is as the engine leaves it, and so no damage: a secondary index it
    // does not maintain that has fallen behind the table (it is brought up
    // to date when it is selected).
    std::vector<Problem> notices;
    uint64_t records_checked = 0;
    uint64_t blobs_checked = 0;
    uint64_t index_entries_checked = 0;
    bool ok() const { return problems.empty(); }
};

// The memory the check's sorts of index entries may hold; past it they
// spill to temporary files beside the table.
inline constexpr size_t kDefaultCheckBudget = size_t{64} << 20;

// Throws EngineError only when the check cannot run: the .DB missing, a
// family file unreadable (access denied, locked, a read failure), no
// password that opens it, or a sort's temporary file that cannot be written.
IntegrityReport CheckIntegrity(const std::string& db_path,
                               const OpenOptions& options = OpenOptions(),
                               size_t memory_budget = kDefaultCheckBudget);

}  // namespace diduriza::px
