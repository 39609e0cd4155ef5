// The index files of a table rebuilt from its records: the .PX from the
// data blocks, and for a maintained secondary index the X file (one record
// per table record: indexed fields, primary key, block hint, in index
// order) and its Y tree. Headers keep every byte of the file they replace
// but the counts, the tree's root and levels and the stamps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paradox/edit/file_image.h"
#include "paradox/edit/record_blocks.h"
#include "paradox/header.h"
#include "paradox/table.h"

namespace diduriza::px {

// Sets the record count, block counts and chain ends of a header image.
void PatchChainCounts(std::string* header, uint32_t records, uint16_t blocks, uint16_t file_blocks,
                      uint16_t first, uint16_t last, uint16_t first_free);

// A fresh .PX header for a table that has none.
std::string NewPrimaryIndexHeader(const FileHeader& table, const std::string& stored_name, uint32_t key);

// `head`: the current header bytes of the .PX; `stamp` goes to its 0x2C.
FileImage PrimaryIndexImage(const RecordBlocks& data, const FileHeader& table, const FileHeader& px,
                            std::string head, uint8_t stamp);

struct SecondaryFiles {
    IndexInfo info;
    FileHeader x;
    FileHeader y;
    std::string x_head;
    std::string y_head;
};

// The X and Y images of a maintained index. db_stamp2: the .DB's 0x2E;
// px_stamp: the .PX's 0x2C.
std::vector<FileImage> SecondaryIndexImages(const RecordBlocks& data, const FileHeader& table,
                                            const SecondaryFiles& index, uint8_t db_stamp2,
                                            uint8_t px_stamp);

}  // namespace diduriza::px
