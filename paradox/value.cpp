#include "paradox/value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "paradox/blob_layout.h"
#include "paradox/blob_prefix.h"
#include "paradox/bytes.h"
#include "paradox/calendar.h"
#include "paradox/codepage.h"
#include "paradox/sha256.h"

namespace diduriza::px {
namespace {

char* PutDouble(double v, char* out) {
    return out + FormatCanonicalDouble(v, out);
}

char* PutInteger(int64_t v, char* out) {
    return std::to_chars(out, out + 24, v).ptr;
}

// The digit pairs 00..99, so that a date or a time is written two digits a step.
constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// n (0..99) as two digits at p.
char* PutPair(int64_t n, char* p) {
    std::memcpy(p, kPairs.data() + 2 * n, 2);
    return p + 2;
}

bool DayInRange(int64_t days) { return days >= 1 && days <= kLastDay; }
bool TimeInRange(int64_t ms) { return ms >= 0 && ms < kMsPerDay; }

// Whole days from a timestamp's ms, when they are days of the calendar.
std::optional<int64_t> TimestampMs(double v) {
    constexpr double kLimit = 4e14;  // beyond year 9999
    if (!std::isfinite(v) || v < static_cast<double>(kMsPerDay) || v >= kLimit) return std::nullopt;
    const auto ms = std::llround(v);
    if (ms / kMsPerDay > kLastDay) return std::nullopt;
    return ms;
}

char* PutDate(int64_t days, char* p) {
    if (!DayInRange(days)) {
        *p++ = '#';
        return PutInteger(days, p);
    }
    const CivilDate d = DateFromDays(days);
    p = PutPair(d.year / 100, p);
    p = PutPair(d.year % 100, p);
    *p++ = '-';
    p = PutPair(d.month, p);
    *p++ = '-';
    return PutPair(d.day, p);
}

// ms is within a day.
char* PutTimeOfDay(int64_t ms, char* p) {
    p = PutPair(ms / 3'600'000, p);
    *p++ = ':';
    p = PutPair(ms / 60'000 % 60, p);
    *p++ = ':';
    p = PutPair(ms / 1000 % 60, p);
    *p++ = '.';
    *p++ = static_cast<char>('0' + ms % 1000 / 100);
    return PutPair(ms % 100, p);
}

char* PutTimestamp(double v, char* p) {
    if (const std::optional<int64_t> ms = TimestampMs(v)) {
        p = PutDate(*ms / kMsPerDay, p);
        *p++ = ' ';
        return PutTimeOfDay(*ms % kMsPerDay, p);
    }
    *p++ = '#';
    return PutDouble(v, p);
}

void AppendInteger(int64_t v, std::string* out) {
    char buf[24];
    out->append(buf, static_cast<size_t>(PutInteger(v, buf) - buf));
}

}  // namespace

namespace {

// Whole cents (money, most amounts) as their decimal text, found without
// the general search: v is k / 100 for a k that the double nearest k / 100
// is v. Below 1e12 a double's spacing is far below 0.01, so no text of
// fewer digits reads back as v: k's digits are the shortest, and plain
// decimals are the form there. Returns 0 where v is no such value.
size_t FormatCents(double v, char* out) {
    if (!(std::fabs(v) < 1e12) || v == 0) return 0;
    const double scaled = v * 100.0;
    const auto k = static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (static_cast<double>(k) / 100.0 != v) return 0;
    char* p = out;
    if (k < 0) *p++ = '-';
    const uint64_t cents = static_cast<uint64_t>(k < 0 ? -k : k);
    p = std::to_chars(p, out + kCanonicalDoubleChars, cents / 100).ptr;
    if (const uint64_t fraction = cents % 100; fraction != 0) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) *p++ = static_cast<char>('0' + fraction % 10);
    }
    return static_cast<size_t>(p - out);
}

}  // namespace

size_t FormatCanonicalDouble(double v, char* out) {
    if (const size_t n = FormatCents(v, out); n != 0) return n;
    const auto put = [out](std::string_view s) {
        std::memcpy(out, s.data(), s.size());
        return s.size();
    };
    if (std::isnan(v)) return put("nan");
    if (std::isinf(v)) return put(v < 0 ? "-inf" : "inf");
    // The digits in exponent form: "d[.ddd]e±XX[X]".
    char sci[kCanonicalDoubleChars];
    char* const sci_limit = sci + sizeof sci;
    const char* sci_end = nullptr;
    // A power of two lies nearer its lower neighbour: the shortest digits
    // may then round-trip where the same count correctly rounded does not,
    // and the form takes the first correctly rounded count that reads back.
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    const bool normal = (bits >> 52 & 0x7FF) != 0;
    if (v != 0 && (normal ? mantissa == 0 : (mantissa & (mantissa - 1)) == 0)) {
        for (int prec = 0; prec < 17 && sci_end == nullptr; ++prec) {
            const auto r = std::to_chars(sci, sci_limit, v, std::chars_format::scientific, prec);
            double back = 0;
            std::from_chars(sci, r.ptr, back);
            if (back == v) sci_end = r.ptr;
        }
        if (sci_end == nullptr)
            sci_end = std::to_chars(sci, sci_limit, v, std::chars_format::scientific, 16).ptr;
    } else {
        sci_end = std::to_chars(sci, sci_limit, v, std::chars_format::scientific).ptr;
    }
    const char* p = sci;
    size_t n = 0;
    if (*p == '-') out[n++] = *p++;
    // The exponent's digits end the text, its 'e' is 4 or 5 characters from the end.
    const char* const e = sci_end[-4] == 'e' ? sci_end - 4 : sci_end - 5;
    int exponent = 0;
    for (const char* x = e + 2; x < sci_end; ++x) exponent = exponent * 10 + (*x - '0');
    if (e[1] == '-') exponent = -exponent;
    char digits[20];
    digits[0] = *p;
    size_t count = 1;
    for (const char* x = p + 2; x < e; ++x) digits[count++] = *x;
    while (count > 1 && digits[count - 1] == '0') --count;
    // Plain decimals for exponents in [-4, 16), the exponent form beyond.
    if (exponent < -4 || exponent >= 16) {
        out[n++] = digits[0];
        if (count > 1) {
            out[n++] = '.';
            std::memcpy(out + n, digits + 1, count - 1);
            n += count - 1;
        }
        const auto tail = static_cast<size_t>(sci_end - e);
        std::memcpy(out + n, e, tail);
        return n + tail;
    }
    if (exponent < 0) {
        out[n++] = '0';
        out[n++] = '.';
        for (int i = -1; i > exponent; --i) out[n++] = '0';
        std::memcpy(out + n, digits, count);
        return n + count;
    }
    const auto whole = static_cast<size_t>(exponent) + 1;
    for (size_t i = 0; i < whole; ++i) out[n++] = i < count ? digits[i] : '0';
    if (count > whole) {
        out[n++] = '.';
        std::memcpy(out + n, digits + whole, count - whole);
        n += count - whole;
    }
    return n;
}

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

bool IsCalendarMoment(const Value& v) {
    return IsCalendarMoment(v.kind(), v.integer(), v.number());
}

bool IsCalendarMoment(Value::Kind kind, int64_t integer, double number) {
    switch (kind) {
        case Value::Kind::kDate:
            return DayInRange(integer);
        case Value::Kind::kTime:
            return TimeInRange(integer);
        case Value::Kind::kTimestamp:
            return TimestampMs(number).has_value();
        default:
            return true;
    }
}

std::string Value::memo_stored_text() const {
    const std::string bytes = blob_bytes();
    return std::string(MemoText(type_, bytes));
}

std::string Value::memo_text() const {
    return CodePageToUtf8(memo_stored_text(), code_page_);
}

std::string Value::CanonicalText() const {
    std::string out;
    AppendCanonicalText(&out);
    return out;
}

char* PutCanonicalScalar(Value::Kind kind, int64_t integer, double number, char* p) {
    using Kind = Value::Kind;
    const auto put = [p](std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        return p + s.size();
    };
    switch (kind) {
        case Kind::kInteger:
            return PutInteger(integer, p);
        case Kind::kDouble:
            return PutDouble(number, p);
        case Kind::kBool:
            if (integer == 0 || integer == 1) return put(integer == 0 ? "false" : "true");
            *p = '#';
            return PutInteger(integer, p + 1);
        case Kind::kDate:
            return PutDate(integer, p);
        case Kind::kTime:
            if (TimeInRange(integer)) return PutTimeOfDay(integer, p);
            *p = '#';
            return PutInteger(integer, p + 1);
        case Kind::kTimestamp:
            return PutTimestamp(number, p);
        default:
            return put("\\N");
    }
}

void AppendCanonicalScalar(Value::Kind kind, int64_t integer, double number, std::string* out) {
    char buf[kCanonicalScalarChars];
    out->append(buf, static_cast<size_t>(PutCanonicalScalar(kind, integer, number, buf) - buf));
}

void Value::AppendCanonicalText(std::string* out) const {
    switch (kind_) {
        case Kind::kText:
            AppendCanonicalStoredText(raw_, code_page_, out);
            return;
        case Kind::kBytes:
            AppendHex(text_, out);
            return;
        case Kind::kBcd:
            out->append(text_);
            return;
        case Kind::kBlob: {
            const std::string bytes = CanonicalBlobBytes(type_, blob_bytes());
            AppendInteger(static_cast<int64_t>(bytes.size()), out);
            out->push_back(':');
            out->append(Sha256Hex(bytes));
            return;
        }
        default:
            AppendCanonicalScalar(kind_, integer_, number_, out);
    }
}

void AppendHex(std::string_view bytes, std::string* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned char c : bytes) {
        out->push_back(kDigits[c >> 4]);
        out->push_back(kDigits[c & 0xF]);
    }
}

namespace {

// Whether a byte of the text needs the escaped form: a control, DEL, a
// byte >= 0x80 or a backslash. Eight bytes a step.
bool NeedsEscape(std::string_view raw) {
    constexpr uint64_t kOnes = kEveryByte1, kHigh = kEveryByteHigh;
    size_t i = 0;
    for (; i + 8 <= raw.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, raw.data() + i, 8);
        // Below 0x20 where the byte less 0x20 borrows; DEL and the
        // backslash where the word XOR their bytes holds a zero.
        const uint64_t special = (w & kHigh) | ((w - 0x20 * kOnes) & ~w & kHigh) |
                                 ZeroBytes(w ^ (0x7F * kOnes)) | ZeroBytes(w ^ ('\\' * kOnes));
        if (special != 0) return true;
    }
    for (; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c < 0x20 || c >= 0x7F || c == '\\') return true;
    }
    return false;
}

}  // namespace

char* PutCanonicalStoredText(std::string_view raw, char* out) {
    if (NeedsEscape(raw)) return nullptr;
    CopyShortBytes(out, raw.data(), raw.size());
    return out + raw.size();
}

void AppendCanonicalStoredText(std::string_view raw, int code_page, std::string* out) {
    if (NeedsEscape(raw)) {
        out->append(EscapeCanonicalText(raw, code_page));
        return;
    }
    out->append(raw);
}

}  // namespace diduriza::px
