// Making whole tables: an empty one from a description, one filled from rows,
// and a copy of an open table (structure, rows and indexes, as a batch move
// in copy mode does). Each builds the new family under a temporary base name
// beside the destination, then puts it in place through the family's staged
// copy, the .DB last: the destination is at every moment the old table, no
// table, or the complete new one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "paradox/table.h"
#include "paradox/value.h"
#include "paradox/write/bulk_writer.h"
#include "paradox/write/table_description.h"

namespace diduriza::px {

// Called as a copy reads its source: the rows read so far, of the source's
// count. Long copies show it; the sort and the indexes come after.
using RowsReadProgress = std::function<void(uint64_t done, uint64_t total)>;

struct CreateOptions {
    sys::Env* env = nullptr;  // nullptr: the installed Env (sys::InstalledEnv())
    // Replace an existing table of that name; without it an existing table
    // is refused with DBIERR_TABLEEXISTS.
    bool replace = false;
    size_t memory_budget = kDefaultSortBudget;
    // WriteTable: the rows the source will give, when known (0: not known);
    // a description without a block size then gets one that holds them.
    uint64_t expected_records = 0;
    // BatchCopy: told of the rows read (nothing when empty).
    RowsReadProgress on_rows_read;
    // BatchCopy: the source's rows, read in its key order, are written as
    // they come, their order checked as they go; should the source not hold
    // them in order (a damaged table), the copy reads them again and sorts.
    // Off: they are sorted from the start. The files are the same.
    bool trust_source_order = true;
};

struct WriteResult {
    uint64_t records = 0;
    // Rows refused because their primary key was taken, as stored records.
    std::vector<std::string> key_violations;
    // BatchCopy: source rows not copied because a value in them is none its
    // type has (a logical byte of 133), as stored records. Copied, they
    // would make a table the check calls damaged.
    std::vector<std::string> invalid_rows;
    // Indexes of the source that could not be read and so were not copied.
    std::vector<std::string> skipped_indexes;
};

// Creates the family of an empty table `name` in `directory`.
void CreateTable(const std::string& directory, const std::string& name,
                 const TableDescription& description,
                 const CreateOptions& options = CreateOptions());

// Gives the next row; false when there are no more.
using RowSource = std::function<bool(std::vector<Value>* row)>;

// Creates the table and fills it from rows.
WriteResult WriteTable(const std::string& directory, const std::string& name,
                       const TableDescription& description, const RowSource& rows,
                       const CreateOptions& options = CreateOptions());

// The description of an open table: fields, key, level, block size, code
// page, sort order, the password's checksum and its readable secondary indexes.
TableDescription DescribeTable(const Table& table,
                               std::vector<std::string>* skipped_indexes = nullptr);

// Counts rows read for a RowsReadProgress, telling it every few thousand rows
// and at the last.
class RowsReadCounter {
  public:
    RowsReadCounter(const RowsReadProgress& progress, uint64_t total)
        : progress_(&progress), total_(total) {}
    void Step() {
        ++done_;
        if (*progress_ && (done_ % kEvery == 0 || done_ == total_)) (*progress_)(done_, total_);
    }
    void Restart() { done_ = 0; }

  private:
    static constexpr uint64_t kEvery = 4096;
    const RowsReadProgress* progress_;
    uint64_t total_;
    uint64_t done_ = 0;
};

// Creates or replaces destination as a copy of source. Rows are read in the
// source's primary order; an unkeyed table keeps its order. The copy keeps
// the source's block size unless its rows would not fit it in the files
// written here; then it takes the smallest larger one that holds them.
WriteResult BatchCopy(Table& source, const std::string& directory, const std::string& name,
                      const CreateOptions& options = CreateOptions());

}  // namespace diduriza::px
