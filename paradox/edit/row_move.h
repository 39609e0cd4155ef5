// The row-by-row way of a batch move (write/batch_move.h): each row through a
// table editor, committed as it goes.
#pragma once

#include <string>

#include "paradox/write/batch_move.h"

namespace diduriza::px {

// rows: the source's rows in the destination's field layout (a value per
// field of the destination). Throws EngineError: NOTINDEXED for a keyed mode
// on a table without a key, and whatever a row or the table meets; the rows
// moved before a failure stay moved.
MoveResult MoveRowsOneByOne(const std::string& directory, const std::string& name, MoveMode mode,
                            const RowSource& rows, const MoveOptions& options = MoveOptions());

}  // namespace diduriza::px
