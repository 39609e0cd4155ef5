// Tables for the batch-merge tests: a destination of a chosen shape (keyed
// or not, blobs, secondary indexes, a password, an autoincrement field) with
// even keys, and source rows whose keys repeat and overlap the destination's.
#pragma once

#include <string>
#include <vector>

#include "paradox/edit/row_move.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"
#include "tests/paradox/write_fixture.h"

namespace diduriza::testing::merging {

using Row = std::vector<px::Value>;

inline constexpr char kPassword[] = "Merge7";

struct Shape {
    bool keyed = true;
    bool blobs = false;
    bool indexes = false;
    bool encrypted = false;
    bool autoinc = false;
    bool unique = false;  // a field of values no two rows share, and a unique index on it
};

inline px::TableDescription Describe(const Shape& shape) {
    using px::FieldType;
    px::TableDescription d;
    d.fields = {
        {"Id", FieldType::kLong}, {"Name", FieldType::kAlpha, 16}, {"Count", FieldType::kShort}};
    if (shape.blobs) {
        d.fields.push_back({"Notes", FieldType::kMemo, 12});
        d.fields.push_back({"Pic", FieldType::kBlob, 10});
    }
    if (shape.autoinc) d.fields.push_back({"Seq", FieldType::kAutoInc});
    if (shape.unique) d.fields.push_back({"Code", FieldType::kAlpha, 8});
    d.key_fields = shape.keyed ? 1 : 0;
    if (shape.keyed && shape.indexes) {
        d.indexes = {{"", {"Name"}}, {"ByCountName", {"Count", "Name"}, true, false, false, true}};
    }
    if (shape.unique)
        d.indexes.push_back({"ByCode", {"Code"}, true, false, /*unique=*/true, false});
    if (shape.encrypted) d.password = kPassword;
    return d;
}

inline px::OpenOptions OpenFor(const Shape& shape, sys::Env* env = nullptr) {
    px::OpenOptions options;
    options.env = env;
    if (shape.encrypted) options.passwords = {kPassword};
    return options;
}

// A row of key `key` whose other values come from `variant`.
inline Row RowFor(const px::TableDescription& d, int key, int variant, bool blank_autoinc = false) {
    using px::FieldType;
    using px::Value;
    Row row;
    for (const px::FieldSpec& f : d.fields) {
        if (f.name == "Id") {
            row.push_back(Value::Integer(FieldType::kLong, key));
        } else if (f.name == "Name") {
            row.push_back(Value::Text("N" + std::to_string(variant % 53)));
        } else if (f.name == "Count") {
            row.push_back(Value::Integer(FieldType::kShort, variant % 101));
        } else if (f.name == "Code") {
            row.push_back(Value::Text("C" + std::to_string(variant)));
        } else if (f.type == FieldType::kAutoInc) {
            row.push_back(blank_autoinc ? Value::Null(f.type)
                                        : Value::Integer(f.type, 1000 + variant));
        } else {
            row.push_back(writing::MakeValue(f, variant, false));
        }
    }
    return row;
}

// dir/DEST with `rows` rows of keys 0, 2, 4, ... (values from 5000 + key).
inline std::string CreateDestination(const std::string& dir, const Shape& shape, int rows) {
    const px::TableDescription d = Describe(shape);
    std::vector<Row> all;
    for (int i = 0; i < rows; ++i) all.push_back(RowFor(d, 2 * i, 5000 + 2 * i));
    size_t next = 0;
    px::WriteTable(dir, "DEST", d, [&](Row* row) {
        if (next == all.size()) return false;
        *row = all[next++];
        return true;
    });
    return dir + "/DEST.DB";
}

// count rows whose keys run through 0 .. key_range - 1 in a scattered order,
// each key about count / key_range times (so some repeat, half of them are
// the destination's).
inline std::vector<Row> SourceRows(const Shape& shape, int count, int key_range,
                                   bool blank_autoinc = false) {
    const px::TableDescription d = Describe(shape);
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(RowFor(d, (i * 37) % key_range, i, blank_autoinc));
    return rows;
}

inline px::RowSource From(const std::vector<Row>& rows) {
    auto next = std::make_shared<size_t>(0);
    return [&rows, next](Row* row) {
        if (*next == rows.size()) return false;
        *row = rows[(*next)++];
        return true;
    };
}

}  // namespace diduriza::testing::merging
