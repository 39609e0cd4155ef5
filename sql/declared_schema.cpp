/*
 * Builds the CREATE TABLE text that describes a Paradox table to SQLite. DeclaredSchema takes its
 * names from ColumnNames, its types from SqlType, and quotes each name with QuoteIdentifier.
 * Names, types and key fields are matched by position, so ColumnNames must give exactly one name
 * for each field, in field order.
 */
#include "sql/declared_schema.h"

#include <algorithm>
#include <cctype>

namespace diduriza::sql {

std::string_view SqlType(px::FieldType type) {
    using px::FieldType;
    // The types here must agree with what ResultField returns for the same field, or a column
    // would declare one type and deliver another.
    switch (type) {
        case FieldType::kShort:
        case FieldType::kLong:
        case FieldType::kAutoInc:
        case FieldType::kLogical:
            return "INTEGER";
        case FieldType::kNumber:
        case FieldType::kMoney:
        case FieldType::kBcd:
            return "REAL";
        case FieldType::kAlpha:
        case FieldType::kMemo:
        case FieldType::kDate:
        case FieldType::kTime:
        case FieldType::kTimestamp:
            return "TEXT";
        case FieldType::kBytes:
        case FieldType::kBlob:
        case FieldType::kFmtMemo:
        case FieldType::kOle:
        case FieldType::kGraphic:
            return "BLOB";
    }
    return "BLOB";
}

std::string QuoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        // A quote is written twice: the name a"b comes out as "a""b".
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

namespace {

std::string Folded(std::string_view name) {
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::vector<std::string> ColumnNames(const px::TableInfo& info) {
    std::vector<std::string> names;
    std::vector<std::string> taken;
    for (size_t i = 0; i < info.fields.size(); ++i) {
        const std::string base =
            info.fields[i].name.empty() ? "field_" + std::to_string(i + 1) : info.fields[i].name;
        std::string name = base;
        // Each try starts again from base, so suffixes do not pile up, and a suffixed name is
        // itself checked against those taken. Fields "A", "A_2" and "a" give A, A_2 and a_3; an
        // empty third field would give field_3.
        for (int n = 2; std::find(taken.begin(), taken.end(), Folded(name)) != taken.end(); ++n)
            name = base + "_" + std::to_string(n);
        taken.push_back(Folded(name));
        names.push_back(name);
    }
    return names;
}

std::string DeclaredSchema(const px::TableInfo& info, const px::IndexInfo* primary) {
    const std::vector<std::string> names = ColumnNames(info);
    std::string sql = "CREATE TABLE x(";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += QuoteIdentifier(names[i]);
        sql += ' ';
        sql += SqlType(info.fields[i].type);
    }
    // An empty key must leave the clause out, since PRIMARY KEY() is a syntax error. With one key
    // field the result looks like CREATE TABLE x("Id" INTEGER, "Name" TEXT, PRIMARY KEY("Id")).
    if (primary != nullptr && !primary->fields.empty()) {
        sql += ", PRIMARY KEY(";
        for (size_t k = 0; k < primary->fields.size(); ++k) {
            if (k > 0) sql += ", ";
            sql += QuoteIdentifier(names[static_cast<size_t>(primary->fields[k])]);
        }
        sql += ')';
    }
    sql += ')';
    return sql;
}

}  // namespace diduriza::sql
