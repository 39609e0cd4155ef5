/*
 * Turns rows into CSV, TSV or JSON text and holds the value conversions the writers share. Begin
 * writes what precedes the rows, Row appends one record to a buffer in TextRows that goes to the
 * stream in large pieces, and End sends what is left and reports the stream's state. The calls
 * must therefore come in that order, and without End the last piece is never written. A writer
 * that wants built values instead of raw fields is served by RowWriter's own Row.
 */
#include "tools/export_formats.h"

#include <cmath>

#include "paradox/field_type.h"
#include "tools/field_text.h"
#include "tools/text_forms.h"

namespace diduriza::tool {
namespace {

using Kind = px::Value::Kind;

// Memos and formatted memos are text; graphic, OLE and binary blobs and
// Bytes fields stay bytes.
bool IsMemo(const px::Value& v) {
    return v.kind() == Kind::kBlob && px::IsTextBlobType(v.type());
}

// A writer of text: rows are gathered and written in large pieces, not one
// stream write a value.
class TextRows : public RowWriter {
  public:
    // The size is checked only after a whole row, so the buffer runs past kChunk by part of a row.
    // The spare quarter (1,310,720 bytes reserved for a 1,048,576 byte piece) takes that up
    // without a reallocation.
    explicit TextRows(std::ostream* out) : out_(out) { text_.reserve(kChunk + kChunk / 4); }

  protected:
    // What the row appended goes out once a piece is full.
    void RowDone() {
        if (text_.size() >= kChunk) Flush();
    }
    // A stream's failure state stays set, so a write that failed in an earlier Flush also makes
    // this false.
    bool Finish() {
        Flush();
        return static_cast<bool>(out_->flush());
    }
    std::string text_;

  private:
    static constexpr size_t kChunk = size_t{1} << 20;
    void Flush() {
        out_->write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }
    // Not owned: the stream must outlive the writer.
    std::ostream* out_;
};

// CSV and TSV differ in the separator and in how a cell is escaped, and the separator alone
// selects both: a tab means the TSV form, anything else the CSV form.
class DelimitedWriter : public TextRows {
  public:
    DelimitedWriter(std::ostream* out, char separator) : TextRows(out), separator_(separator) {}

    void Begin(const px::TableInfo& info) override {
        for (size_t i = 0; i < info.fields.size(); ++i) {
            if (i > 0) text_.push_back(separator_);
            if (separator_ == '\t') {
                AppendTabbedText(info.fields[i].name, &text_);
            } else {
                AppendCsvCell(info.fields[i].name, &text_);
            }
        }
        text_.push_back('\n');
    }
    void Row(const px::RowView& row, const std::vector<bool>& as_null) override {
        for (int i = 0; i < row.size(); ++i) {
            if (i > 0) text_.push_back(separator_);
            const px::FieldView field = row.Field(i);
            // The separator is already out, so a null leaves an empty cell and the columns stay
            // aligned: 1, null, 3 gives 1,,3.
            if (field.is_null() || as_null[static_cast<size_t>(i)]) continue;
            if (separator_ == '\t') {
                AppendTsvField(field, &text_);
            } else {
                AppendCsvField(field, &text_);
            }
        }
        text_.push_back('\n');
        RowDone();
    }
    bool End() override { return Finish(); }

  private:
    char separator_;
};

class JsonWriter : public TextRows {
  public:
    explicit JsonWriter(std::ostream* out) : TextRows(out) {}

    void Begin(const px::TableInfo& info) override {
        // Quoted and escaped once here, since every row repeats the names.
        for (const px::FieldInfo& field : info.fields) names_.push_back(JsonString(field.name));
        text_.push_back('[');
    }
    void Row(const px::RowView& row, const std::vector<bool>& as_null) override {
        // The comma goes before each row but the first, because a row cannot know whether it is
        // the last. A table without rows gives "[", a line break and "]".
        text_.append(rows_++ > 0 ? ",\n{" : "\n{");
        for (int i = 0; i < row.size(); ++i) {
            if (i > 0) text_.push_back(',');
            text_.append(names_[static_cast<size_t>(i)]);
            text_.push_back(':');
            const px::FieldView field = row.Field(i);
            if (field.is_null() || as_null[static_cast<size_t>(i)]) {
                text_.append("null");
            } else if (!AppendJsonScalar(field, &text_)) {
                // AppendJsonScalar appends nothing when it returns false, so the quoted form can
                // follow the colon directly.
                AppendJsonText(field, &text_);
            }
        }
        text_.push_back('}');
        RowDone();
    }
    bool End() override {
        text_.append("\n]\n");
        return Finish();
    }

  private:
    std::vector<std::string> names_;
    uint64_t rows_ = 0;
};

}  // namespace

bool IsBinary(const px::Value& v) {
    return v.kind() == Kind::kBytes || (v.kind() == Kind::kBlob && !IsMemo(v));
}

// Meant for values IsBinary accepts: whatever is not kBytes is read as a blob.
std::string BinaryBytes(const px::Value& v) {
    return v.kind() == Kind::kBytes ? v.text() : v.blob_bytes();
}

// A value as plain text: UTF-8 for text and memos, base64 for bytes and
// other blobs, the canonical form for the rest.
std::string PlainText(const px::Value& v) {
    if (v.kind() == Kind::kText) return v.text();
    if (IsMemo(v)) return v.memo_text();
    if (IsBinary(v)) return Base64(BinaryBytes(v));
    return v.CanonicalText();
}

// A value JSON holds as a number or a boolean, in that form; "" otherwise.
std::string JsonScalar(const px::Value& v) {
    switch (v.kind()) {
        case Kind::kInteger:
            return std::to_string(v.integer());
        case Kind::kDouble:
            // JSON has no form for infinity or NaN.
            return std::isfinite(v.number()) ? v.CanonicalText() : std::string();
        case Kind::kBool:
            // A stored logical other than 0 and 1 is neither true nor false, so it gives "".
            return v.logical_value() == 0 ? "false" : v.logical_value() == 1 ? "true" : "";
        default:
            return std::string();
    }
}

void RowWriter::Row(const px::RowView& row, const std::vector<bool>& as_null) {
    values_.resize(static_cast<size_t>(row.size()));
    for (int i = 0; i < row.size(); ++i) {
        const px::FieldView field = row.Field(i);
        // The null keeps the field's type, so a writer still learns what the column holds.
        values_[static_cast<size_t>(i)] =
            as_null[static_cast<size_t>(i)] ? px::Value::Null(field.type()) : field.ToValue();
    }
    // Picks the overload for values, which a derived writer overrides.
    Row(values_);
}

void RowWriter::Row(const std::vector<px::Value>&) {}

// Constructors must write nothing to out: RunExport builds a writer just to test the format name,
// then drops it.
std::unique_ptr<RowWriter> TextWriter(const std::string& format, std::ostream* out,
                                      const SqlOptions& sql) {
    if (format == "csv") return std::make_unique<DelimitedWriter>(out, ',');
    if (format == "tsv") return std::make_unique<DelimitedWriter>(out, '\t');
    if (format == "json") return std::make_unique<JsonWriter>(out);
    if (format == "sql") return SqlScriptWriter(out, sql);
    return nullptr;
}

}  // namespace diduriza::tool
