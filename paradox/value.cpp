#include "paradox/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "paradox/blob_prefix.h"
#include "paradox/calendar.h"
#include "paradox/codepage.h"
#include "paradox/sha256.h"

namespace diduriza::px {
namespace {

// Joins the pieces of a canonical text. (Concatenating a literal with a
// temporary string trips g++ 12's -Wrestrict at -O3.)
std::string Join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
}

std::string FormatDouble(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[40];
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (std::strtod(buf, nullptr) == v) return buf;
    }
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string FormatDate(int64_t days) {
    if (days < 1 || days > kLastDay) return Join({"#", std::to_string(days)});
    const CivilDate d = DateFromDays(days);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year), d.month, d.day);
    return buf;
}

std::string FormatTimeOfDay(int64_t ms) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld",
                  static_cast<long long>(ms / 3'600'000), static_cast<long long>(ms / 60'000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return buf;
}

std::string FormatTimestamp(double v) {
    constexpr double kLimit = 4e14;  // beyond year 9999
    if (std::isfinite(v) && v >= static_cast<double>(kMsPerDay) && v < kLimit) {
        const auto ms = std::llround(v);
        const int64_t days = ms / kMsPerDay;
        if (days <= kLastDay) return Join({FormatDate(days), " ", FormatTimeOfDay(ms % kMsPerDay)});
    }
    return Join({"#", FormatDouble(v)});
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

}  // namespace

Value Value::Make(Kind kind, FieldType type) {
    Value v;
    v.kind_ = kind;
    v.type_ = type;
    return v;
}

Value Value::Null(FieldType type) {
    return Make(Kind::kNull, type);
}

Value Value::Integer(FieldType type, int64_t i) {
    Value v = Make(Kind::kInteger, type);
    v.integer_ = i;
    return v;
}

Value Value::Double(FieldType type, double d) {
    Value v = Make(Kind::kDouble, type);
    v.number_ = d;
    return v;
}

Value Value::Bool(bool b) {
    return Logical(b ? 1 : 0);
}

Value Value::Logical(int stored) {
    Value v = Make(Kind::kBool, FieldType::kLogical);
    v.integer_ = stored;
    return v;
}

Value Value::Text(std::string utf8, std::string raw, int code_page) {
    Value v = Make(Kind::kText, FieldType::kAlpha);
    v.text_ = std::move(utf8);
    v.raw_ = std::move(raw);
    v.code_page_ = code_page;
    return v;
}

Value Value::Text(std::string utf8) {
    std::string raw = utf8;
    return Text(std::move(utf8), std::move(raw), 0);
}

Value Value::Bytes(std::string bytes) {
    Value v = Make(Kind::kBytes, FieldType::kBytes);
    v.text_ = std::move(bytes);
    return v;
}

Value Value::Date(int32_t days) {
    Value v = Make(Kind::kDate, FieldType::kDate);
    v.integer_ = days;
    return v;
}

Value Value::Time(int32_t ms) {
    Value v = Make(Kind::kTime, FieldType::kTime);
    v.integer_ = ms;
    return v;
}

Value Value::Timestamp(double ms) {
    Value v = Make(Kind::kTimestamp, FieldType::kTimestamp);
    v.number_ = ms;
    return v;
}

Value Value::Bcd(std::string decimal_text) {
    Value v = Make(Kind::kBcd, FieldType::kBcd);
    v.text_ = std::move(decimal_text);
    return v;
}

Value Value::Blob(FieldType type, uint32_t length, int code_page, BlobLoader loader) {
    Value v = Make(Kind::kBlob, type);
    v.integer_ = length;
    v.code_page_ = code_page;
    v.loader_ = std::make_shared<const BlobLoader>(std::move(loader));
    return v;
}

std::string Value::blob_bytes() const {
    if (kind_ != Kind::kBlob || !loader_ || !*loader_) return {};
    return (*loader_)();
}

std::string Value::CanonicalText() const {
    switch (kind_) {
        case Kind::kNull:
            return "\\N";
        case Kind::kInteger:
            return std::to_string(integer_);
        case Kind::kDouble:
            return FormatDouble(number_);
        case Kind::kBool:
            if (integer_ == 0) return "false";
            if (integer_ == 1) return "true";
            return Join({"#", std::to_string(integer_)});
        case Kind::kText:
            return EscapeCanonicalText(raw_, code_page_);
        case Kind::kBytes:
            return Hex(text_);
        case Kind::kDate:
            return FormatDate(integer_);
        case Kind::kTime:
            if (integer_ >= 0 && integer_ < kMsPerDay) return FormatTimeOfDay(integer_);
            return Join({"#", std::to_string(integer_)});
        case Kind::kTimestamp:
            return FormatTimestamp(number_);
        case Kind::kBcd:
            return text_;
        case Kind::kBlob: {
            const std::string bytes = CanonicalBlobBytes(type_, blob_bytes());
            return Join({std::to_string(bytes.size()), ":", Sha256Hex(bytes)});
        }
    }
    return "\\N";
}

}  // namespace diduriza::px
