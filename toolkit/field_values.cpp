/*
 * Builds engine values that fit a given field from text, numbers, booleans, moments and blob
 * bytes, and converts values between fields. Each ValueFrom... function switches on the target
 * type and raises when that type cannot take the input. They lean on one another: text is parsed
 * and passed on as an integer, float or moment, so range checks sit in one place per type.
 * ConvertValue dispatches on the source's kind and then uses the same functions. Moments cross
 * between engine days or milliseconds and TDateTime through the two constants below.
 */
#include "toolkit/field_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "paradox/calendar.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/exceptions.h"

namespace px = diduriza::px;
using px::FieldType;
using Kind = px::Value::Kind;

namespace {

// Day 1 of the engine is 0001-01-01; day 0 of a TDateTime is 1899-12-30.
constexpr double kDaysBeforeDateTimeZero = 693594;
// A double, so that dividing milliseconds by it keeps the fraction: 43200000 ms gives 0.5.
constexpr double kMsPerDay = 86400000.0;

[[noreturn]] void RaiseTypeError(const px::FieldInfo& field, const char* type_name) {
    throw EDatabaseError("Cannot assign type " + std::string(type_name) + " to field '" +
                         field.name + "'");
}

[[noreturn]] void RaiseInvalidText(const px::FieldInfo& field, const std::string& text,
                                   const char* what) {
    throw EDatabaseError("'" + text + "' is not a valid " + what + " for field '" + field.name +
                         "'");
}

bool IsIntegerType(FieldType type) {
    return type == FieldType::kShort || type == FieldType::kLong || type == FieldType::kAutoInc;
}

bool IsMomentType(FieldType type) {
    return type == FieldType::kDate || type == FieldType::kTime || type == FieldType::kTimestamp;
}

// "YYYY-MM-DD", "HH:MM:SS[.mmm]" or both separated by a space, as TField shows them.
bool ParseMoment(const px::FieldInfo& field, const std::string& text, TDateTime* moment) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0, used = 0;
    double days = 0;
    const char* rest = text.c_str();
    // The field's type decides which parts may appear. A Time field starts directly with the hour,
    // a Date field must end after the date, and a Timestamp may leave out the time, which then
    // means midnight. "2024-01-01 06:00:00" gives 45292 + 0.25.
    if (field.type != FieldType::kTime) {
        // The count from sscanf leaves out %n, so 3 means that year, month and day were all read.
        // The %n then tells how many characters to step over.
        if (std::sscanf(rest, "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3) return false;
        if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1) return false;
        days = static_cast<double>(px::DaysFromDate(year, static_cast<unsigned>(month),
                                                    static_cast<unsigned>(day))) -
               kDaysBeforeDateTimeZero;
        rest += used;
        if (*rest == ' ') ++rest;
    }
    if (*rest != '\0' && field.type != FieldType::kDate) {
        used = 0;
        if (std::sscanf(rest, "%2d:%2d:%2d%n", &hour, &minute, &second, &used) != 3) return false;
        rest += used;
        if (*rest == '.') {
            used = 0;
            if (std::sscanf(rest + 1, "%3d%n", &ms, &used) != 1) return false;
            // The extra 1 steps over the point itself, since the scan began behind it.
            rest += used + 1;
        }
        // The lower bounds matter because %d accepts a sign, so a negative hour, minute or second
        // can come out of the scan.
        if (hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0) {
            return false;
        }
    }
    // Refuses leftovers, such as a time given to a Date field or characters after the seconds.
    if (*rest != '\0') return false;
    const double time_ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms;
    *moment = days + time_ms / kMsPerDay;
    return true;
}

// "[-]I[.F]": the only form a BCD field takes.
bool IsDecimalText(const std::string& text) {
    // Callers have ruled out empty text. A sign is allowed only in first place, since the loop
    // takes nothing but digits and one point.
    size_t i = text[0] == '-' ? 1 : 0;
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] == '.' && !point) {
            point = true;
        } else if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    // Demands a digit, which rejects "-" and "." while ".5" and "5." pass.
    return digits > 0;
}

// The caller keeps the number below 1e32 in size, so sign, 32 digits and point leave room for 29
// decimals in the buffer. Beyond that snprintf would cut the text short.
std::string FixedText(double number, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, number);
    return buffer;
}

}  // namespace

// Fifteen significant digits hide the binary rounding of a double: 0.1 prints as "0.1", where 17
// digits would print 0.10000000000000001.
std::string FormatFloat(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// from_chars takes no leading blank or plus sign, and the test of ptr demands that the whole text
// was used. For "12x" the result is false although *value already holds 12, so callers must not
// use it after a failure.
bool ParseInteger(const std::string& text, int64_t* value) {
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && ptr == end;
}

// Reads a decimal point whatever the locale. It also takes exponents, "inf" and "nan", which is
// why callers test further where a field cannot hold them.
bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && ptr == end;
}

// Moves the day origin: engine day 738886 becomes 45292, which is 2024-01-01. A Time has no day
// and gives only the fraction, while a Timestamp counts milliseconds from the engine's day 0 and
// is divided into days first.
TDateTime DateTimeOfValue(const px::Value& value) {
    switch (value.kind()) {
        case Kind::kDate:
            return value.days() - kDaysBeforeDateTimeZero;
        case Kind::kTime:
            return value.ms() / kMsPerDay;
        case Kind::kTimestamp:
            return value.number() / kMsPerDay - kDaysBeforeDateTimeZero;
        default:
            return 0;
    }
}

px::Value ValueFromString(const px::FieldInfo& field, const std::string& text) {
    // Comes before any parsing, so empty text makes every type null and text[0] below is a real
    // character.
    if (text.empty()) return px::Value::Null(field.type);
    if (IsIntegerType(field.type)) {
        int64_t number = 0;
        if (!ParseInteger(text, &number)) RaiseInvalidText(field, text, "integer value");
        return ValueFromInteger(field, number);
    }
    if (IsMomentType(field.type)) {
        TDateTime moment = 0;
        if (!ParseMoment(field, text, &moment)) RaiseInvalidText(field, text, "date and time");
        return ValueFromDateTime(field, moment);
    }
    switch (field.type) {
        case FieldType::kNumber:
        case FieldType::kMoney:
        case FieldType::kBcd: {
            double number = 0;
            if (!ParseDouble(text, &number)) RaiseInvalidText(field, text, "floating point value");
            if (field.type != FieldType::kBcd) return ValueFromFloat(field, number);
            // ParseDouble lets "1e5" and "inf" through, and this narrower test stops them. The
            // text itself is stored, not the parsed double, so digits beyond a double's precision
            // survive.
            if (!IsDecimalText(text)) RaiseInvalidText(field, text, "decimal value");
            return px::Value::Bcd(text);
        }
        case FieldType::kLogical: {
            const char first = text[0];
            if (first == 'T' || first == 't' || first == 'Y' || first == 'y')
                return px::Value::Bool(true);
            if (first == 'F' || first == 'f' || first == 'N' || first == 'n')
                return px::Value::Bool(false);
            RaiseInvalidText(field, text, "boolean value");
        }
        case FieldType::kMemo:
        case FieldType::kFmtMemo:
        case FieldType::kAlpha:
            return px::Value::Text(text);
        case FieldType::kBytes:
            return px::Value::Bytes(text);
        // Blob, Ole and Graphic fields arrive here and take the text as raw bytes.
        default:
            return ValueFromBlob(field, text);
    }
}

px::Value ValueFromInteger(const px::FieldInfo& field, int64_t number) {
    switch (field.type) {
        case FieldType::kShort:
            // The lowest value of each width is the stored form of a blank.
            if (number <= std::numeric_limits<int16_t>::min() ||
                number > std::numeric_limits<int16_t>::max()) {
                throw EDatabaseError(std::to_string(number) + " is not a valid value for field '" +
                                     field.name + "'");
            }
            return px::Value::Integer(field.type, number);
        case FieldType::kLong:
        case FieldType::kAutoInc:
            // Since the lowest value is refused too, -2147483647 is the smallest that can be
            // stored. The 64-bit parameter lets larger parsed numbers reach this check unclipped.
            if (number <= std::numeric_limits<int32_t>::min() ||
                number > std::numeric_limits<int32_t>::max()) {
                throw EDatabaseError(std::to_string(number) + " is not a valid value for field '" +
                                     field.name + "'");
            }
            return px::Value::Integer(field.type, number);
        case FieldType::kNumber:
        case FieldType::kMoney:
            return px::Value::Double(field.type, static_cast<double>(number));
        case FieldType::kBcd:
            return px::Value::Bcd(std::to_string(number));
        case FieldType::kAlpha:
            return px::Value::Text(std::to_string(number));
        default:
            RaiseTypeError(field, "Integer");
    }
}

px::Value ValueFromFloat(const px::FieldInfo& field, double number) {
    // Must come first, as the range tests, llround and the moment arithmetic below count on a
    // finite number.
    if (!std::isfinite(number)) RaiseTypeError(field, "Float (not finite)");
    if (IsMomentType(field.type)) return ValueFromDateTime(field, number);
    switch (field.type) {
        case FieldType::kNumber:
        case FieldType::kMoney:
            return px::Value::Double(field.type, number);
        case FieldType::kShort:
        case FieldType::kLong:
        case FieldType::kAutoInc:
            // Only guards llround; the field's own range is checked by ValueFromInteger. 40000.0
            // passes here and is then refused for a Short field.
            if (!(std::fabs(number) < 2147483648.0)) RaiseTypeError(field, "Float (out of range)");
            return ValueFromInteger(field, std::llround(number));
        case FieldType::kBcd:
            if (!(std::fabs(number) < 1e32)) RaiseTypeError(field, "Float (out of range)");
            // Rounds to the field's decimals: 1.239 with two decimals becomes "1.24".
            return px::Value::Bcd(FixedText(number, field.decimals));
        case FieldType::kAlpha:
            return px::Value::Text(FormatFloat(number));
        default:
            RaiseTypeError(field, "Float");
    }
}

px::Value ValueFromBoolean(const px::FieldInfo& field, bool flag) {
    if (field.type == FieldType::kLogical) return px::Value::Bool(flag);
    if (field.type == FieldType::kAlpha) return px::Value::Text(flag ? "True" : "False");
    RaiseTypeError(field, "Boolean");
}

px::Value ValueFromDateTime(const px::FieldInfo& field, TDateTime moment) {
    if (!std::isfinite(moment)) RaiseTypeError(field, "DateTime (not finite)");
    // Floor, not truncation, keeps the time of day positive before 1899-12-30: -0.75 splits into
    // day -1 and 0.25 of a day, which is 21600000 ms.
    const double days = std::floor(moment);
    // Rounding removes the small error a double leaves in the fraction, so a whole millisecond
    // does not drop to the one before.
    const double ms = std::round((moment - days) * kMsPerDay);
    switch (field.type) {
        case FieldType::kDate:
            // A Date keeps just the day and the Time case below keeps just the milliseconds; the
            // other part is dropped without an error.
            return px::Value::Date(static_cast<int32_t>(days + kDaysBeforeDateTimeZero));
        case FieldType::kTime:
            return px::Value::Time(static_cast<int32_t>(ms));
        case FieldType::kTimestamp:
            return px::Value::Timestamp((days + kDaysBeforeDateTimeZero) * kMsPerDay + ms);
        case FieldType::kNumber:
            return px::Value::Double(field.type, moment);
        default:
            RaiseTypeError(field, "DateTime");
    }
}

px::Value ValueFromBlob(const px::FieldInfo& field, std::string bytes) {
    if (!px::IsBlobType(field.type)) RaiseTypeError(field, "Blob");
    // An empty blob is stored as null, so the two cannot be told apart afterwards.
    if (bytes.empty()) return px::Value::Null(field.type);
    // The length has to be taken before the bytes are moved away in the next step.
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    // The lambda shares ownership of the buffer, so the bytes live as long as any copy of it, and
    // each read returns a fresh string.
    return px::Value::Blob(field.type, length, 0, [shared] { return *shared; });
}

px::Value ConvertValue(const px::FieldInfo& field, const px::Value& value) {
    switch (value.kind()) {
        case Kind::kNull:
            return px::Value::Null(field.type);
        case Kind::kBlob:
            if (px::IsBlobType(field.type)) {
                // CallEngine covers only the read from the source; errors of the conversion itself
                // are raised outside it.
                return ValueFromBlob(field, CallEngine([&] { return value.blob_bytes(); }));
            }
            // A blob going to another kind of field is treated as text, so a memo holding "42"
            // becomes 42 in a Long field.
            return ValueFromString(field, CallEngine([&] { return value.blob_bytes(); }));
        case Kind::kInteger:
            return ValueFromInteger(field, value.integer());
        case Kind::kDouble:
            return ValueFromFloat(field, value.number());
        case Kind::kBool:
            return ValueFromBoolean(field, value.boolean());
        case Kind::kDate:
        case Kind::kTime:
        case Kind::kTimestamp:
            // Returning the same type unchanged avoids a detour through TDateTime arithmetic.
            // Otherwise a Date put into a Timestamp gets midnight, and a Time lands on 1899-12-30.
            if (value.type() == field.type) return value;
            return ValueFromDateTime(field, DateTimeOfValue(value));
        case Kind::kText:
            if (field.type == FieldType::kAlpha) return value;
            return ValueFromString(field, value.text());
        case Kind::kBytes:
        case Kind::kBcd:
            // Keeps BCD digits and raw bytes exact when the types match; otherwise the text form
            // is parsed for the target.
            if (value.type() == field.type) return value;
            return field.type == FieldType::kAlpha ? px::Value::Text(value.text())
                                                   : ValueFromString(field, value.text());
    }
    return px::Value::Null(field.type);
}
