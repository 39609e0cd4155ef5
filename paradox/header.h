// The header every family file starts with, parsed and checked. One parser
// for .DB, .PX, .Xnn/.XGn and .Ynn/.YGn: the kind says which file types and
// which variable part to expect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/field_type.h"
#include "paradox/format/db_format.h"

namespace diduriza::px {

enum class FileKind {
    kTable,          // .DB
    kPrimaryIndex,   // .PX
    kSecondaryData,  // .Xnn / .XGn: a keyed table of index records
    kSecondaryTree,  // .Ynn / .YGn: the primary index of the X file
};

struct FieldDesc {
    FieldType type = FieldType::kAlpha;
    uint8_t size = 0;  // the stored size byte
    int bytes = 0;     // bytes in the record
    int offset = 0;    // in the record
};

struct FileHeader {
    FileKind kind = FileKind::kTable;
    uint16_t record_size = 0;
    uint16_t header_size = 0;
    uint8_t file_type = 0;
    uint32_t block_size = 0;
    uint32_t num_records = 0;
    uint16_t blocks_in_use = 0;
    uint16_t file_blocks = 0;
    uint16_t first_block = 0;
    uint16_t last_block = 0;
    uint16_t first_free_block = 0;
    uint8_t modified1 = 0;
    uint8_t modified2 = 0;
    uint8_t index_field_number = 0;
    uint16_t index_root = 0;
    uint8_t index_levels = 0;
    uint16_t num_fields = 0;
    uint16_t key_fields = 0;
    uint32_t encryption1 = 0;
    uint32_t encryption2 = 0;
    uint8_t sort_order = 0;
    uint8_t index_stamp = 0;
    uint8_t change_count1 = 0;
    uint8_t change_count2 = 0;
    uint8_t primary_stamp_copy = 0;
    uint8_t version = 0;
    int level = 0;
    bool has_extension = false;
    int32_t auto_increment = 0;
    uint8_t index_flags = 0;
    uint16_t code_page = 0;

    std::vector<FieldDesc> fields;
    std::vector<std::string> field_names;  // as stored (code page bytes)
    std::string table_name;                // as stored
    std::vector<uint16_t> field_numbers;   // level 4+ data and X files
    std::string sort_order_name;
    std::string index_name;  // .XGn only

    // The checksum that drives the cipher; 0 = not encrypted.
    uint32_t Key() const;
    int RecordsPerBlock() const {
        return (static_cast<int>(block_size) - db_format::kBlockHeadSize) / record_size;
    }
    // Key bytes of the leading `key_fields` fields (index files: all described fields).
    int KeyBytes() const;
};

// The file kind a file type byte belongs to.
bool FileTypeFits(FileKind kind, uint8_t file_type);

// How much of a header must hold: all of it, or the structure alone (the
// fields, sizes and names) for a rebuild that recounts the rest itself.
enum class HeaderCheck { kWhole, kStructure };

// Parses the header at the start of `bytes` (the first bytes of the file,
// at least the whole header when the file holds it). Throws EngineError
// (HEADERCORRUPT) naming `file` and the first thing that is wrong.
FileHeader ParseHeader(std::string_view bytes, uint64_t file_size, FileKind kind,
                       const std::string& file, HeaderCheck check = HeaderCheck::kWhole);

// The block and record counts of a parsed header against the file they
// describe; throws as ParseHeader does.
void CheckHeaderCounts(const FileHeader& h, uint64_t file_size, const std::string& file);

// What every committed change of a table moves on in its .DB header: the
// fixed part (counts, first and last blocks, change counters, auto-increment
// value) but for the two "write under way" bytes, which a writer sets and
// clears again. Equal marks: no change committed between the two reads.
std::string ChangeMark(std::string_view db_header);

}  // namespace diduriza::px
