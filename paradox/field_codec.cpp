#include "paradox/field_codec.h"

#include <algorithm>

#include "paradox/blob_file.h"
#include "paradox/bytes.h"
#include "paradox/calendar.h"
#include "paradox/codepage.h"
#include "paradox/format/record_format.h"

namespace diduriza::px {
namespace {

using record_format::kBcdDecimalsMask;
using record_format::kBcdDigits;
using record_format::kBcdPositive;
using record_format::kBcdWritten;
using record_format::kLogicalFalse;
using record_format::kLogicalTrue;

Value DecodeBlob(const FieldDesc& field, std::string_view bytes, const DecodeContext& ctx) {
    const BlobRef ref = ParseBlobRef(bytes);
    if (ref.blank()) return Value::Null(field.type);
    std::string leader(ref.leader);
    const uint32_t offset = ref.offset;
    const uint8_t index = ref.index;
    const uint32_t length = ref.length;
    const uint16_t mod = ref.mod;
    std::shared_ptr<const BlobFile> blobs = ctx.blobs;
    BlobLoader loader = [leader, offset, index, length, mod, blobs]() {
        BlobRef r;
        r.leader = leader;
        r.offset = offset;
        r.index = index;
        r.length = length;
        r.mod = mod;
        if (r.InLeader()) return leader.substr(0, length);
        if (!blobs) throw EngineError(DBIERR_BLOBFILEMISSING, {"the table has no blob file"});
        return blobs->Read(r);
    };
    return Value::Blob(field.type, length, ctx.canonical_code_page, std::move(loader));
}

}  // namespace

std::string DecodeBcd(std::string_view b, int decimals) {
    const bool negative = (GetU8(b, 0) & kBcdPositive) == 0;
    std::string digits;
    bool noise = false;
    for (int i = 0; i < kBcdDigits; ++i) {
        uint8_t byte = GetU8(b, 1 + i / 2);
        if (negative) byte ^= 0xFF;
        const int nibble = i % 2 == 0 ? byte >> 4 : byte & 0xF;
        if (nibble > 9) noise = true;
        digits.push_back(noise ? '0' : static_cast<char>('0' + nibble));
    }
    const size_t int_len = static_cast<size_t>(kBcdDigits - decimals);
    std::string integer = digits.substr(0, int_len);
    const size_t first = integer.find_first_not_of('0');
    integer = first == std::string::npos ? "0" : integer.substr(first);
    std::string out;
    if (negative && digits.find_first_not_of('0') != std::string::npos) out.push_back('-');
    out += integer;
    if (decimals > 0) {
        out += '.';
        out.append(digits, int_len, std::string::npos);
    }
    return out;
}

Value DecodeField(const FieldDesc& field, std::string_view b, const DecodeContext& ctx) {
    switch (field.type) {
        case FieldType::kAlpha: {
            const std::string_view raw = b.substr(0, std::min(b.find('\0'), b.size()));
            if (raw.empty()) return Value::Null(field.type);
            Value v = Value::Text(CodePageToUtf8(raw, ctx.text_code_page), std::string(raw),
                                  ctx.canonical_code_page);
            return v;
        }
        case FieldType::kBytes:
            if (AllZero(b)) return Value::Null(field.type);
            return Value::Bytes(std::string(b));
        case FieldType::kBcd:
            // Every written value has bit 6 of its head set; without it the
            // value is blank (some writers leave the decimals there).
            if ((GetU8(b, 0) & kBcdWritten) == 0) return Value::Null(field.type);
            // The value carries its own decimals; a header that says otherwise is
            // damaged (the integrity check lists it) and must not shift the digits.
            return Value::Bcd(DecodeBcd(b, std::min(GetU8(b, 0) & kBcdDecimalsMask, kBcdDigits)));
        case FieldType::kLogical: {
            const uint8_t c = GetU8(b, 0);
            if (c == 0) return Value::Null(field.type);
            return Value::Logical(static_cast<int8_t>(c ^ kLogicalFalse));
        }
        default:
            break;
    }
    if (IsBlobType(field.type)) return DecodeBlob(field, b, ctx);
    if (AllZero(b)) return Value::Null(field.type);
    switch (field.type) {
        case FieldType::kDate:
            return Value::Date(static_cast<int32_t>(DecodeDataInteger(b)));
        case FieldType::kTime:
            return Value::Time(static_cast<int32_t>(DecodeDataInteger(b)));
        case FieldType::kTimestamp:
            return Value::Timestamp(DecodeDataDouble(b));
        case FieldType::kMoney:
        case FieldType::kNumber:
            return Value::Double(field.type, DecodeDataDouble(b));
        default:
            return Value::Integer(field.type, DecodeDataInteger(b));
    }
}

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
            if ((c & kBcdWritten) == 0) return {};
            if ((c & kBcdDecimalsMask) != field.size) {
                return "BCD holds " + std::to_string(c & kBcdDecimalsMask) +
                       " decimals, the field " + std::to_string(field.size);
            }
            return {};
        }
        default:
            return {};
    }
}

}  // namespace diduriza::px

namespace diduriza::px {
namespace {

[[noreturn]] void DoesNotFit(const FieldDesc& field, const std::string& why) {
    throw EngineError(DBIERR_INVALIDPARAM, {"Value does not fit a field of type " +
                                            std::string(FieldTypeName(field.type)) + ": " + why});
}

std::string EncodeBcd(const FieldDesc& field, const std::string& text) {
    const int decimals = field.size;
    std::string s = text;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    const size_t dot = s.find('.');
    std::string integer = s.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    const auto digits_only = [](const std::string& d) {
        return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits_only(integer) || !digits_only(fraction) || (integer.empty() && fraction.empty())) {
        DoesNotFit(field, "\"" + text + "\" is not a decimal number");
    }
    if (fraction.size() > static_cast<size_t>(decimals))
        DoesNotFit(field, "too many decimals in " + text);
    fraction.resize(static_cast<size_t>(decimals), '0');
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    if (integer.size() + fraction.size() > static_cast<size_t>(kBcdDigits))
        DoesNotFit(field, "too many digits in " + text);
    const std::string nibbles =
        std::string(static_cast<size_t>(kBcdDigits) - integer.size() - fraction.size(), '0') +
        integer + fraction;
    const bool is_zero = nibbles.find_first_not_of('0') == std::string::npos;
    std::string out(17, '\0');
    out[0] =
        static_cast<char>(((negative && !is_zero) ? 0 : kBcdPositive) | kBcdWritten | decimals);
    for (int i = 0; i < 16; ++i) {
        auto byte =
            static_cast<uint8_t>(((nibbles[2 * i] - '0') << 4) | (nibbles[2 * i + 1] - '0'));
        if (negative && !is_zero) byte ^= 0xFF;
        out[1 + i] = static_cast<char>(byte);
    }
    return out;
}

}  // namespace

std::string EncodeField(const FieldDesc& field, const Value& value, int code_page) {
    const auto bytes = static_cast<size_t>(field.bytes);
    if (value.is_null()) return std::string(bytes, '\0');
    using K = Value::Kind;
    switch (field.type) {
        case FieldType::kAlpha: {
            if (value.kind() != K::kText) DoesNotFit(field, "not text");
            std::string stored = Utf8ToCodePage(value.text(), code_page);
            if (stored.size() > bytes)
                DoesNotFit(field, "text longer than " + std::to_string(bytes) + " bytes");
            stored.resize(bytes, '\0');
            return stored;
        }
        case FieldType::kShort:
        case FieldType::kLong:
        case FieldType::kAutoInc: {
            if (value.kind() != K::kInteger) DoesNotFit(field, "not an integer");
            const int64_t limit = field.type == FieldType::kShort ? 32767 : 2147483647;
            if (value.integer() < -limit || value.integer() > limit)
                DoesNotFit(field, "out of range");
            return EncodeDataInteger(value.integer(), bytes);
        }
        case FieldType::kDate:
        case FieldType::kTime: {
            const K kind = field.type == FieldType::kDate ? K::kDate : K::kTime;
            if (value.kind() != kind) DoesNotFit(field, "another kind of value");
            return EncodeDataInteger(value.integer(), bytes);
        }
        case FieldType::kNumber:
        case FieldType::kMoney:
            if (value.kind() != K::kDouble && value.kind() != K::kInteger)
                DoesNotFit(field, "not a number");
            return EncodeDataDouble(
                value.kind() == K::kDouble ? value.number() : static_cast<double>(value.integer()));
        case FieldType::kTimestamp:
            if (value.kind() != K::kTimestamp) DoesNotFit(field, "not a timestamp");
            return EncodeDataDouble(value.number());
        case FieldType::kLogical:
            if (value.kind() != K::kBool) DoesNotFit(field, "not a logical");
            return std::string(1,
                               static_cast<char>(value.boolean() ? kLogicalTrue : kLogicalFalse));
        case FieldType::kBytes: {
            if (value.kind() != K::kBytes || value.text().size() > bytes)
                DoesNotFit(field, "not bytes of this size");
            std::string out = value.text();
            out.resize(bytes, '\0');
            return out;
        }
        case FieldType::kBcd:
            if (value.kind() != K::kBcd) DoesNotFit(field, "not a decimal");
            return EncodeBcd(field, value.text());
        default:
            DoesNotFit(field, "blobs are not stored by value");
    }
}

}  // namespace diduriza::px
