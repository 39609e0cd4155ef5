// One record's fields as views over the bytes of the block that holds it,
// for scans that must not build a value per field: numbers are decoded in
// place, Alpha text is handed out as the stored bytes where they are plain
// ASCII (converted into a buffer the row keeps otherwise), blobs are read
// only when asked for. Views live as long as the record's bytes and the row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/field_codec.h"
#include "paradox/header.h"
#include "paradox/value.h"

namespace diduriza::px {

class FieldView {
  public:
    FieldView(const FieldDesc& field, std::string_view bytes, const DecodeContext& context,
              std::string* text_buffer);

    FieldType type() const { return field_->type; }
    // What the field decodes to (the kind of its Value); kNull when blank.
    Value::Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Value::Kind::kNull; }
    // The field's bytes in the record.
    std::string_view bytes() const { return bytes_; }

    // kInteger, kDate (days), kTime (ms), kBool (the stored byte less 0x80).
    int64_t integer() const;
    // kDouble, kTimestamp.
    double number() const;
    // kText: the stored bytes up to the first NUL, in the table's code page.
    std::string_view raw() const { return bytes_.substr(0, text_size_); }
    // kText: UTF-8; kBytes: the bytes.
    std::string_view text() const;

    // The value as the Value-returning API hands it out.
    Value ToValue() const;
    // Value::CanonicalText of the field, appended to out.
    void AppendCanonicalText(std::string* out) const;

  private:
    const FieldDesc* field_;
    std::string_view bytes_;
    const DecodeContext* context_;
    std::string* text_buffer_;
    Value::Kind kind_;
    size_t text_size_ = 0;
};

class RowView {
  public:
    RowView(const std::vector<FieldDesc>& fields, std::string_view record,
            const DecodeContext& context, std::vector<std::string>* text_buffers);

    int size() const { return static_cast<int>(fields_->size()); }
    std::string_view bytes() const { return record_; }
    // Field i (0-based, in range).
    FieldView Field(int i) const;

  private:
    const std::vector<FieldDesc>* fields_;
    std::string_view record_;
    const DecodeContext* context_;
    std::vector<std::string>* text_buffers_;
};

// The kind of Value a field's bytes decode to.
Value::Kind KindOfField(const FieldDesc& field, std::string_view bytes);

}  // namespace diduriza::px
