#include "tools/export_formats.h"

#include "paradox/field_type.h"
#include "system/path.h"
#include "tools/field_text.h"
#include "tools/text_forms.h"

namespace diduriza::tool {
namespace {

// A writer of text: rows are gathered and written in large pieces, not one
// stream write a value.
class TextRows : public RowWriter {
  public:
    explicit TextRows(std::ostream* out) : out_(out) { text_.reserve(kChunk + kChunk / 4); }

  protected:
    // What the row appended goes out once a piece is full.
    void RowDone() {
        if (text_.size() >= kChunk) Flush();
    }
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
    std::ostream* out_;
};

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
        for (const px::FieldInfo& field : info.fields) names_.push_back(JsonString(field.name));
        text_.push_back('[');
    }
    void Row(const px::RowView& row, const std::vector<bool>& as_null) override {
        text_.append(rows_++ > 0 ? ",\n{" : "\n{");
        for (int i = 0; i < row.size(); ++i) {
            if (i > 0) text_.push_back(',');
            text_.append(names_[static_cast<size_t>(i)]);
            text_.push_back(':');
            const px::FieldView field = row.Field(i);
            if (field.is_null() || as_null[static_cast<size_t>(i)]) {
                text_.append("null");
            } else if (!AppendJsonScalar(field, &text_)) {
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

class SqlWriter : public TextRows {
  public:
    explicit SqlWriter(std::ostream* out) : TextRows(out) {}

    void Begin(const px::TableInfo& info) override {
        text_.append(CreateTableStatement(info)).append(";\n");
        insert_ = "INSERT INTO " + QuoteIdentifier(SqlTableName(info)) + " VALUES (";
    }
    void Row(const px::RowView& row, const std::vector<bool>& as_null) override {
        text_.append(insert_);
        for (int i = 0; i < row.size(); ++i) {
            if (i > 0) text_.append(", ");
            if (as_null[static_cast<size_t>(i)]) {
                text_.append("NULL");
            } else {
                AppendSqlLiteral(row.Field(i), &text_);
            }
        }
        text_.append(");\n");
        RowDone();
    }
    bool End() override { return Finish(); }

  private:
    std::string insert_;
};

}  // namespace

void RowWriter::Row(const px::RowView& row, const std::vector<bool>& as_null) {
    values_.resize(static_cast<size_t>(row.size()));
    for (int i = 0; i < row.size(); ++i) {
        const px::FieldView field = row.Field(i);
        values_[static_cast<size_t>(i)] =
            as_null[static_cast<size_t>(i)] ? px::Value::Null(field.type()) : field.ToValue();
    }
    Row(values_);
}

void RowWriter::Row(const std::vector<px::Value>&) {}

std::string SqlType(const px::FieldInfo& field) {
    using px::FieldType;
    switch (field.type) {
        case FieldType::kAlpha:
            return "VARCHAR(" + std::to_string(field.bytes) + ")";
        case FieldType::kDate:
            return "DATE";
        case FieldType::kShort:
            return "SMALLINT";
        case FieldType::kLong:
        case FieldType::kAutoInc:
            return "INTEGER";
        case FieldType::kMoney:
        case FieldType::kNumber:
            return "DOUBLE PRECISION";
        case FieldType::kLogical:
            return "BOOLEAN";
        case FieldType::kTime:
            return "TIME";
        case FieldType::kTimestamp:
            return "TIMESTAMP";
        case FieldType::kBcd:
            return "DECIMAL(32," + std::to_string(field.decimals) + ")";
        case FieldType::kMemo:
        case FieldType::kFmtMemo:
            return "TEXT";
        case FieldType::kBlob:
        case FieldType::kOle:
        case FieldType::kGraphic:
        case FieldType::kBytes:
            return "BLOB";
    }
    return "BLOB";
}

std::string QuoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string SqlTableName(const px::TableInfo& info) {
    std::string directory, name;
    sys::SplitPath(info.path, &directory, &name);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string CreateTableStatement(const px::TableInfo& info) {
    std::string sql = "CREATE TABLE " + QuoteIdentifier(SqlTableName(info)) + " (";
    for (size_t i = 0; i < info.fields.size(); ++i) {
        sql += (i > 0 ? ", " : "") + QuoteIdentifier(info.fields[i].name) + " " +
               SqlType(info.fields[i]);
    }
    if (info.keyed && info.key_field_count > 0) {
        sql += ", PRIMARY KEY (";
        for (int i = 0; i < info.key_field_count && i < static_cast<int>(info.fields.size()); ++i) {
            sql += (i > 0 ? ", " : "") + QuoteIdentifier(info.fields[static_cast<size_t>(i)].name);
        }
        sql += ")";
    }
    return sql + ")";
}

std::unique_ptr<RowWriter> TextWriter(const std::string& format, std::ostream* out) {
    if (format == "csv") return std::make_unique<DelimitedWriter>(out, ',');
    if (format == "tsv") return std::make_unique<DelimitedWriter>(out, '\t');
    if (format == "json") return std::make_unique<JsonWriter>(out);
    if (format == "sql") return std::make_unique<SqlWriter>(out);
    return nullptr;
}

}  // namespace diduriza::tool
