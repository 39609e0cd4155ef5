// One record's fields as views over the bytes of the block that holds it,
// for scans that must not build a value per field: numbers are decoded in
// place, Alpha text is handed out as the stored bytes where they are plain
// ASCII (converted into a buffer the row keeps otherwise), blobs are read
// only when asked for. Views live as long as the record's bytes and the row.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/blob_file.h"
#include "paradox/bytes.h"
#include "paradox/field_codec.h"
#include "paradox/format/record_format.h"
#include "paradox/header.h"
#include "paradox/value.h"

namespace diduriza::px {

// How a field of a type tells blank from a value, and the kind its values
// decode to: a table by type, so that a scan tests a field with a few
// well-predicted branches instead of a jump through every type.
enum class BlankTest : uint8_t { kAllZero, kFirstByte, kBcdHead, kBlobReference };
struct FieldClass {
    BlankTest blank = BlankTest::kAllZero;
    Value::Kind kind = Value::Kind::kInteger;  // types no table uses read as integers
};
inline constexpr std::array<FieldClass, 256> kFieldClasses = [] {
    using K = Value::Kind;
    std::array<FieldClass, 256> classes{};
    const auto set = [&](FieldType t, BlankTest blank, K kind) {
        classes[static_cast<uint8_t>(t)] = {blank, kind};
    };
    set(FieldType::kAlpha, BlankTest::kFirstByte, K::kText);
    set(FieldType::kBytes, BlankTest::kAllZero, K::kBytes);
    // Every written BCD value has bit 6 of its head set; without it the
    // value is blank (some writers leave the decimals there).
    set(FieldType::kBcd, BlankTest::kBcdHead, K::kBcd);
    set(FieldType::kLogical, BlankTest::kFirstByte, K::kBool);
    set(FieldType::kDate, BlankTest::kAllZero, K::kDate);
    set(FieldType::kTime, BlankTest::kAllZero, K::kTime);
    set(FieldType::kTimestamp, BlankTest::kAllZero, K::kTimestamp);
    set(FieldType::kMoney, BlankTest::kAllZero, K::kDouble);
    set(FieldType::kNumber, BlankTest::kAllZero, K::kDouble);
    for (FieldType t : {FieldType::kMemo, FieldType::kBlob, FieldType::kFmtMemo, FieldType::kOle,
                        FieldType::kGraphic})
        set(t, BlankTest::kBlobReference, K::kBlob);
    return classes;
}();

// The kind of Value a field's bytes decode to.
inline Value::Kind KindOfField(const FieldDesc& field, std::string_view b) {
    const FieldClass c = kFieldClasses[static_cast<uint8_t>(field.type)];
    bool blank;
    if (c.blank == BlankTest::kAllZero) {
        blank = AllZero(b);
    } else if (c.blank == BlankTest::kFirstByte) {
        blank = b.empty() || b[0] == '\0';
    } else if (c.blank == BlankTest::kBcdHead) {
        blank = (GetU8(b, 0) & record_format::kBcdWritten) == 0;
    } else {
        blank = ParseBlobRef(b).blank();
    }
    return blank ? Value::Kind::kNull : c.kind;
}

class FieldView {
  public:
    // text_buffer: where text() converts text that is not plain ASCII.
    FieldView(const FieldDesc& field, std::string_view bytes, const DecodeContext& context,
              std::string* text_buffer)
        : field_(&field),
          bytes_(bytes),
          context_(&context),
          text_buffer_(text_buffer),
          kind_(KindOfField(field, bytes)) {}

    FieldType type() const { return field_->type; }
    // What the field decodes to (the kind of its Value); kNull when blank.
    Value::Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Value::Kind::kNull; }
    // The field's bytes in the record.
    std::string_view bytes() const { return bytes_; }

    // kInteger, kDate (days), kTime (ms), kBool (the stored byte less 0x80).
    int64_t integer() const {
        if (kind_ == Value::Kind::kBool)
            return static_cast<int8_t>(GetU8(bytes_, 0) ^ record_format::kLogicalFalse);
        return DecodeDataInteger(bytes_);
    }
    // kDouble, kTimestamp.
    double number() const { return DecodeDataDouble(bytes_); }
    // kText: the stored bytes up to the first NUL, in the table's code page.
    std::string_view raw() const {
        bool ascii;
        return kind_ == Value::Kind::kText ? StoredText(&ascii) : std::string_view();
    }
    // kText: UTF-8; kBytes: the bytes.
    std::string_view text() const {
        if (kind_ == Value::Kind::kBytes) return bytes_;
        if (kind_ != Value::Kind::kText) return {};
        bool ascii;
        const std::string_view stored = StoredText(&ascii);
        return ascii ? stored : Converted(stored, context_->text_code_page, text_buffer_);
    }

    // The value as the Value-returning API hands it out.
    Value ToValue() const;
    // Value::CanonicalText of the field, appended to out.
    void AppendCanonicalText(std::string* out) const;

  private:
    // The bytes before the first NUL, and whether they are all plain ASCII
    // (the text then is its own UTF-8): one pass, a word at a time.
    std::string_view StoredText(bool* ascii) const {
        constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
        const char* const p = bytes_.data();
        const size_t n = bytes_.size();
        uint64_t high = 0;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            const uint64_t zero = (w - kOnes) & ~w & kHigh;  // lowest set bit: the first NUL
            if (zero != 0) {
                const auto at = static_cast<size_t>(__builtin_ctzll(zero)) / 8;
                const uint64_t before = at == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * at);
                *ascii = ((high | (w & before)) & kHigh) == 0;
                return {p, i + at};
            }
            high |= w;
        }
        for (; i < n && p[i] != '\0'; ++i) high |= static_cast<uint8_t>(p[i]);
        *ascii = (high & kHigh) == 0;
        return {p, i};
    }
    // Text that is not plain ASCII, converted into the row's buffer (static,
    // so that the view itself need not leave the registers of a scan).
    static std::string_view Converted(std::string_view stored, int code_page,
                                      std::string* buffer);

    const FieldDesc* field_;
    std::string_view bytes_;
    const DecodeContext* context_;
    std::string* text_buffer_;
    Value::Kind kind_;
};

class RowView {
  public:
    RowView(const std::vector<FieldDesc>& fields, std::string_view record,
            const DecodeContext& context, std::vector<std::string>* text_buffers);

    int size() const { return static_cast<int>(fields_->size()); }
    std::string_view bytes() const { return record_; }
    // Field i (0-based, in range). The fields lie within the record (the
    // constructor checks their end once), so no field is bounds-checked again.
    FieldView Field(int i) const {
        const FieldDesc& f = (*fields_)[static_cast<size_t>(i)];
        return FieldView(f,
                         std::string_view(record_.data() + f.offset, static_cast<size_t>(f.bytes)),
                         *context_, &(*text_buffers_)[static_cast<size_t>(i)]);
    }

  private:
    const std::vector<FieldDesc>* fields_;
    std::string_view record_;
    const DecodeContext* context_;
    std::vector<std::string>* text_buffers_;
};

}  // namespace diduriza::px
