#include "paradox/write/record_copy.h"

#include <cmath>

#include "paradox/bytes.h"
#include "paradox/format/record_format.h"

namespace diduriza::px {

namespace {

bool CopiesAsBytes(FieldType type) {
    switch (type) {
        case FieldType::kAlpha:
        case FieldType::kShort:
        case FieldType::kLong:
        case FieldType::kAutoInc:
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kNumber:
        case FieldType::kMoney:
        case FieldType::kLogical:
            return true;
        default:
            return false;
    }
}

// ASCII up to the first NUL and nothing after it: the text, read and
// written back, gives the same bytes in every code page.
bool PlainText(std::string_view b) {
    size_t i = 0;
    for (; i < b.size() && b[i] != '\0'; ++i) {
        if (static_cast<unsigned char>(b[i]) >= 0x80) return false;
    }
    for (; i < b.size(); ++i) {
        if (b[i] != '\0') return false;
    }
    return true;
}

}  // namespace

RecordCopy::RecordCopy(const TableInfo& from, const TableInfo& to) {
    if (from.fields.size() != to.fields.size()) return;
    size_t offset = 0;
    for (size_t i = 0; i < from.fields.size(); ++i) {
        const FieldInfo& a = from.fields[i];
        const FieldInfo& b = to.fields[i];
        if (a.type != b.type || a.bytes != b.bytes || a.bytes <= 0 || !CopiesAsBytes(a.type))
            return;
        fields_.push_back({a.type, offset, static_cast<size_t>(a.bytes)});
        offset += static_cast<size_t>(a.bytes);
    }
    record_size_ = offset;
    applies_ = !fields_.empty();
}

bool RecordCopy::Copies(std::string_view record) const {
    if (record.size() != record_size_) return false;
    for (const Field& f : fields_) {
        const std::string_view b = record.substr(f.offset, f.bytes);
        switch (f.type) {
            case FieldType::kAlpha:
                if (!PlainText(b)) return false;
                break;
            case FieldType::kLogical: {
                const uint8_t c = GetU8(b, 0);
                if (c != 0 && c != record_format::kLogicalFalse &&
                    c != record_format::kLogicalTrue)
                    return false;
                break;
            }
            case FieldType::kAutoInc:
                // A blank one the value path numbers or refuses.
                if (AllZero(b)) return false;
                break;
            case FieldType::kNumber:
            case FieldType::kMoney: {
                if (AllZero(b)) break;
                // Zero (of either sign) and what is no finite number: the value path decides.
                const double d = DecodeDataDouble(b);
                if (!std::isfinite(d) || d == 0) return false;
                break;
            }
            default:
                // Whole numbers, dates and times read and write back as they are.
                break;
        }
    }
    return true;
}

}  // namespace diduriza::px
