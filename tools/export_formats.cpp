#include "tools/export_formats.h"

#include <cmath>

#include "paradox/field_type.h"
#include "system/path.h"
#include "tools/text_forms.h"

namespace diduriza::tool {
namespace {

using Kind = px::Value::Kind;

// Memos and formatted memos are text; graphic, OLE and binary blobs and
// Bytes fields stay bytes.
bool IsMemo(const px::Value& v) {
    return v.kind() == Kind::kBlob && px::IsTextBlobType(v.type());
}

bool IsBinary(const px::Value& v) {
    return v.kind() == Kind::kBytes || (v.kind() == Kind::kBlob && !IsMemo(v));
}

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
            return std::isfinite(v.number()) ? v.CanonicalText() : std::string();
        case Kind::kBool:
            return v.logical_value() == 0 ? "false" : v.logical_value() == 1 ? "true" : "";
        default:
            return std::string();
    }
}

std::string Hex(const std::string& bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        text += kDigits[static_cast<unsigned char>(c) >> 4];
        text += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return text;
}

std::string SqlLiteral(const px::Value& v) {
    if (v.is_null()) return "NULL";
    if (IsBinary(v)) return "X'" + Hex(BinaryBytes(v)) + "'";
    if (const std::string scalar = JsonScalar(v); !scalar.empty()) {
        if (v.kind() == Kind::kBool) return v.boolean() ? "TRUE" : "FALSE";
        return scalar;
    }
    if (v.kind() == Kind::kBcd) return v.text();
    std::string quoted = "'";
    for (const char c : PlainText(v)) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

class DelimitedWriter : public RowWriter {
  public:
    DelimitedWriter(std::ostream* out, char separator) : out_(out), separator_(separator) {}

    void Begin(const px::TableInfo& info) override {
        for (size_t i = 0; i < info.fields.size(); ++i) {
            *out_ << (i > 0 ? std::string(1, separator_) : "") << Cell(info.fields[i].name);
        }
        *out_ << "\n";
    }
    void Row(const std::vector<px::Value>& values) override {
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) *out_ << separator_;
            if (!values[i].is_null()) *out_ << Cell(PlainText(values[i]));
        }
        *out_ << "\n";
    }
    bool End() override { return static_cast<bool>(out_->flush()); }

  private:
    // CSV: quoted when it holds a separator, quote or line break. TSV: tab,
    // line breaks and backslash escaped, so that each row stays one line.
    std::string Cell(const std::string& text) const {
        if (separator_ == '\t') {
            std::string cell;
            for (const char c : text) {
                if (c == '\t') cell += "\\t";
                else if (c == '\n') cell += "\\n";
                else if (c == '\r') cell += "\\r";
                else if (c == '\\') cell += "\\\\";
                else cell += c;
            }
            return cell;
        }
        if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
        std::string cell = "\"";
        for (const char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
        return cell + "\"";
    }

    std::ostream* out_;
    char separator_;
};

class JsonWriter : public RowWriter {
  public:
    explicit JsonWriter(std::ostream* out) : out_(out) {}

    void Begin(const px::TableInfo& info) override {
        for (const px::FieldInfo& field : info.fields) names_.push_back(JsonString(field.name));
        *out_ << "[";
    }
    void Row(const std::vector<px::Value>& values) override {
        *out_ << (rows_++ > 0 ? ",\n" : "\n") << "{";
        for (size_t i = 0; i < values.size(); ++i) {
            *out_ << (i > 0 ? "," : "") << names_[i] << ":";
            const px::Value& v = values[i];
            const std::string scalar = JsonScalar(v);
            if (v.is_null()) *out_ << "null";
            else if (!scalar.empty()) *out_ << scalar;
            else *out_ << JsonString(PlainText(v));
        }
        *out_ << "}";
    }
    bool End() override {
        *out_ << "\n]\n";
        return static_cast<bool>(out_->flush());
    }

  private:
    std::ostream* out_;
    std::vector<std::string> names_;
    uint64_t rows_ = 0;
};

class SqlWriter : public RowWriter {
  public:
    explicit SqlWriter(std::ostream* out) : out_(out) {}

    void Begin(const px::TableInfo& info) override {
        *out_ << CreateTableStatement(info) << ";\n";
        insert_ = "INSERT INTO " + QuoteIdentifier(SqlTableName(info)) + " VALUES (";
    }
    void Row(const std::vector<px::Value>& values) override {
        *out_ << insert_;
        for (size_t i = 0; i < values.size(); ++i) *out_ << (i > 0 ? ", " : "") << SqlLiteral(values[i]);
        *out_ << ");\n";
    }
    bool End() override { return static_cast<bool>(out_->flush()); }

  private:
    std::ostream* out_;
    std::string insert_;
};

}  // namespace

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
