// What a new table is: its fields, key, level, block size, code page and
// sort order, password and secondary indexes; and the layouts of every file
// of its family that follow from it.
//
//   TableDescription d;
//   d.fields = {{"Id", FieldType::kLong}, {"Name", FieldType::kAlpha, 30},
//               {"Notes", FieldType::kMemo, 20}};
//   d.key_fields = 1;
//   d.indexes = {{"", {"Name"}}};  // single-field, case-sensitive: NAME.X02/.Y02
//   CreateTable("/data", "PEOPLE", d);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paradox/family_name.h"
#include "paradox/field_type.h"
#include "paradox/header.h"

namespace diduriza::px {

struct FieldSpec {
    std::string name;  // UTF-8, at most 25 characters
    FieldType type = FieldType::kAlpha;
    // Alpha and Bytes: bytes (1..255); blob types: bytes in the record, the
    // leader plus the 10-byte reference; BCD: digits after the point (0..32);
    // other types: ignored.
    int size = 0;
};

struct IndexSpec {
    // A single-field case-sensitive index is named by its field (the name may
    // be empty) and kept as .Xnn/.Ynn; every other index needs a name and is
    // kept as .XGn/.YGn.
    std::string name;
    std::vector<std::string> fields;  // table field names, in key order
    bool maintained = true;           // only a keyed table can keep one up to date
    bool descending = false;
    bool unique = false;
    bool case_insensitive = false;
};

struct TableDescription {
    std::vector<FieldSpec> fields;
    int key_fields = 0;  // leading fields forming the primary key; 0 = not keyed
    // 35, 40, 50 or 70 (3, 4, 5, 7 are read the same); 0 = level 4 raised to
    // what the fields and indexes need (5 for long integer, time, timestamp,
    // logical, autoincrement, BCD and bytes; 7 for descending or unique indexes).
    int level = 0;
    int block_size = 0;  // bytes, a multiple of 1024 up to 32 KB; 0 = 2048 or what a record needs
    int code_page = 1252;
    std::string sort_order = "ANSIINTL";  // the language driver's name
    // The header's sort-order byte; -1 = the known driver's own. With it, a
    // driver not known here is kept as named (its keys then in byte order).
    int sort_order_id = -1;
    std::string password;  // empty = not encrypted (unless the checksum is set)
    // The checksum a password leaves in the header, for a copy of a table
    // whose password is not at hand: the same password opens the copy.
    uint32_t password_checksum = 0;
    std::vector<IndexSpec> indexes;
    int32_t auto_increment = 0;  // last value handed out
};

// One secondary index as it will be written.
struct IndexLayout {
    IndexSpec spec;
    std::vector<int> fields;  // 0-based table fields
    bool composite = false;   // .XGn (else .Xnn)
    MemberName x_member;      // .X02, .XG0; its tree is x_member.Tree()
    bool key_layout =
        false;     // [fields][primary key][Blk Num]; else [fields][Tup No][Blk Num][Tup Offset]
    FileHeader x;  // header of the X file (counts filled in when written)
    FileHeader y;
};

// Every file's layout, derived and checked once.
struct FamilyLayout {
    FileHeader db;
    FileHeader px;  // keyed tables only
    std::vector<IndexLayout> indexes;
    std::vector<std::string> field_names_utf8;
    uint32_t key = 0;  // cipher key, 0 = not encrypted
    int code_page = 0;
    bool has_blobs = false;
};

// Checks the description and derives the layouts; throws EngineError
// (INVALIDPARAM, INVALIDINDEXNAME, TABLELEVEL, RECTOOBIG ...) naming what is wrong.
// table_name: the base name the header will keep ("PEOPLE").
FamilyLayout LayoutFamily(const TableDescription& description, const std::string& table_name);
// How a description's block size meets a row count it cannot hold.
enum class BlockSizeRule {
    kExact,    // kept; the rows are refused
    kAtLeast,  // the smallest larger one that holds them (a copy, a rewrite)
};

// The same for a table that will hold `records` rows (0: not known). A
// description without a block size then gets the smallest that holds them
// (at most 4 KB below level 5, 32 KB from level 5); rows that still do not
// fit 65535 blocks are refused with TABLEFULL before anything is written.
FamilyLayout LayoutFamily(const TableDescription& description, const std::string& table_name,
                          uint64_t records, BlockSizeRule rule = BlockSizeRule::kExact);

// The level a description ends up with (35, 40, 50 or 70).
int ResolveLevel(const TableDescription& description);

}  // namespace diduriza::px
