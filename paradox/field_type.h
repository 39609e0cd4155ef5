// The field types of a table: the code stored in the header's field info,
// the letter and name they are known by, and the bytes a field takes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace diduriza::px {

enum class FieldType : uint8_t {
    kAlpha = 0x01,
    kDate = 0x02,
    kShort = 0x03,
    kLong = 0x04,
    kMoney = 0x05,
    kNumber = 0x06,
    kLogical = 0x09,
    kMemo = 0x0C,
    kBlob = 0x0D,
    kFmtMemo = 0x0E,
    kOle = 0x0F,
    kGraphic = 0x10,
    kTime = 0x14,
    kTimestamp = 0x15,
    kAutoInc = 0x16,
    kBcd = 0x17,
    kBytes = 0x18,
};

// The type for a stored code, or nothing for a code no table uses.
std::optional<FieldType> FieldTypeFromCode(uint8_t code);

// One letter: A D S I $ N L M B F O G T @ + # Y.
char FieldTypeLetter(FieldType type);
// The lower-case name the dump form uses: alpha, date, short, long, currency,
// number, logical, memo, blob, fmtmemo, ole, graphic, time, timestamp,
// autoinc, bcd, bytes.
std::string_view FieldTypeName(FieldType type);

// Memo, binary, formatted memo, OLE and graphic: a reference into the .MB.
bool IsBlobType(FieldType type);
// Memo and formatted memo hold text in the table's code page.
bool IsTextBlobType(FieldType type);

// Whether `size` (the header's size byte) is valid for the type; for BCD the
// size byte is the number of decimals.
bool IsValidFieldSize(FieldType type, uint8_t size);
// Bytes the field takes in a record (BCD: always 17).
int FieldBytes(FieldType type, uint8_t size);

}  // namespace diduriza::px
