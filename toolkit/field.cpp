#include "toolkit/field.h"

#include <cmath>
#include <limits>

#include "paradox/codepage.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/exceptions.h"
#include "toolkit/field_values.h"
#include "toolkit/table.h"

namespace px = diduriza::px;
using Kind = px::Value::Kind;

// The switch has no default, so a compiler that checks enum coverage can point out an engine type
// added without a mapping. A value outside the list ends as ftUnknown.
TFieldType FieldTypeOf(px::FieldType type) {
    switch (type) {
        case px::FieldType::kAlpha:
            return ftString;
        case px::FieldType::kDate:
            return ftDate;
        case px::FieldType::kShort:
            return ftSmallint;
        case px::FieldType::kLong:
            return ftInteger;
        case px::FieldType::kMoney:
            return ftCurrency;
        case px::FieldType::kNumber:
            return ftFloat;
        case px::FieldType::kLogical:
            return ftBoolean;
        case px::FieldType::kMemo:
            return ftMemo;
        case px::FieldType::kBlob:
            return ftBlob;
        case px::FieldType::kFmtMemo:
            return ftFmtMemo;
        case px::FieldType::kOle:
            return ftParadoxOle;
        case px::FieldType::kGraphic:
            return ftGraphic;
        case px::FieldType::kTime:
            return ftTime;
        case px::FieldType::kTimestamp:
            return ftDateTime;
        case px::FieldType::kAutoInc:
            return ftAutoInc;
        case px::FieldType::kBcd:
            return ftBCD;
        case px::FieldType::kBytes:
            return ftBytes;
    }
    return ftUnknown;
}

TField::TField(TTable* table, int index, const px::FieldInfo& info)
    : table_(table), index_(index), info_(info) {}

TFieldType TField::DataType() const {
    return FieldTypeOf(info_.type);
}

bool TField::IsBlob() const {
    return px::IsBlobType(info_.type);
}

int TField::Size() const {
    if (info_.type == px::FieldType::kBcd) return info_.decimals;
    if (info_.type == px::FieldType::kAlpha || info_.type == px::FieldType::kBytes || IsBlob()) {
        return info_.size;
    }
    return 0;
}

// Asks the table on every call, so two calls can see different records if the table moves in
// between. The getters therefore take one copy and work from that.
px::Value TField::Value() const {
    return table_->FieldValue(index_);
}

bool TField::IsNull() const {
    return Value().is_null();
}

// Being declared noreturn, it lets value-returning callers end a switch in this call without a
// return after it.
void TField::RaiseAccessError(const char* type_name) const {
    throw EDatabaseError("Cannot access field '" + info_.name + "' as type " + type_name);
}

std::string TField::AsString() const {
    const px::Value value = Value();
    switch (value.kind()) {
        case Kind::kNull:
            return {};
        case Kind::kInteger:
            return std::to_string(value.integer());
        case Kind::kDouble:
            return FormatFloat(value.number());
        case Kind::kBool:
            return value.boolean() ? "True" : "False";
        case Kind::kText:
        case Kind::kBytes:
        case Kind::kBcd:
            return value.text();
        case Kind::kBlob:
            return CallEngine([&] {
                // Memo text is kept in the table's code page; the toolkit speaks UTF-8.
                if (!px::IsTextBlobType(value.type())) return value.blob_bytes();
                return value.memo_text();
            });
        case Kind::kDate:
        case Kind::kTime:
        case Kind::kTimestamp:
            return value.CanonicalText();
    }
    return {};
}

// Collects the number in 64 bits and narrows it at the end, so integers, rounded fractions and
// parsed text share one range check.
int32_t TField::AsInteger() const {
    const px::Value value = Value();
    int64_t result = 0;
    switch (value.kind()) {
        case Kind::kNull:
            return 0;
        case Kind::kInteger:
            result = value.integer();
            break;
        case Kind::kDouble:
        case Kind::kBcd: {
            // AsFloat fetches the value again and also parses the text of a BCD value, which has
            // no number() branch of its own.
            const double number = AsFloat();
            // The negated comparison catches NaN as well, and it must come before llround, whose
            // result is unspecified for numbers that do not fit. 2147483647.6 passes here, rounds
            // to 2147483648 and is refused by the range check below.
            if (!(std::fabs(number) < 2147483648.0)) RaiseAccessError("Integer");
            // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
            result = std::llround(number);
            break;
        }
        case Kind::kText:
            // The whole text must be an integer, so "12.5" raises here, whereas a Number field
            // holding 12.5 is rounded.
            if (!ParseInteger(value.text(), &result)) {
                throw EDatabaseError("'" + value.text() + "' is not a valid integer value");
            }
            break;
        default:
            RaiseAccessError("Integer");
    }
    if (result < std::numeric_limits<int32_t>::min() ||
        result > std::numeric_limits<int32_t>::max()) {
        RaiseAccessError("Integer");
    }
    return static_cast<int32_t>(result);
}

double TField::AsFloat() const {
    const px::Value value = Value();
    double result = 0;
    switch (value.kind()) {
        case Kind::kNull:
            return 0;
        case Kind::kInteger:
            return static_cast<double>(value.integer());
        case Kind::kDouble:
            return value.number();
        case Kind::kBcd:
        case Kind::kText:
            // Engine BCD values carry their number as text, so they take the same parser as Alpha
            // text.
            if (!ParseDouble(value.text(), &result)) {
                throw EDatabaseError("'" + value.text() + "' is not a valid floating point value");
            }
            return result;
        case Kind::kDate:
        case Kind::kTime:
        case Kind::kTimestamp:
            // Dates and times come back as TDateTime: noon on 1899-12-31 is 1.5.
            return AsDateTime();
        default:
            RaiseAccessError("Float");
    }
}

bool TField::AsBoolean() const {
    const px::Value value = Value();
    switch (value.kind()) {
        case Kind::kNull:
            return false;
        case Kind::kBool:
            return value.boolean();
        case Kind::kText: {
            // Only the first letter decides, so "Yes" is true and "no" is false. Empty text yields
            // '\0', which matches neither list and raises.
            const char first = value.text().empty() ? '\0' : value.text()[0];
            if (first == 'T' || first == 't' || first == 'Y' || first == 'y') return true;
            if (first == 'F' || first == 'f' || first == 'N' || first == 'n') return false;
            throw EDatabaseError("'" + value.text() + "' is not a valid boolean value");
        }
        default:
            RaiseAccessError("Boolean");
    }
}

TDateTime TField::AsDateTime() const {
    const px::Value value = Value();
    switch (value.kind()) {
        case Kind::kNull:
            // 0 is also midnight of 1899-12-30, so a caller that must tell null from that moment
            // has to ask IsNull.
            return 0;
        case Kind::kDate:
        case Kind::kTime:
        case Kind::kTimestamp:
            return DateTimeOfValue(value);
        default:
            RaiseAccessError("DateTime");
    }
}

uint32_t TField::BlobSize() const {
    // Tests the field's type before reading, so a field of another type raises even when its value
    // is null.
    if (!IsBlob()) RaiseAccessError("Blob");
    return Value().blob_length();  // 0 for null
}

std::string TField::AsBlob() const {
    if (!IsBlob()) RaiseAccessError("Blob");
    const px::Value value = Value();
    // Gives memo bytes in the table's code page, unlike AsString, which converts them to UTF-8.
    return CallEngine([&] { return value.blob_bytes(); });
}

void TField::SetAsString(const std::string& text) {
    // The value is built before SetFieldValue is entered, so text that does not convert raises
    // without touching the record. The other setters keep the same order.
    table_->SetFieldValue(index_, ValueFromString(info_, text));
}

void TField::SetAsInteger(int32_t number) {
    table_->SetFieldValue(index_, ValueFromInteger(info_, number));
}

void TField::SetAsFloat(double number) {
    table_->SetFieldValue(index_, ValueFromFloat(info_, number));
}

void TField::SetAsBoolean(bool flag) {
    table_->SetFieldValue(index_, ValueFromBoolean(info_, flag));
}

void TField::SetAsDateTime(TDateTime moment) {
    table_->SetFieldValue(index_, ValueFromDateTime(info_, moment));
}

void TField::SetAsBlob(const std::string& bytes) {
    table_->SetFieldValue(index_, ValueFromBlob(info_, bytes));
}

void TField::Clear() {
    // The null carries the field's own type, as do the nulls made by the ValueFrom... functions.
    table_->SetFieldValue(index_, px::Value::Null(info_.type));
}
