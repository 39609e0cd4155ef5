// On-disk layout of the header every family file starts with (.DB, .PX,
// .Xnn/.XGn, .Ynn/.YGn), little-endian throughout.
//
//   off  size  name
//   00   2     record size (index files: key bytes + 6)
//   02   2     header size: bytes before block 1
//   04   1     file type (kFileType*)
//   05   1     block size in KB
//   06   4     records (index files: entries on all levels)
//   0A   2     blocks in use
//   0C   2     blocks in the file, used and free
//   0E   2     first block of the used chain (0 = empty)
//   10   2     last block of the used chain
//   14   1     "rebuild required" flag
//   15   1     X files: number of the first indexed table field
//   1E   2     index files: root block
//   20   1     index files: levels of the tree
//   21   2     fields described in the header
//   23   2     key fields (leading)
//   25   4     password checksum (level 4+ data files: 0xFF00FF00, see 5C)
//   29   1     sort order byte
//   2A   1     "rebuild required" flag 2
//   2C   1     index change stamp (.PX/.Ynn)
//   2D   1     change count 1
//   2E   1     change count 2 (copied into .VAL byte 0 and X 0x2E)
//   2F   1     X files: copy of the .PX stamp
//   39   1     version byte (kLevels)
//   3D   1     auxiliary passwords
//   49   4     auto-increment: last value handed out
//   4D   2     head of the free block list
//   51   2     bytes of the header really used (level 4+)
//   55   1     X files (level 7): index flags (kIndexFlag*)
//   58   ...   level 4+ data and X files: the extension below; else field info
//
// Extension (level 4+ .DB and X files), 0x58..0x77:
//   58   2     version word (0x01vv)
//   5A   2     version word again
//   5C   4     password checksum
//   60   4     update time
//   64   2     highest field id + 1
//   66   2     field-number array at 0x58 + value
//   6A   2     code page
//   6E   2     sort order name at 0x58 + value
//
// Variable part from S (0x78 with the extension, else 0x58): field info
// (type, size) per field; table-name pointer (4); field-name pointers (4 per
// field, data and X files only); table name (79 bytes, level 7: 261); field
// names, NUL-terminated (data and X files); level 4+: field-number array
// (2 per field) and the sort order name; .XGn: the index name.
#pragma once

#include <cstdint>

namespace diduriza::px::db_format {

inline constexpr uint32_t kRecordSize = 0x00;
inline constexpr uint32_t kHeaderSize = 0x02;
inline constexpr uint32_t kFileType = 0x04;
inline constexpr uint32_t kBlockSizeCode = 0x05;
inline constexpr uint32_t kNumRecords = 0x06;
inline constexpr uint32_t kBlocksInUse = 0x0A;
inline constexpr uint32_t kFileBlocks = 0x0C;
inline constexpr uint32_t kFirstBlock = 0x0E;
inline constexpr uint32_t kLastBlock = 0x10;
inline constexpr uint32_t kModifiedFlags1 = 0x14;
inline constexpr uint32_t kIndexFieldNumber = 0x15;
inline constexpr uint32_t kIndexRoot = 0x1E;
inline constexpr uint32_t kIndexLevels = 0x20;
inline constexpr uint32_t kNumFields = 0x21;
inline constexpr uint32_t kKeyFields = 0x23;
inline constexpr uint32_t kEncryption1 = 0x25;
inline constexpr uint32_t kSortOrder = 0x29;
inline constexpr uint32_t kModifiedFlags2 = 0x2A;
inline constexpr uint32_t kIndexStamp = 0x2C;
inline constexpr uint32_t kChangeCount1 = 0x2D;
inline constexpr uint32_t kChangeCount2 = 0x2E;
inline constexpr uint32_t kPrimaryStampCopy = 0x2F;
inline constexpr uint32_t kVersion = 0x39;
inline constexpr uint32_t kMaxBlocksCopy = 0x3A;  // a writer repeats the block count here
inline constexpr uint32_t kAuxPasswords = 0x3D;
inline constexpr uint32_t kAutoIncrement = 0x49;
inline constexpr uint32_t kFirstFreeBlock = 0x4D;
inline constexpr uint32_t kRealHeaderSize = 0x51;
inline constexpr uint32_t kIndexFlags = 0x55;
inline constexpr uint32_t kLevel4Marker = 0x56;  // data and X files of level 4+
inline constexpr uint32_t kFixedPartEnd = 0x58;

inline constexpr uint32_t kVersionWord = 0x58;
inline constexpr uint32_t kVersionWord2 = 0x5A;
inline constexpr uint32_t kEncryption2 = 0x5C;
inline constexpr uint32_t kUpdateTime = 0x60;
inline constexpr uint32_t kHighFieldId = 0x64;
inline constexpr uint32_t kFieldNumbersOffset = 0x66;
inline constexpr uint32_t kCodePage = 0x6A;
inline constexpr uint32_t kExtensionMarker1 = 0x6C;  // 1 in every file a writer makes
inline constexpr uint32_t kExtensionMarker2 = 0x6D;
inline constexpr uint32_t kSortOrderNameOffset = 0x6E;
inline constexpr uint32_t kExtensionBase = 0x58;  // the two offsets above count from here
inline constexpr uint32_t kExtensionEnd = 0x78;

inline constexpr uint32_t kLevel4Encrypted = 0xFF00FF00;

// Values every data and X file a writer makes carries (other programs expect
// them): 1F 0F at 0x3E, 0x20 at 0x56 from level 4, the version word 0x01vv.
inline constexpr uint32_t kDataFileMarker = 0x3E;
inline constexpr uint16_t kDataFileMarkerValue = 0x0F1F;
inline constexpr uint8_t kLevel4MarkerValue = 0x20;
inline constexpr uint16_t kVersionWordBase = 0x0100;

inline constexpr uint8_t kFileTypeKeyed = 0;
inline constexpr uint8_t kFileTypePrimaryIndex = 1;
inline constexpr uint8_t kFileTypeUnkeyed = 2;
inline constexpr uint8_t kFileTypeSingleSecondary = 3;        // .Xnn, not maintained
inline constexpr uint8_t kFileTypeSecondaryTree = 4;          // .Ynn
inline constexpr uint8_t kFileTypeSingleSecondaryInc = 5;     // .Xnn, maintained
inline constexpr uint8_t kFileTypeCompositeSecondary = 6;     // .XGn, not maintained
inline constexpr uint8_t kFileTypeCompositeTree = 7;          // .YGn
inline constexpr uint8_t kFileTypeCompositeSecondaryInc = 8;  // .XGn, maintained

inline constexpr int kMinBlockSizeCode = 1;
inline constexpr int kMaxBlockSizeCode = 32;
inline constexpr int kBlockHeadSize = 6;
inline constexpr int kMaxFields = 255;
inline constexpr int kMaxKeyFields = 16;
inline constexpr uint32_t kMaxBlocks = 65535;
// Headers above level 3.0 take whole units of this size; 3.0 ones end with
// their field names.
inline constexpr uint32_t kHeaderUnit = 2048;

// Block head, 6 bytes.
inline constexpr uint32_t kBlockNext = 0;
inline constexpr uint32_t kBlockPrev = 2;
inline constexpr uint32_t kBlockLastOffset = 4;  // (records - 1) * record size

// What each version byte means. One table for every level-dependent layout
// decision, so a new level is one row.
struct LevelLayout {
    uint8_t first_version;
    uint8_t last_version;
    int level;              // 30, 35, 40, 50, 70
    int table_name_length;  // bytes of the stored table name
    bool has_extension;     // 0x58..0x77 in data and X files
};

inline constexpr LevelLayout kLevels[] = {
    {0x03, 0x03, 30, 79, false}, {0x04, 0x04, 35, 79, false}, {0x05, 0x09, 40, 79, true},
    {0x0A, 0x0B, 50, 79, true},  {0x0C, 0x0C, 70, 261, true},
};

inline const LevelLayout* FindLevel(uint8_t version) {
    for (const LevelLayout& l : kLevels) {
        if (version >= l.first_version && version <= l.last_version) return &l;
    }
    return nullptr;
}

// The engine's default code page for tables that store none.
inline constexpr int kDefaultCodePage = 437;

}  // namespace diduriza::px::db_format
