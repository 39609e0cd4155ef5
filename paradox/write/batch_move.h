// Moving rows into an existing table, as a batch move in append, update,
// append-update or delete mode does. Two ways with one meaning: row by row
// through a table editor (MoveRowsOneByOne in edit/row_move.h, any size, each
// row committed as it goes), and the bulk merge of batch_merge.h for large
// moves.
//
// The meaning, for a keyed destination (the key is the destination's):
//   append:        a row whose key the table holds is refused (a key
//                  violation); of equal keys in the source the first goes in.
//   update:        only rows whose key the table holds change it; each such
//                  source row counts as moved, the last of a key wins.
//   append-update: every row goes in or replaces the row of its key; the
//                  last of a key wins; every row counts as moved.
//   delete:        rows of the table whose key a source row has go; moved
//                  counts the rows deleted.
// A destination without a key takes append only: its rows, then the source's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paradox/table.h"
#include "paradox/write/bulk_writer.h"
#include "paradox/write/table_writer.h"

namespace diduriza::px {

enum class MoveMode { kAppend, kUpdate, kAppendUpdate, kDelete };

struct MoveOptions {
    OpenOptions open;  // for the destination: its Env, passwords, code page
    // The bulk merge's sorts share it (see BulkOptions).
    size_t memory_budget = kDefaultSortBudget;
};

struct MoveResult {
    uint64_t moved = 0;
    // 0-based numbers (in the order the source gave them) of the source rows
    // refused because their key was taken, ascending.
    std::vector<uint64_t> refused;
    // The bulk merge: runs its sort of the source spilled to disk.
    size_t sort_runs = 0;
};

}  // namespace diduriza::px
