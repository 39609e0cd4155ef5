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
    const bool prefixed = field.type == FieldType::kGraphic || field.type == FieldType::kOle;
    std::shared_ptr<const BlobFile> blobs = ctx.blobs;
    BlobLoader loader = [leader, offset, index, length, mod, prefixed, blobs]() {
        BlobRef r;
        r.leader = leader;
        r.offset = offset;
        r.index = index;
        r.length = length;
        r.mod = mod;
        r.prefixed = prefixed;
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

bool HoldsInvalidValue(const std::vector<FieldDesc>& fields, std::string_view record) {
    for (const FieldDesc& f : fields) {
        const std::string_view bytes =
            record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes));
        if (!CheckFieldBytes(f, bytes).empty()) return true;
    }
    return false;
}

}  // namespace diduriza::px
