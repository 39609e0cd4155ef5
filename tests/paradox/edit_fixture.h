// Helpers of the editing tests: a keyed table with a memo, an
// auto-increment field, maintained and non-maintained secondary indexes and
// small blocks (so that a few hundred rows split and free many blocks); a
// model row and the rows a table holds, read back in a chosen order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "paradox/edit/table_editor.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"

namespace diduriza::testing::editing {

struct ModelRow {
    int32_t id = 0;
    std::string name;
    double amount = 0;
    std::string notes;   // "" = blank memo
    int32_t serial = 0;  // 0 = let the table hand one out

    auto Tie() const { return std::tie(id, name, amount, notes, serial); }
    bool operator==(const ModelRow& o) const { return Tie() == o.Tie(); }
};

inline void PrintTo(const ModelRow& r, std::ostream* os) {
    *os << "{" << r.id << ", " << r.name << ", " << r.amount << ", notes " << r.notes.size() << " bytes, #"
        << r.serial << "}";
}

// Id (key), Name, Amount, Notes (memo with a 10-byte leader), Serial (auto-increment).
// With `stale_index`, also a non-maintained index on Amount (.X03).
inline px::TableDescription PeopleDescription(const std::string& password = "", bool stale_index = false) {
    using px::FieldType;
    px::TableDescription d;
    d.fields = {{"Id", FieldType::kLong},
                {"Name", FieldType::kAlpha, 8},
                {"Amount", FieldType::kNumber},
                {"Notes", FieldType::kMemo, 20},
                {"Serial", FieldType::kAutoInc}};
    d.key_fields = 1;
    d.block_size = 1024;
    d.password = password;
    d.indexes = {{"", {"Name"}},
                 {"ByNameAmount", {"Name", "Amount"}, true, false, false, true}};
    if (stale_index) d.indexes.push_back({"", {"Amount"}, false});
    return d;
}

inline std::string CreatePeople(const std::string& dir, const std::string& password = "",
                                bool stale_index = false) {
    px::CreateTable(dir, "PEOPLE", PeopleDescription(password, stale_index));
    return dir + "/PEOPLE.DB";
}

inline px::TableEditor::Row RowOf(const ModelRow& r) {
    using px::FieldType;
    using px::Value;
    return {Value::Integer(FieldType::kLong, r.id), Value::Text(r.name, "", 0), Value::Double(FieldType::kNumber, r.amount),
            r.notes.empty() ? Value::Null(FieldType::kMemo) : Value::Text(r.notes, "", 0),
            r.serial == 0 ? Value::Null(FieldType::kAutoInc) : Value::Integer(FieldType::kAutoInc, r.serial)};
}

inline px::TableEditor::Row KeyOf(int32_t id) { return {px::Value::Integer(px::FieldType::kLong, id)}; }

// The table's rows in the order of `index` ("" = primary).
inline std::vector<ModelRow> ReadRows(const std::string& db, const std::string& index = "",
                                      const px::OpenOptions& options = {}) {
    auto table = px::Table::Open(db, options);
    table->SelectIndex(index);
    std::vector<ModelRow> rows;
    auto c = table->OpenCursor();
    for (bool ok = c->First(); ok; ok = c->Next()) {
        ModelRow r;
        r.id = static_cast<int32_t>(c->Field(0).integer());
        r.name = c->Field(1).text();
        r.amount = c->Field(2).number();
        const px::Value notes = c->Field(3);
        if (!notes.is_null()) r.notes = notes.blob_bytes();
        r.serial = static_cast<int32_t>(c->Field(4).integer());
        rows.push_back(std::move(r));
    }
    return rows;
}

inline std::string ProblemsOf(const std::string& db, const px::OpenOptions& options = {}) {
    const px::IntegrityReport report = px::CheckIntegrity(db, options);
    std::string out;
    for (const px::Problem& p : report.problems) out += p.ToString() + "\n";
    return out;
}

// Whether the open refuses the table (as damaged) instead of reading it.
inline bool OpenRefused(const std::string& db, const px::OpenOptions& options = {}) {
    try {
        (void)px::Table::Open(db, options);
        return false;
    } catch (const px::EngineError&) {
        return true;
    }
}

}  // namespace diduriza::testing::editing
