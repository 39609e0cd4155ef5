/*
 * Turns a FileHeader into the bytes that precede block 1. LayOut fixes where each part of variable
 * length starts and where the last one ends; HeaderSizeFor rounds that end up, and EncodeHeader
 * allocates the rounded size and stores the fixed fields, the extension if there is one, and the
 * variable parts at the offsets found. Since both functions go through LayOut, the size promised
 * and the size written agree. The buffer starts zero-filled, and name terminators, padding and
 * slots not set here rely on those zeros.
 */
#include "paradox/write/header_encoder.h"

#include <algorithm>

#include "paradox/bytes.h"
#include "paradox/errors.h"
#include "paradox/format/db_format.h"
#include "paradox/format/index_format.h"

namespace diduriza::px {
namespace df = db_format;

namespace {

constexpr uint32_t kPointerSize = 4;
using df::kHeaderUnit;

bool IsTree(const FileHeader& h) {
    return h.kind == FileKind::kPrimaryIndex || h.kind == FileKind::kSecondaryTree;
}

bool IsComposite(const FileHeader& h) {
    return h.file_type == df::kFileTypeCompositeSecondary ||
           h.file_type == df::kFileTypeCompositeSecondaryInc;
}

// The room kept for the table name depends on the version byte, so a header with an unknown
// version cannot be laid out and is refused.
int TableNameLength(const FileHeader& h) {
    const df::LevelLayout* level = df::FindLevel(h.version);
    if (level == nullptr) throw EngineError(DBIERR_INVALIDPARAM, {"unknown version byte"});
    return level->table_name_length;
}

// Where the parts of the variable section start, and where it ends.
struct VariableLayout {
    uint32_t field_info = 0;
    uint32_t table_name = 0;
    uint32_t field_names = 0;
    uint32_t field_numbers = 0;
    uint32_t sort_order_name = 0;
    uint32_t index_name = 0;
    uint32_t end = 0;
};

// The parts follow one another without gaps, so an offset depends on the lengths of those before
// it. Three fields put 2 * 3 + 4 + 4 * 3 = 22 bytes between field_info and table_name in a data
// file, but 10 in a tree, which has neither a pointer per field nor field names.
VariableLayout LayOut(const FileHeader& h) {
    VariableLayout v;
    const auto n = static_cast<uint32_t>(h.fields.size());
    v.field_info = h.has_extension ? df::kExtensionEnd : df::kFixedPartEnd;
    uint32_t pos = v.field_info + 2 * n + kPointerSize;
    if (!IsTree(h)) pos += kPointerSize * n;
    v.table_name = pos;
    pos += static_cast<uint32_t>(TableNameLength(h));
    v.field_names = pos;
    if (!IsTree(h)) {
        for (const std::string& name : h.field_names) pos += static_cast<uint32_t>(name.size()) + 1;
        if (h.has_extension) {
            v.field_numbers = pos;
            pos += 2 * n;
            v.sort_order_name = pos;
            pos += static_cast<uint32_t>(h.sort_order_name.size()) + 1;
            if (IsComposite(h)) {
                v.index_name = pos;
                pos += static_cast<uint32_t>(h.index_name.size()) + 1;
            }
        }
    }
    v.end = pos;
    return v;
}

// Overwrites in place: as many bytes go out as come in, so later offsets still hold. The range
// must lie inside the buffer, or replace would lengthen it.
void PutBytes(std::string* b, size_t off, std::string_view s) {
    b->replace(off, s.size(), s);
}

}  // namespace

uint32_t HeaderSizeFor(const FileHeader& h) {
    const uint32_t used = LayOut(h).end;
    // 2048 used bytes stay 2048, 2049 become 4096.
    return (used + kHeaderUnit - 1) / kHeaderUnit * kHeaderUnit;
}

std::string EncodeHeader(const FileHeader& h, uint32_t update_time) {
    const VariableLayout v = LayOut(h);
    const uint32_t size = (v.end + kHeaderUnit - 1) / kHeaderUnit * kHeaderUnit;
    // The size is stored in 16 bits; as it is a multiple of 2048, the largest that passes is
    // 63488.
    if (size > 0xFFFF) throw EngineError(DBIERR_RECTOOBIG, {"the header does not fit 64 KB"});
    std::string b(size, '\0');
    PutU16LE(&b, df::kRecordSize, h.record_size);
    PutU16LE(&b, df::kHeaderSize, static_cast<uint16_t>(size));
    b[df::kFileType] = static_cast<char>(h.file_type);
    b[df::kBlockSizeCode] = static_cast<char>(h.block_size / 1024);
    PutU32LE(&b, df::kNumRecords, h.num_records);
    PutU16LE(&b, df::kBlocksInUse, h.blocks_in_use);
    PutU16LE(&b, df::kFileBlocks, h.file_blocks);
    PutU16LE(&b, df::kFirstBlock, h.first_block);
    PutU16LE(&b, df::kLastBlock, h.last_block);
    b[df::kIndexFieldNumber] = static_cast<char>(h.index_field_number);
    PutU16LE(&b, df::kIndexRoot, h.index_root);
    b[df::kIndexLevels] = static_cast<char>(h.index_levels);
    PutU16LE(&b, df::kNumFields, static_cast<uint16_t>(h.fields.size()));
    PutU16LE(&b, df::kKeyFields, h.key_fields);
    PutU32LE(&b, df::kEncryption1, h.has_extension ? df::kLevel4Encrypted : h.encryption1);
    b[df::kSortOrder] = static_cast<char>(h.sort_order);
    b[df::kIndexStamp] = static_cast<char>(h.index_stamp);
    b[df::kChangeCount1] = static_cast<char>(h.change_count1);
    b[df::kChangeCount2] = static_cast<char>(h.change_count2);
    b[df::kPrimaryStampCopy] = static_cast<char>(h.primary_stamp_copy);
    b[df::kVersion] = static_cast<char>(h.version);
    PutU16LE(&b, df::kMaxBlocksCopy, h.file_blocks);
    PutU32LE(&b, df::kAutoIncrement, static_cast<uint32_t>(h.auto_increment));
    PutU16LE(&b, df::kFirstFreeBlock, h.first_free_block);
    // The end before rounding, while kHeaderSize above holds the rounded size.
    PutU16LE(&b, df::kRealHeaderSize, static_cast<uint16_t>(v.end));
    b[df::kIndexFlags] = static_cast<char>(h.index_flags);
    if (!IsTree(h)) {
        PutU16LE(&b, df::kDataFileMarker, df::kDataFileMarkerValue);
        if (h.level >= 40) b[df::kLevel4Marker] = static_cast<char>(df::kLevel4MarkerValue);
    }
    if (h.has_extension) {
        const uint16_t word = static_cast<uint16_t>(df::kVersionWordBase | h.version);
        PutU16LE(&b, df::kVersionWord, word);
        PutU16LE(&b, df::kVersionWord2, word);
        PutU32LE(&b, df::kEncryption2, h.encryption2);
        PutU32LE(&b, df::kUpdateTime, update_time);
        // The field numbers of an index can carry the descending bit, which is masked off so that
        // plain numbers are compared. Numbers 1, 2 and 3 store 4 as the next free one.
        uint16_t high = 0;
        for (uint16_t number : h.field_numbers) {
            high = std::max<uint16_t>(high, number & ~index_format::kDescendingFieldBit);
        }
        PutU16LE(&b, df::kHighFieldId, static_cast<uint16_t>(high + 1));
        // Stored relative to kExtensionBase, not to the start of the file.
        PutU16LE(&b, df::kFieldNumbersOffset,
                 static_cast<uint16_t>(v.field_numbers - df::kExtensionBase));
        PutU16LE(&b, df::kCodePage, h.code_page);
        b[df::kExtensionMarker1] = 1;
        b[df::kExtensionMarker2] = 1;
        PutU16LE(&b, df::kSortOrderNameOffset,
                 static_cast<uint16_t>(v.sort_order_name - df::kExtensionBase));
    }
    for (size_t i = 0; i < h.fields.size(); ++i) {
        b[v.field_info + 2 * i] = static_cast<char>(h.fields[i].type);
        b[v.field_info + 2 * i + 1] = static_cast<char>(h.fields[i].size);
    }
    // One byte stays free for the closing NUL; a longer table name is cut, so that it cannot run
    // into the field names.
    const size_t name_room = static_cast<size_t>(TableNameLength(h)) - 1;
    PutBytes(&b, v.table_name, std::string_view(h.table_name).substr(0, name_room));
    if (!IsTree(h)) {
        uint32_t pos = v.field_names;
        for (const std::string& name : h.field_names) {
            PutBytes(&b, pos, name);
            pos += static_cast<uint32_t>(name.size()) + 1;
        }
        if (h.has_extension) {
            // LayOut reserved two bytes per entry of fields, so field_numbers must not be longer
            // than fields.
            for (size_t i = 0; i < h.field_numbers.size(); ++i) {
                PutU16LE(&b, v.field_numbers + 2 * i, h.field_numbers[i]);
            }
            PutBytes(&b, v.sort_order_name, h.sort_order_name);
            // No offset is stored for this name; it sits right after the NUL of the sort order
            // name.
            if (IsComposite(h)) PutBytes(&b, v.index_name, h.index_name);
        }
    }
    return b;
}

}  // namespace diduriza::px
