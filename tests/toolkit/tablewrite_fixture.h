// Small tables for the write-side tests: a keyed Id/Name table made through
// TTable, rows read back as canonical text, sample families copied aside.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "paradox/family/table_family.h"
#include "toolkit/table.h"
#include "tests/support/temp_dir.h"

namespace diduriza::testing {

// Every record of an open table in its current order, fields TAB-separated.
inline std::vector<std::string> RowsOf(TTable& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int i = 0; i < table.FieldCount(); ++i) {
            if (i > 0) row += '\t';
            row += table.Fields(i).Value().CanonicalText();
        }
        rows.push_back(row);
    }
    return rows;
}

// Points table at folder/name and creates it: Id (long integer, the key,
// unless keyed is false) and Name (Alpha 20).
inline void CreatePeople(TTable& table, const std::string& folder, const std::string& name,
                         bool keyed = true) {
    table.SetTableName(folder + "/" + name);
    table.FieldDefs().Clear();
    table.FieldDefs().Add("Id", ftInteger);
    table.FieldDefs().Add("Name", ftString, 20);
    table.IndexDefs().Clear();
    if (keyed) table.IndexDefs().Add("", "Id", {ixPrimary});
    table.CreateTable();
}

inline void AppendPeople(TTable& table, const std::vector<std::pair<int, std::string>>& people) {
    for (const auto& [id, name] : people) {
        table.Append();
        table.FieldByName("Id").SetAsInteger(id);
        table.FieldByName("Name").SetAsString(name);
        table.Post();
    }
}

// Copies the family of a sample table into folder, under its own name, by
// the file system: the engine's copy would lock the sample folder, and the
// samples stay as they are.
inline void CopySample(const std::string& sample_dir, const std::string& base,
                       const std::string& folder) {
    for (const px::FamilyMember& file :
         px::TableFamily().List(SamplePath(sample_dir), base + ".DB")) {
        std::filesystem::copy_file(SamplePath(sample_dir + "/" + file.name),
                                   std::filesystem::path(folder) / file.name);
    }
}

}  // namespace diduriza::testing
