#include "component/saved_rows.h"

#include <cstdlib>
#include <exception>

#include "component/table_location.h"
#include "paradox/sha256.h"
#include "paradox/value.h"
#include "toolkit/field.h"
#include "toolkit/table.h"

namespace diduriza::component {

namespace {

// Runs each_row with the open table on each of its rows in turn; false when
// the table cannot be opened or read through.
template <typename EachRow>
bool ForEachRow(const std::string& directory, const std::string& base, const EachRow& each_row) {
    TTable table(nullptr);
    table.SetDatabaseName(directory);
    table.SetTableName(base + ".DB");
    try {
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) each_row(table);
        table.Close();
        return true;
    } catch (const std::exception&) {
        // EDBEngineError of the table, or a blob the engine cannot read.
        return false;
    }
}

// Every field's value in one text, each kind and value told apart; then
// 128 bits of its SHA-256.
std::array<uint64_t, 2> Fingerprint(const TTable& table) {
    std::string text;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField& field = table.Fields(i);
        if (field.IsNull()) {
            text += "\x01";
        } else {
            const px::Value value = field.Value();
            text += static_cast<char>('A' + static_cast<int>(value.kind()));
            value.AppendCanonicalText(&text);
        }
        text += '\0';
    }
    const std::string hex = px::Sha256Hex(text);
    return {std::strtoull(hex.substr(0, 16).c_str(), nullptr, 16),
            std::strtoull(hex.substr(16, 16).c_str(), nullptr, 16)};
}

}  // namespace

int64_t TableRows(const std::string& directory, const std::string& base) {
    if (FindTableFiles(directory, base).empty()) return 0;
    TTable table(nullptr);
    table.SetDatabaseName(directory);
    table.SetTableName(base + ".DB");
    try {
        table.Open();
        const int64_t rows = table.RecordCount();
        table.Close();
        return rows;
    } catch (const std::exception&) {
        return -1;
    }
}

std::string FreeFamilyBase(const std::string& directory, const std::string& base) {
    for (int n = 1;; ++n) {
        std::string candidate = base + std::to_string(n);
        if (FindTableFiles(directory, candidate).empty()) return candidate;
    }
}

bool RowFingerprints::AddTable(const std::string& directory, const std::string& base) {
    return ForEachRow(directory, base,
                      [this](const TTable& table) { rows_.insert(Fingerprint(table)); });
}

int64_t RowFingerprints::Missing(const std::string& directory, const std::string& base) const {
    int64_t missing = 0;
    const bool read = ForEachRow(directory, base, [&](const TTable& table) {
        if (rows_.count(Fingerprint(table)) == 0) ++missing;
    });
    return read ? missing : -1;
}

}  // namespace diduriza::component
