// The bulk path of a large batch move: rows come one at a time, are sorted
// once by the primary key (an external merge sort within a memory budget),
// fill the data blocks in key order (an unkeyed table: in the order given),
// and every index is then built bottom-up: the .PX over the data blocks,
// each X file sorted by its key under the table's collation and its Y over it.
//
// The family is written under a base name of its own (no table's name), so
// that nothing opens it until it is complete; InstallFamily (table_writer.h)
// puts it in place. A row whose primary key another row already has goes to
// the key-violation list, never into the table and never lost.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/family_name.h"
#include "paradox/value.h"
#include "paradox/write/table_description.h"
#include "system/env_fwd.h"

namespace diduriza::px {

namespace collation {
struct SortOrder;
}

inline constexpr size_t kDefaultSortBudget = size_t{64} << 20;

struct BulkOptions {
    sys::Env* env = nullptr;  // nullptr: the installed Env (sys::InstalledEnv())
    // Bytes the sorts may hold in memory together; beyond it they spill runs
    // to temporary files in the destination directory.
    size_t memory_budget = kDefaultSortBudget;
    // The records come in primary-key order already (e.g. from a merge): no
    // sort. The order is still checked; a record below the one before it is
    // refused with DBIERR_INVALIDPARAM.
    bool keys_in_order = false;
    // The records should come in primary-key order (a copy of a keyed table
    // read in its own order), but nothing proves it: they are placed as they
    // come, with no sort and no spill, and the first one below the one
    // before ends the write with KeysOutOfOrder, so that the caller gives
    // them again to a writer that sorts. Either way the files are the same.
    bool keys_said_in_order = false;
};

// A writer told that its records come in key order met one that does not;
// the files it wrote are removed with it.
class KeysOutOfOrder : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A row as the stored record of a table of that layout, its blob fields left
// blank and their bytes put in *blobs (one per blob field, in field order).
// A blank autoincrement field gets ++*auto_increment. Throws EngineError for
// a row of the wrong length or a value that does not fit its field.
std::string EncodeRow(const FamilyLayout& layout, const std::vector<Value>& row,
                      int32_t* auto_increment, std::vector<std::string>* blobs);

class BulkWriter {
  public:
    // Writes the family at files: its .DB (and .PX, .Xnn/.Ynn, .XGn/.YGn, .MB).
    BulkWriter(TableLocation files, FamilyLayout layout, const BulkOptions& options);
    // Removes what it wrote unless Finish() went through.
    ~BulkWriter();
    BulkWriter(const BulkWriter&) = delete;
    BulkWriter& operator=(const BulkWriter&) = delete;

    // One row, a value per field (NULL for blank). A blank autoincrement
    // field gets the next value. Throws EngineError for a value that does
    // not fit its field; the row is then not added.
    void AddRow(const std::vector<Value>& row);
    // One record as stored (record_size bytes, e.g. from a table of the same
    // structure), with the bytes of each of its blob fields in field order
    // (the references in the record are replaced by new ones).
    void AddRecord(std::string_view record, const std::vector<std::string>& blobs);
    // Counts a record's autoincrement value towards the table's counter
    // without adding the record (a row written over by a later one).
    void NoteAutoIncrement(std::string_view record);

    // Sorts, writes every file and syncs it. Throws EngineError; the files
    // are removed then.
    void Finish();

    // Records refused because their primary key was taken, as stored.
    const std::vector<std::string>& key_violations() const { return violations_; }
    uint64_t records_written() const { return written_; }
    // The last autoincrement value handed out or seen so far.
    int32_t auto_increment() const { return auto_increment_; }
    // Every file of the family, written or to be written.
    std::vector<std::string> Files() const;
    const FamilyLayout& layout() const { return layout_; }

  private:
    struct IndexState;
    void Accept(std::string_view record);
    void AcceptInOrder(std::string_view record);
    void Place(std::string_view record);
    void WriteIndex(IndexState* index, uint32_t now);

    sys::Env* env_;
    TableLocation files_;
    FamilyLayout layout_;
    BulkOptions options_;
    std::unique_ptr<class BlobWriter> blobs_;
    std::unique_ptr<class RecordSorter> primary_sort_;
    std::unique_ptr<class KeyComparer> primary_;  // made when the first keyed record is placed
    std::unique_ptr<class DataFileWriter> data_;
    std::vector<std::unique_ptr<IndexState>> indexes_;
    std::vector<std::string> violations_;
    std::string previous_key_;
    std::string x_record_;     // the index record being made, reused
    std::string blob_record_;  // a record with its blob references, reused
    const collation::SortOrder* sort_order_ = nullptr;
    bool have_previous_ = false;
    uint64_t written_ = 0;
    int32_t auto_increment_ = 0;
    bool finished_ = false;
};

}  // namespace diduriza::px
