// The index files of a table kept in step with its records: for a
// maintained secondary index the X file (one record per table record:
// indexed fields, primary key, block hint, in index order) and its Y tree.
// Headers keep every byte of the file they replace but the counts, the
// tree's root and levels and the stamps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/edit/edited_tree.h"
#include "paradox/edit/file_image.h"
#include "paradox/edit/record_blocks.h"
#include "paradox/header.h"
#include "paradox/key_compare.h"
#include "paradox/table.h"

namespace diduriza::px {

// Sets the record count, block counts and chain ends of a header image.
void PatchChainCounts(std::string* header, uint32_t records, uint16_t blocks, uint16_t file_blocks,
                      uint16_t first, uint16_t last, uint16_t first_free);

// A fresh .PX header for a table that has none, stamped with now (seconds).
std::string NewPrimaryIndexHeader(const FileHeader& table, const std::string& stored_name,
                                  uint32_t key, uint32_t now);

struct SecondaryFiles {
    IndexInfo info;
    FileHeader x;
    FileHeader y;
    std::string x_head;
    std::string y_head;
};

// A maintained secondary index: its X file is a keyed table of index
// records and changes by the same block rules as the table, record by
// record, so a write touches only the X blocks that changed; its Y tree
// follows in place. The first write lays both files out afresh from the
// table's records, so that nothing of a stale or damaged X file is carried
// on.
class MaintainedIndex {
  public:
    MaintainedIndex(SecondaryFiles files, const FileHeader& table);

    // Takes the X and Y files as they stand when they are in step with the
    // table (their stamps, the X record count, the X chain and the Y tree
    // against it); their blocks are then read through `reader` as needed.
    // False, changing nothing, when they are not.
    bool Attach(const FamilyFile& x, const FamilyFile& y, BlockFetch reader,
                uint64_t table_records, std::optional<uint8_t> px_stamp, uint8_t db_stamp2);
    // Sorts the X records of every record of `data`, with their blocks.
    void Build(const RecordBlocks& data);
    // `block`: the table block that holds the record.
    void Add(std::string_view table_record, uint16_t block);
    void Remove(std::string_view table_record);
    // Puts the right block into the hint of every record of the blocks
    // that took in records of another block.
    void RefreshHints(const RecordBlocks& data);
    // A unique index: whether a record other than `except` (a table record,
    // or empty) has the indexed values of `table_record`.
    bool Taken(std::string_view table_record, std::string_view except) const;

    // The X and Y images. db_stamp2: the .DB's 0x2E; px_stamp: the .PX's 0x2C.
    std::vector<FileImage> Images(uint8_t db_stamp2, uint8_t px_stamp);
    // After the images are on disk.
    void Written();

  private:
    std::string XRecord(std::string_view table_record, uint16_t block) const;
    std::string_view Key(std::string_view x_record) const { return x_record.substr(0, key_bytes_); }
    // First position whose key is not less than the record's; *equal when it is the same key.
    uint64_t Position(std::string_view x_record, bool* equal) const;

    SecondaryFiles files_;
    const FileHeader& table_;
    KeyComparer order_;
    KeyComparer fields_only_;  // the indexed fields without the primary key
    size_t key_bytes_;
    size_t field_bytes_;
    RecordBlocks x_;
    EditedTree y_;
    std::optional<uint16_t> x_file_blocks_;  // the X file's blocks on disk; none: not written yet
};

}  // namespace diduriza::px
