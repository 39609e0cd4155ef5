// Helpers of the editing tests: a keyed table with a memo, an
// auto-increment field, maintained and non-maintained secondary indexes and
// small blocks (so that a few hundred rows split and free many blocks); a
// model row and the rows a table holds, read back in a chosen order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "paradox/bytes.h"
#include "paradox/chain.h"
#include "paradox/edit/table_editor.h"
#include "paradox/family_file.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "paradox/table_impl.h"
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
    *os << "{" << r.id << ", " << r.name << ", " << r.amount << ", notes " << r.notes.size()
        << " bytes, #" << r.serial << "}";
}

// Id (key), Name, Amount, Notes (memo with a 10-byte leader), Serial (auto-increment).
// With `stale_index`, also a non-maintained index on Amount (.X03).
inline px::TableDescription PeopleDescription(const std::string& password = "",
                                              bool stale_index = false) {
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
    d.indexes = {{"", {"Name"}}, {"ByNameAmount", {"Name", "Amount"}, true, false, false, true}};
    if (stale_index) d.indexes.push_back({"", {"Amount"}, false});
    return d;
}

inline std::string CreatePeople(const std::string& dir, const std::string& password = "",
                                bool stale_index = false) {
    px::CreateTable(dir, "PEOPLE", PeopleDescription(password, stale_index));
    return dir + "/PEOPLE.DB";
}

// A row for id whose memo is blank, short, a block or several, by turns.
inline ModelRow PersonWithVariedNotes(int32_t id) {
    ModelRow r;
    r.id = id;
    r.name = std::string(1, static_cast<char>('A' + id % 5)) + "Q";
    r.amount = id * 1.5;
    static constexpr size_t kNotes[] = {0, 7, 900, 5000};
    r.notes = std::string(kNotes[id % 4], static_cast<char>('a' + id % 26));
    return r;
}

inline px::TableEditor::Row RowOf(const ModelRow& r) {
    using px::FieldType;
    using px::Value;
    return {Value::Integer(FieldType::kLong, r.id), Value::Text(r.name, "", 0),
            Value::Double(FieldType::kNumber, r.amount),
            r.notes.empty() ? Value::Null(FieldType::kMemo) : Value::Text(r.notes, "", 0),
            r.serial == 0 ? Value::Null(FieldType::kAutoInc)
                          : Value::Integer(FieldType::kAutoInc, r.serial)};
}

inline px::TableEditor::Row KeyOf(int32_t id) {
    return {px::Value::Integer(px::FieldType::kLong, id)};
}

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

// The block hint of every entry of every maintained secondary index names
// the .DB block that holds the entry's record. Returns what is wrong.
inline std::string WrongHints(const std::string& db, const px::OpenOptions& options = {}) {
    auto table = px::Table::Open(db, options);
    const px::Table::Impl* t = px::ImplOf(*table);
    const px::FileHeader& h = t->db->header();
    const auto key_bytes = static_cast<size_t>(h.KeyBytes());
    std::map<std::string, uint32_t> block_of;
    for (const px::ChainBlock& b : t->chain.blocks()) {
        const std::string bytes = t->db->ReadBlock(b.number);
        for (size_t s = 0; s < b.records; ++s)
            block_of[bytes.substr(6 + s * h.record_size, key_bytes)] = b.number;
    }
    std::string out;
    for (const px::IndexInfo& index : table->Indexes()) {
        if (index.primary || !index.maintained) continue;
        auto x = px::FamilyFile::Open(t->env, index.x_file, px::FileKind::kSecondaryData,
                                      px::DBIERR_NOSUCHINDEX);
        x->SetKey(x->header().Key());
        px::Findings findings;
        const px::Chain chain = px::WalkChain(*x, &findings);
        const size_t rs = x->header().record_size;
        const auto pk_at = static_cast<size_t>(x->header().fields[index.fields.size()].offset);
        for (const px::ChainBlock& b : chain.blocks()) {
            const std::string bytes = x->ReadBlock(b.number);
            for (size_t s = 0; s < b.records; ++s) {
                const std::string rec = bytes.substr(6 + s * rs, rs);
                const auto hint =
                    static_cast<uint32_t>(px::DecodeDataInteger(rec.substr(rs - 2, 2)));
                const auto it = block_of.find(rec.substr(pk_at, key_bytes));
                if (it == block_of.end() || it->second != hint) {
                    out += index.x_file + " block " + std::to_string(b.number) + " entry " +
                           std::to_string(s) + ": hint " + std::to_string(hint) + "\n";
                }
            }
        }
    }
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
