/*
 * Answers what a field type code means from a single constant table, kTypes: its letter, its dump
 * name and the record bytes it takes. A stored code becomes a FieldType by a search of the table,
 * and the other lookups find their row by that type. The size byte is checked apart from the
 * width, since for some types it is a width and for BCD a number of decimals.
 */
#include "paradox/field_type.h"

namespace diduriza::px {
namespace {

struct TypeRow {
    FieldType type;
    char letter;
    std::string_view name;
    int fixed_bytes;  // 0: the size byte gives the bytes
};

// One row per type: everything the engine knows about a type apart from its codec.
constexpr TypeRow kTypes[] = {
    {FieldType::kAlpha, 'A', "alpha", 0},     {FieldType::kDate, 'D', "date", 4},
    {FieldType::kShort, 'S', "short", 2},     {FieldType::kLong, 'I', "long", 4},
    {FieldType::kMoney, '$', "currency", 8},  {FieldType::kNumber, 'N', "number", 8},
    {FieldType::kLogical, 'L', "logical", 1}, {FieldType::kMemo, 'M', "memo", 0},
    {FieldType::kBlob, 'B', "blob", 0},       {FieldType::kFmtMemo, 'F', "fmtmemo", 0},
    {FieldType::kOle, 'O', "ole", 0},         {FieldType::kGraphic, 'G', "graphic", 0},
    {FieldType::kTime, 'T', "time", 4},       {FieldType::kTimestamp, '@', "timestamp", 8},
    {FieldType::kAutoInc, '+', "autoinc", 4}, {FieldType::kBcd, '#', "bcd", 17},
    {FieldType::kBytes, 'Y', "bytes", 0},
};

// A type without a row gets the Alpha row instead of an error. Types that come out of
// FieldTypeFromCode have a row, since they are read from the same table.
const TypeRow& Row(FieldType type) {
    for (const TypeRow& r : kTypes) {
        if (r.type == type) return r;
    }
    return kTypes[0];
}

constexpr int kBlobReferenceBytes = 10;
constexpr int kMaxBcdDecimals = 32;

}  // namespace

std::optional<FieldType> FieldTypeFromCode(uint8_t code) {
    for (const TypeRow& r : kTypes) {
        if (static_cast<uint8_t>(r.type) == code) return r.type;
    }
    return std::nullopt;
}

char FieldTypeLetter(FieldType type) {
    return Row(type).letter;
}
std::string_view FieldTypeName(FieldType type) {
    return Row(type).name;
}

bool IsBlobType(FieldType type) {
    switch (type) {
        case FieldType::kMemo:
        case FieldType::kBlob:
        case FieldType::kFmtMemo:
        case FieldType::kOle:
        case FieldType::kGraphic:
            return true;
        default:
            return false;
    }
}

bool IsTextBlobType(FieldType type) {
    return type == FieldType::kMemo || type == FieldType::kFmtMemo;
}

bool IsValidFieldSize(FieldType type, uint8_t size) {
    // BCD must be tested before the fixed widths: its row says 17 bytes, while its size byte
    // counts decimals, 0 to 32.
    if (type == FieldType::kBcd) return size <= kMaxBcdDecimals;
    if (IsBlobType(type)) {
        // A memo keeps at least one leader byte.
        const int min = type == FieldType::kMemo ? kBlobReferenceBytes + 1 : kBlobReferenceBytes;
        return size >= min && size <= 250;
    }
    const int fixed = Row(type).fixed_bytes;
    // Fixed-width types must repeat their width in the size byte, so a date with size 8 is
    // refused.
    if (fixed != 0) return size == fixed;
    return size >= 1;
}

// Gives the record width without checking size: a BCD field of size 4 takes 17 bytes, an Alpha
// field of size 20 takes 20.
int FieldBytes(FieldType type, uint8_t size) {
    const int fixed = Row(type).fixed_bytes;
    return fixed != 0 ? fixed : size;
}

}  // namespace diduriza::px
