// The rebuild of a damaged table from its structure: the damaged family is
// kept under a backup name, a new family is built from the description and
// takes every record salvage keeps (see record_salvage.h), and is put in
// place of the old one as a whole (the old table or the new one, whatever
// happens). Records whose key another record already has go to the
// key-violation table, records that cannot be kept to the problem table;
// both are replaced on every rebuild. The new table is checked at the end.
//
//   RebuildPaths paths{"/data/ORDERS.DB", "/data/FIX_BAK.DB", "/data/KEYVIOL.DB",
//                      "/data/PROBLEM.DB"};
//   RebuildReport r = RebuildTable(paths, description, RebuildOptions());
//   if (!r.check.ok()) ...
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "paradox/integrity.h"
#include "paradox/salvage/record_salvage.h"
#include "paradox/write/bulk_writer.h"
#include "paradox/write/table_description.h"

namespace diduriza::px {

struct RebuildPaths {
    std::string table;  // the damaged table's .DB
    std::string backup;
    std::string key_violations;
    std::string problems;
};

struct RebuildOptions {
    sys::Env* env = nullptr;  // nullptr: the installed Env
    size_t memory_budget = kDefaultSortBudget;
    // The .DB of the table the description was taken from, when that is not
    // the damaged table (a structure backup): its validity checks are taken
    // when it has them, and its block geometry wins over a damaged header's.
    std::string structure_from;
    // Blocks done of blocks found.
    std::function<void(uint32_t done, uint32_t found)> progress;
};

struct RebuildReport {
    SalvageCounts salvage;
    uint64_t key_violations = 0;  // rows in the key-violation table
    uint64_t problem_rows = 0;    // rows in the problem table
    uint32_t indexes_lost = 0;    // secondary indexes the new table lacks
    // Records the header counts that no block holds, where the blocks found
    // could have held them (a count beyond that is the header's damage).
    uint64_t rows_missing = 0;
    // Rows the damaged table promised that the new one lacks: refused to
    // the problem table, or held by no block.
    uint64_t RowsLost() const { return salvage.rows_refused + rows_missing; }
    IntegrityReport check;        // of the new table
};

// description: the structure of the table (its password, when it has one,
// opens the damaged table and protects the new one and the work tables).
// Throws EngineError when the rebuild cannot be made; the table is then
// as it was.
RebuildReport RebuildTable(const RebuildPaths& paths, const TableDescription& description,
                           const RebuildOptions& options = RebuildOptions());

}  // namespace diduriza::px
