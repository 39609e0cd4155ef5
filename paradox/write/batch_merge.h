// The bulk path of a large move into an existing table: the source rows are
// sorted once by the destination's primary key (an external sort within the
// memory budget, their blobs waiting in a spool file), merged with the
// destination's rows read in key order, and the merged rows written in key
// order into a new family (blocks filled in order, every index built
// bottom-up) that then takes the destination's place whole. The destination
// keeps its structure, secondary indexes, .VAL and other files, password,
// autoincrement counter, level, block size (a larger one only where the
// merged rows would not fit it), code page and sort order.
//
// The result is the one MoveRowsOneByOne (edit/row_move.h) gives. Where it could
// not be, the merge declines before the destination changes (MergeDeclined):
// a destination it cannot rewrite whole (an index it cannot read, a level it
// cannot write, rows out of key order), a unique index that the row path
// would have refused a row by (a value held twice, or rows written over
// others: the row path checks each against the table as it stands then), a
// blank autoincrement value for a keyed table (the row path numbers those in
// the order rows arrive), or a source row that fails to come or to convert
// (the row path keeps the rows before it). The caller then moves row by row.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "paradox/write/batch_move.h"

namespace diduriza::px {

class MergeDeclined : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws MergeDeclined as above, EngineError for a failure (NOTINDEXED for a
// keyed mode on a table without a key, LOCKED while another process has the
// table open, write errors); the destination is then as it was.
MoveResult MergeRows(const std::string& directory, const std::string& name, MoveMode mode,
                     const RowSource& rows, const MoveOptions& options = MoveOptions());

// The source one row at a time: where a row moves as its bytes (a record of
// the destination's layout, record_copy.h), *record holds it and *row is not
// looked at; else *record is empty and *row holds the values. False at the end.
using RecordOrRowSource = std::function<bool(std::vector<Value>* row, std::string* record)>;

// MergeRows on such a source: the same result, without a value built for the
// rows given as records.
MoveResult MergeRecords(const std::string& directory, const std::string& name, MoveMode mode,
                        const RecordOrRowSource& rows, const MoveOptions& options = MoveOptions());

}  // namespace diduriza::px
