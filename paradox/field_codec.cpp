/*
 * Converts between Value objects and the fixed-width bytes of a record's fields, and checks stored
 * bytes for impossible values. EncodeField picks a helper by field type, which first brings the
 * Value to text, an integer or a double and then encodes it; blob contents take their own way
 * through BlobValueBytes. A null is written as all zero bytes, so a logical, integer or floating
 * value that would encode to zeros is refused rather than turned into a blank. Refusals are
 * EngineErrors that name the field.
 */
#include "paradox/field_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "paradox/blob_file.h"
#include "paradox/bytes.h"
#include "paradox/calendar.h"
#include "paradox/codepage.h"
#include "paradox/errors.h"
#include "paradox/format/record_format.h"
#include "paradox/row_view.h"

namespace diduriza::px {
namespace {

using record_format::kBcdDecimalsMask;
using record_format::kBcdDigits;
using record_format::kBcdPositive;
using record_format::kBcdWritten;
using record_format::kLogicalFalse;
using record_format::kLogicalTrue;

}  // namespace

// Reads a head byte with the sign, then packed digits, two to a byte with the high half first, of
// which the last decimals digits form the fraction. With 2 decimals, digits ending in 12345 print
// as "123.45". The written bit is not looked at: all-zero bytes come out as "0.00", so a caller
// that cares about blanks must test for them itself.
void AppendBcd(std::string_view b, int decimals, std::string* out) {
    const bool negative = (GetU8(b, 0) & kBcdPositive) == 0;
    char digits[kBcdDigits];
    bool noise = false;
    bool any = false;
    for (int i = 0; i < kBcdDigits; ++i) {
        uint8_t byte = GetU8(b, 1 + i / 2);
        // Negative numbers keep their digit bytes inverted: the digits 05 are stored as 0xFA.
        if (negative) byte ^= 0xFF;
        const int nibble = i % 2 == 0 ? byte >> 4 : byte & 0xF;
        // Once a half byte is no decimal digit, it and every digit after it read as 0, because
        // noise is never reset.
        if (nibble > 9) noise = true;
        digits[i] = noise ? '0' : static_cast<char>('0' + nibble);
        any = any || digits[i] != '0';
    }
    const int int_len = kBcdDigits - decimals;
    int first = 0;
    while (first < int_len && digits[first] == '0') ++first;
    // The sign needs a digit other than zero, so "-0.00" is never produced.
    if (negative && any) out->push_back('-');
    // A whole part of nothing but zeros still prints one, as in "0.50".
    if (first == int_len) {
        out->push_back('0');
    } else {
        out->append(digits + first, static_cast<size_t>(int_len - first));
    }
    if (decimals > 0) {
        out->push_back('.');
        out->append(digits + int_len, static_cast<size_t>(decimals));
    }
}

std::string DecodeBcd(std::string_view b, int decimals) {
    std::string out;
    AppendBcd(b, decimals, &out);
    return out;
}

Value DecodeField(const FieldDesc& field, std::string_view b, const DecodeContext& ctx) {
    return FieldView(field, b, ctx, nullptr).ToValue();
}

// The types CheckFieldBytes below has a case for.
bool HasByteCheck(FieldType type) {
    // Has to be kept in step with the switch in CheckFieldBytes: a type checked there but absent
    // here would be reported as having no check.
    switch (type) {
        case FieldType::kLogical:
        case FieldType::kBcd:
        case FieldType::kNumber:
        case FieldType::kMoney:
        case FieldType::kTimestamp:
            return true;
        default:
            return false;
    }
}

// Returns a description of the damage, or an empty string when there is none or the type has no
// check. HoldsInvalidValue relies on that empty string.
std::string CheckFieldBytes(const FieldDesc& field, std::string_view b) {
    switch (field.type) {
        case FieldType::kLogical: {
            const uint8_t c = GetU8(b, 0);
            if (c != 0 && c != kLogicalFalse && c != kLogicalTrue)
                return "logical byte " + std::to_string(c);
            return {};
        }
        case FieldType::kBcd: {
            const uint8_t c = GetU8(b, 0);
            // Without the written bit the field counts as blank, and its decimals are not
            // compared.
            if ((c & kBcdWritten) == 0) return {};
            // For a BCD field, size is the number of decimals, which EncodeBcd repeats in the low
            // bits of the head byte. Bytes saying 3 in a field of 2 are damage.
            if ((c & kBcdDecimalsMask) != field.size) {
                return "BCD holds " + std::to_string(c & kBcdDecimalsMask) +
                       " decimals, the field " + std::to_string(field.size);
            }
            return {};
        }
        case FieldType::kNumber:
        case FieldType::kMoney:
        case FieldType::kTimestamp: {
            // Blank is all zero; a NaN or an infinity is no value a writer
            // stores, nor one a move can take.
            if (b.size() < 8 || AllZero(b)) return {};
            const double d = DecodeDataDouble(b);
            if (std::isnan(d)) return "number NaN";
            if (std::isinf(d)) return d < 0 ? "number -infinity" : "number infinity";
            return {};
        }
        default:
            return {};
    }
}

namespace rf = record_format;

namespace {

// Declared noreturn, which lets the helpers below end a switch with it and need no return value
// after it.
[[noreturn]] void Refuse(DBIResult code, std::string_view name, const std::string& what) {
    throw EngineError(code, {"Field: " + std::string(name), what});
}

// Text in the code page: the raw bytes when they are the same text there.
std::string TextBytes(const Value& value, int code_page, std::string_view name) {
    // A Value can carry the bytes it was read from. They are reused only if they decode to the
    // same text in this code page, so copied text keeps its exact bytes, while raw bytes that no
    // longer match are passed over and the text is converted.
    if (!value.raw().empty() && CodePageToUtf8(value.raw(), code_page) == value.text()) {
        return value.raw();
    }
    try {
        return Utf8ToCodePage(value.text(), code_page);
    } catch (EngineError& e) {
        // Adds the field's name to the error in flight and rethrows the same object, so its code
        // is kept.
        e.AddContext("Field: " + std::string(name));
        throw;
    }
}

int64_t IntegerOf(const Value& value, std::string_view name) {
    if (value.kind() == Value::Kind::kDouble) {
        const double d = value.number();
        // NaN fails the comparison with itself and is refused here. An infinity equals its own
        // trunc but exceeds the bound, which lies just under 2^63, so the cast below is always
        // defined. 3.0 passes as 3, while 3.5 is refused.
        if (!(std::trunc(d) == d) || std::fabs(d) > 9.2e18) {
            Refuse(DBIERR_INVALIDPARAM, name, "the value is not a whole number");
        }
        return static_cast<int64_t>(d);
    }
    switch (value.kind()) {
        case Value::Kind::kInteger:
        case Value::Kind::kDate:
        case Value::Kind::kTime:
            return value.integer();
        default:
            Refuse(DBIERR_INVALIDPARAM, name, "the value is not a number");
    }
}

double DoubleOf(const Value& value, std::string_view name) {
    switch (value.kind()) {
        case Value::Kind::kDouble:
        case Value::Kind::kTimestamp:
            return value.number();
        case Value::Kind::kInteger:
            // Integers beyond 2^53 in magnitude may be rounded here, since a double has no more
            // bits for them.
            return static_cast<double>(value.integer());
        default:
            Refuse(DBIERR_INVALIDPARAM, name, "the value is not a number");
    }
}

// Integers of 2 or 4 bytes; the smallest value of the width is the blank
// encoding (all zero), so it cannot be stored.
std::string EncodeInteger(int64_t v, int bytes, std::string_view name) {
    // The range is symmetric: two bytes take -32767 to 32767, so -32768 is refused. Any width
    // other than 2 gets the four-byte limit.
    const int64_t limit =
        bytes == 2 ? std::numeric_limits<int16_t>::max() : std::numeric_limits<int32_t>::max();
    if (v < -limit || v > limit) {
        Refuse(DBIERR_OUTOFRANGE, name, "value " + std::to_string(v) + " out of range");
    }
    return EncodeDataInteger(v, static_cast<size_t>(bytes));
}

std::string BcdTextOf(const Value& value, int decimals, std::string_view name) {
    switch (value.kind()) {
        case Value::Kind::kBcd:
            return value.text();
        case Value::Kind::kInteger:
            return std::to_string(value.integer());
        case Value::Kind::kDouble: {
            // Without this test snprintf would print "inf" or "nan", and EncodeBcd would complain
            // of the text instead of the range.
            if (!std::isfinite(value.number()))
                Refuse(DBIERR_OUTOFRANGE, name, "not a finite number");
            // The largest double has 309 digits before the point, which leaves ample room for the
            // sign, the point and a BCD field's decimals.
            char buf[512];
            // Rounds to the field's decimals, so 2.678 becomes "2.68" for 2 decimals. BCD text is
            // not rounded: EncodeBcd refuses it if it has too many decimals.
            std::snprintf(buf, sizeof buf, "%.*f", decimals, value.number());
            return buf;
        }
        default:
            Refuse(DBIERR_INVALIDPARAM, name, "the value is not a number");
    }
}

}  // namespace

// The inverse of AppendBcd. For "-12.5" with 2 decimals the digits end in 1250, so the last two
// bytes are 0x12 and 0x50, stored inverted as 0xED and 0xAF. Decimals must lie between 0 and
// kBcdDigits, as the sizes below are computed from the difference.
std::string EncodeBcd(std::string_view text, int decimals, std::string_view name) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const size_t point = text.find('.');
    const std::string_view integer = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    auto all_digits = [](std::string_view s) {
        for (char c : s) {
            if (c < '0' || c > '9') return false;
        }
        return true;
    };
    // "5." and ".5" are accepted, but a lone point, a bare sign and empty text are not. An
    // exponent or a second point fails the digit test.
    if ((integer.empty() && fraction.empty()) || !all_digits(integer) || !all_digits(fraction)) {
        Refuse(DBIERR_INVALIDPARAM, name, "\"" + std::string(text) + "\" is not a decimal number");
    }
    // Zeros that carry no value are cut from both ends before the lengths are judged, so "007.500"
    // fits a field with a single decimal.
    const size_t first = integer.find_first_not_of('0');
    const std::string_view significant =
        first == std::string_view::npos ? std::string_view() : integer.substr(first);
    const size_t last = fraction.find_last_not_of('0');
    const std::string_view used_fraction =
        last == std::string_view::npos ? std::string_view() : fraction.substr(0, last + 1);
    // Too many digits are an error on either side of the point: "1.255" is refused with 2
    // decimals, never shortened.
    if (significant.size() > static_cast<size_t>(rf::kBcdDigits - decimals) ||
        used_fraction.size() > static_cast<size_t>(decimals)) {
        Refuse(DBIERR_OUTOFRANGE, name,
               "\"" + std::string(text) + "\" needs more digits than the field's " +
                   std::to_string(rf::kBcdDigits - decimals) + "." + std::to_string(decimals));
    }
    std::string digits(static_cast<size_t>(rf::kBcdDigits), '0');
    const size_t int_end = static_cast<size_t>(rf::kBcdDigits - decimals);
    // Whole digits are set flush against the point from the left and the fraction starts right
    // after it; the zeros already in place fill the rest.
    digits.replace(int_end - significant.size(), significant.size(), significant);
    digits.replace(int_end, used_fraction.size(), used_fraction);
    if (digits.find_first_not_of('0') == std::string::npos) negative = false;  // no "-0"

    std::string out(static_cast<size_t>(rf::kBcdBytes), '\0');
    // The written bit keeps a stored zero distinct from a blank, whose bytes are all zero.
    out[0] = static_cast<char>((negative ? 0 : rf::kBcdPositive) | rf::kBcdWritten |
                               (decimals & rf::kBcdDecimalsMask));
    for (int i = 0; i < rf::kBcdDigits; i += 2) {
        auto byte = static_cast<uint8_t>(((digits[static_cast<size_t>(i)] - '0') << 4) |
                                         (digits[static_cast<size_t>(i) + 1] - '0'));
        // Only digit bytes are inverted; the head byte above keeps its decimals readable for
        // either sign.
        if (negative) byte ^= 0xFF;
        out[static_cast<size_t>(1 + i / 2)] = static_cast<char>(byte);
    }
    return out;
}

std::string EncodeField(const FieldDesc& field, const Value& value, int code_page,
                        std::string_view name) {
    const auto size = static_cast<size_t>(field.bytes);
    // Comes before any look at the field's type, so a null is accepted for every type, blobs
    // included.
    if (value.is_null()) return std::string(size, '\0');
    switch (field.type) {
        case FieldType::kAlpha: {
            if (value.kind() != Value::Kind::kText) Refuse(DBIERR_INVALIDPARAM, name, "not text");
            std::string bytes = TextBytes(value, code_page, name);
            // The field is filled up with NULs below, so one inside the text could not be told
            // from the padding.
            if (bytes.find('\0') != std::string::npos) {
                Refuse(DBIERR_INVALIDPARAM, name, "text holds a NUL character");
            }
            // Measured after conversion, since the field's size counts code page bytes: an
            // accented letter may take two bytes in UTF-8 and one in the code page.
            if (bytes.size() > size) {
                Refuse(DBIERR_INVALIDPARAM, name,
                       "text of " + std::to_string(bytes.size()) +
                           " bytes is longer than the field's " + std::to_string(size));
            }
            bytes.resize(size, '\0');
            return bytes;
        }
        case FieldType::kBytes: {
            if (value.kind() != Value::Kind::kBytes) Refuse(DBIERR_INVALIDPARAM, name, "not bytes");
            std::string bytes = value.text();
            if (bytes.size() > size) {
                Refuse(DBIERR_INVALIDPARAM, name,
                       std::to_string(bytes.size()) + " bytes are more than the field's " +
                           std::to_string(size));
            }
            // A shorter value is filled with zeros and its own length is not recorded.
            bytes.resize(size, '\0');
            return bytes;
        }
        case FieldType::kLogical: {
            if (value.kind() != Value::Kind::kBool)
                Refuse(DBIERR_INVALIDPARAM, name, "not a logical value");
            // The decoder hands out the stored byte less 0x80; its inverse.
            const auto stored = static_cast<uint8_t>(static_cast<uint8_t>(value.logical_value()) ^
                                                     rf::kLogicalFalse);
            // The value false is 0 and becomes kLogicalFalse; only a value equal to kLogicalFalse
            // itself would give zero, the blank.
            if (stored == 0) Refuse(DBIERR_OUTOFRANGE, name, "logical value stands for blank");
            return std::string(1, static_cast<char>(stored));
        }
        case FieldType::kBcd:
            // Size is passed as the number of decimals here, not as a width.
            return EncodeBcd(BcdTextOf(value, field.size, name), field.size, name);
        case FieldType::kShort:
        case FieldType::kLong:
        case FieldType::kAutoInc:
        case FieldType::kDate:
        case FieldType::kTime:
            // Dates and times are stored as plain integers too, so they share the range check for
            // the field's width.
            return EncodeInteger(IntegerOf(value, name), field.bytes, name);
        case FieldType::kMoney:
        case FieldType::kNumber:
        case FieldType::kTimestamp: {
            const double number = DoubleOf(value, name);
            // What the check reports as damage no writer may store.
            if (!std::isfinite(number)) Refuse(DBIERR_OUTOFRANGE, name, "not a finite number");
            std::string bytes = EncodeDataDouble(number);
            // A double whose encoding is all zero would read back as blank.
            if (AllZero(bytes))
                Refuse(DBIERR_OUTOFRANGE, name, "the value's encoding stands for blank");
            return bytes;
        }
        default:
            Refuse(DBIERR_INVALIDPARAM, name,
                   "a blob field takes its bytes through the blob writer");
    }
}

// Unlike EncodeField, this neither pads nor limits the length. A null and an empty text both give
// an empty string, so the result alone does not tell them apart.
std::string BlobValueBytes(const FieldDesc& field, const Value& value, int code_page,
                           std::string_view name) {
    switch (value.kind()) {
        case Value::Kind::kNull:
            return {};
        case Value::Kind::kText:
            // Only text blobs are converted to the code page; in other blob types the text's bytes
            // are stored as they are.
            if (IsTextBlobType(field.type)) return TextBytes(value, code_page, name);
            return value.text();
        case Value::Kind::kBytes:
            return value.text();
        case Value::Kind::kBlob:
            return value.blob_bytes();
        default:
            Refuse(DBIERR_INVALIDPARAM, name, "the value cannot be stored in a blob field");
    }
}

// Stops at the first damaged field. The record must reach at least to each field's offset, since
// substr throws when it starts past the end.
bool HoldsInvalidValue(const std::vector<FieldDesc>& fields, std::string_view record) {
    for (const FieldDesc& f : fields) {
        const std::string_view bytes =
            record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes));
        if (!CheckFieldBytes(f, bytes).empty()) return true;
    }
    return false;
}

}  // namespace diduriza::px
