// One field value as the read API hands it out. Blobs are read from the .MB
// only when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/field_type.h"

namespace diduriza::px {

// The canonical text of a double (the dump form: the shortest digits that
// read back as the same double, in plain decimals when the decimal exponent
// is in [-4, 16), else as d.ddde±XX: 900, 0.0001, 1e+16, 1e-05) into
// out, which has room for kCanonicalDoubleChars; returns its length.
inline constexpr size_t kCanonicalDoubleChars = 32;
size_t FormatCanonicalDouble(double v, char* out);
// Lowercase hex of the bytes (the dump form of Bytes values).
void AppendHex(std::string_view bytes, std::string* out);
// The dump form of stored text (EscapeCanonicalText), plain ASCII copied as it is.
void AppendCanonicalStoredText(std::string_view raw, int code_page, std::string* out);
// The same written at out (room for raw.size()) where raw needs no escape,
// returning its end; nullptr where it does.
char* PutCanonicalStoredText(std::string_view raw, char* out);

// Reads a blob's bytes on demand; throws EngineError when the .MB is damaged.
using BlobLoader = std::function<std::string()>;

class Value {
  public:
    enum class Kind {
        kNull,
        kInteger,    // S I +
        kDouble,     // N $
        kBool,       // L
        kText,       // A (UTF-8, raw code-page bytes kept too)
        kBytes,      // Y
        kDate,       // D: days, 1 = 0001-01-01
        kTime,       // T: ms since midnight
        kTimestamp,  // @: ms, day 1 = 0001-01-01 00:00 -> 86 400 000
        kBcd,        // #: decimal text
        kBlob,       // M B F O G
    };

    Value() = default;  // null of no particular type
    static Value Null(FieldType type);
    static Value Integer(FieldType type, int64_t v);
    static Value Double(FieldType type, double v);
    static Value Bool(bool v);
    // The stored logical byte as a number: 0 false, 1 true, anything else odd.
    static Value Logical(int stored);
    static Value Text(std::string utf8, std::string raw, int code_page);
    // Text made by a caller (a key to search for); its canonical text shows
    // bytes >= 0x80 as \xHH.
    static Value Text(std::string utf8);
    static Value Bytes(std::string bytes);
    static Value Date(int32_t days);
    static Value Time(int32_t ms);
    static Value Timestamp(double ms);
    static Value Bcd(std::string decimal_text);
    static Value Blob(FieldType type, uint32_t length, int code_page, BlobLoader loader);

    Kind kind() const { return kind_; }
    FieldType type() const { return type_; }
    bool is_null() const { return kind_ == Kind::kNull; }

    int64_t integer() const { return integer_; }  // kInteger, kDate, kTime
    double number() const { return number_; }     // kDouble, kTimestamp
    bool boolean() const { return integer_ != 0; }
    int logical_value() const { return static_cast<int>(integer_); }
    // kText: UTF-8; kBcd: the decimal text; kBytes: the raw bytes.
    const std::string& text() const { return text_; }
    // kText: the bytes as stored (up to the first 0), in the table's code page.
    const std::string& raw() const { return raw_; }
    int32_t days() const { return static_cast<int32_t>(integer_); }
    int32_t ms() const { return static_cast<int32_t>(integer_); }

    // kBlob: total length in bytes, and the bytes (read now; throws EngineError).
    uint32_t blob_length() const { return static_cast<uint32_t>(integer_); }
    std::string blob_bytes() const;
    // kBlob of a memo or formatted memo: the text it holds (a formatted
    // memo's without its formatting), as stored in the table's code page and
    // in UTF-8. Read now; throws EngineError.
    std::string memo_stored_text() const;
    std::string memo_text() const;

    // The canonical text of the dump form: \N for null, dates as YYYY-MM-DD,
    // shortest round-trip doubles, blobs as <length>:<sha256>, text escaped.
    std::string CanonicalText() const;
    // The same, appended to out.
    void AppendCanonicalText(std::string* out) const;

  private:
    static Value Make(Kind kind, FieldType type);

    Kind kind_ = Kind::kNull;
    FieldType type_ = FieldType::kAlpha;
    int64_t integer_ = 0;
    double number_ = 0;
    int code_page_ = 0;
    std::string text_;
    std::string raw_;
    std::shared_ptr<const BlobLoader> loader_;
};

// False for a date, time or timestamp whose stored number names no day or
// time of the calendar (years 1 to 9999; the canonical text writes it as
// #<number>); true for every other value.
bool IsCalendarMoment(const Value& v);
// The same from a value's parts, as the row views hand them out.
bool IsCalendarMoment(Value::Kind kind, int64_t integer, double number);

// Value::AppendCanonicalText of a value that holds neither text nor bytes
// (null, integer, double, logical, date, time, timestamp), from its parts:
// the row views write the dump form without building a Value.
void AppendCanonicalScalar(Value::Kind kind, int64_t integer, double number, std::string* out);
// The same text written at out, which has room for kCanonicalScalarChars;
// returns its end.
inline constexpr size_t kCanonicalScalarChars = kCanonicalDoubleChars + 2;
char* PutCanonicalScalar(Value::Kind kind, int64_t integer, double number, char* out);

}  // namespace diduriza::px
