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

// How a field tells blank from a value, fixed by its type and width: a scan
// tests a field with one well-predicted jump, the all-zero test of the usual
// widths as one load.
enum class BlankTest : uint8_t {
    kZero1,
    kZero2,
    kZero4,
    kZero8,
    kAllZero,
    kFirstByte,
    kBcdHead,
    kBlobReference
};

// What a scan needs of one field: where it lies, how its blank is told and
// the kind its values decode to.
struct FieldPlan {
    const FieldDesc* desc = nullptr;
    uint32_t offset = 0;
    uint32_t bytes = 0;
    BlankTest blank = BlankTest::kAllZero;
    Value::Kind kind = Value::Kind::kInteger;
    // Where the blank test is one load of the record: the 8 bytes at
    // word_at, shifted right by word_shift bits and masked, are 0 when blank.
    bool word = false;
    uint8_t word_shift = 0;
    uint32_t word_at = 0;
    uint64_t word_mask = 0;
};

// The plan of a field (types no table uses read as integers).
FieldPlan PlanField(const FieldDesc& field);

inline bool IsBlank(BlankTest test, std::string_view b) {
    switch (test) {
        case BlankTest::kZero1:
            return b[0] == '\0';
        case BlankTest::kZero2: {
            uint16_t w;
            std::memcpy(&w, b.data(), 2);
            return w == 0;
        }
        case BlankTest::kZero4: {
            uint32_t w;
            std::memcpy(&w, b.data(), 4);
            return w == 0;
        }
        case BlankTest::kZero8: {
            uint64_t w;
            std::memcpy(&w, b.data(), 8);
            return w == 0;
        }
        case BlankTest::kAllZero:
            return AllZero(b);
        case BlankTest::kFirstByte:
            return b.empty() || b[0] == '\0';
        case BlankTest::kBcdHead:
            // Every written BCD value has bit 6 of its head set; without it
            // the value is blank (some writers leave the decimals there).
            return (GetU8(b, 0) & record_format::kBcdWritten) == 0;
        case BlankTest::kBlobReference:
            return ParseBlobRef(b, FieldType::kMemo).blank();
    }
    return false;
}

// The bytes of an Alpha field before its first NUL, and whether they are all
// plain ASCII (the text then is its own UTF-8): one pass, a word at a time.
inline std::string_view StoredAlphaText(std::string_view bytes, bool* ascii) {
    constexpr uint64_t kOnes = kEveryByte1, kHigh = kEveryByteHigh;
    const char* const p = bytes.data();
    const size_t n = bytes.size();
    uint64_t high = 0;
    size_t i = 0;
    // The word at i whose first `seen` bytes were looked at already (they
    // count as neither NUL nor high); true at the first NUL.
    const auto step = [&](size_t at_i, size_t seen, std::string_view* text) {
        uint64_t w;
        std::memcpy(&w, p + at_i, 8);
        const uint64_t old = seen == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * seen);
        w = (w & ~old) | (kOnes & old);
        const uint64_t zero = ZeroBytes(w);  // lowest set bit: the first NUL
        if (zero == 0) {
            high |= w;
            return false;
        }
        const auto at = static_cast<size_t>(__builtin_ctzll(zero)) / 8;
        const uint64_t before = at == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * at);
        *ascii = ((high | (w & before)) & kHigh) == 0;
        *text = {p, at_i + at};
        return true;
    };
    std::string_view text;
    for (; i + 8 <= n; i += 8) {
        if (step(i, 0, &text)) return text;
    }
    if (i < n) {
        // The tail as the last word of the field, overlapping the one before.
        if (n >= 8) {
            if (step(n - 8, 8 - (n - i), &text)) return text;
        } else {
            for (; i < n && p[i] != '\0'; ++i) high |= static_cast<uint8_t>(p[i]);
            *ascii = (high & kHigh) == 0;
            return {p, i};
        }
    }
    *ascii = (high & kHigh) == 0;
    return bytes;
}

class FieldView {
  public:
    // text_buffer: where text() converts text that is not plain ASCII.
    FieldView(const FieldDesc& field, std::string_view bytes, const DecodeContext& context,
              std::string* text_buffer)
        : FieldView(PlanField(field), bytes, context, text_buffer) {}
    FieldView(const FieldPlan& plan, std::string_view bytes, const DecodeContext& context,
              std::string* text_buffer)
        : FieldView(plan, bytes, IsBlank(plan.blank, bytes), context, text_buffer) {}
    FieldView(const FieldPlan& plan, std::string_view bytes, bool blank,
              const DecodeContext& context, std::string* text_buffer)
        : field_(plan.desc),
          bytes_(bytes),
          context_(&context),
          text_buffer_(text_buffer),
          kind_(blank ? Value::Kind::kNull : plan.kind) {}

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
        return kind_ == Value::Kind::kText ? StoredAlphaText(bytes_, &ascii) : std::string_view();
    }
    // kText: UTF-8; kBytes: the bytes.
    std::string_view text() const {
        if (kind_ == Value::Kind::kText) {
            bool ascii;
            const std::string_view stored = StoredAlphaText(bytes_, &ascii);
            return ascii ? stored : Converted(stored, context_->text_code_page, text_buffer_);
        }
        return kind_ == Value::Kind::kBytes ? bytes_ : std::string_view();
    }

    // The value as the Value-returning API hands it out.
    Value ToValue() const;
    // Value::CanonicalText of the field, appended to out.
    void AppendCanonicalText(std::string* out) const;
    // The same text written at out where it is a scalar's (at most
    // kCanonicalScalarChars) or stored text that needs no escape (at most the
    // field's bytes), returning its end; nullptr for every other field.
    char* PutCanonicalText(char* out) const;

  private:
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

// The plans of a table's fields, made once for a cursor's rows.
class RowLayout {
  public:
    // record_size: the bytes of every record the rows will have.
    RowLayout(const std::vector<FieldDesc>& fields, size_t record_size);
    int size() const { return static_cast<int>(plans_.size()); }
    const FieldPlan* plans() const { return plans_.data(); }
    // What the fields and the blank tests' loads reach: no record may be shorter.
    size_t end() const { return end_; }

  private:
    std::vector<FieldPlan> plans_;
    size_t end_ = 0;
};

class RowView {
  public:
    // text_buffers: one for each field (at least layout.size()).
    RowView(const RowLayout& layout, std::string_view record, const DecodeContext& context,
            std::string* text_buffers)
        : plans_(layout.plans()),
          size_(layout.size()),
          record_(record),
          context_(&context),
          text_buffers_(text_buffers) {
        if (layout.end() > record.size()) RecordTooShort();
    }

    int size() const { return size_; }
    std::string_view bytes() const { return record_; }
    // Field i (0-based, in range). The fields lie within the record (the
    // constructor checks their end once), so no field is bounds-checked again.
    FieldView Field(int i) const {
        const FieldPlan& p = plans_[i];
        const std::string_view bytes(record_.data() + p.offset, p.bytes);
        bool blank;
        if (p.word) {
            uint64_t w;
            std::memcpy(&w, record_.data() + p.word_at, 8);
            blank = ((w >> p.word_shift) & p.word_mask) == 0;
        } else {
            blank = IsBlank(p.blank, bytes);
        }
        return FieldView(p, bytes, blank, *context_, text_buffers_ + i);
    }

  private:
    [[noreturn]] static void RecordTooShort();
    const FieldPlan* plans_;
    int size_;
    std::string_view record_;
    const DecodeContext* context_;
    std::string* text_buffers_;
};

}  // namespace diduriza::px
