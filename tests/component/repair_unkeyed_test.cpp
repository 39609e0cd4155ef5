// A table without a primary key: the internal rebuild moves its saved rows
// back as they come, there being no key by which a row could update another
// (the keyed move used to refuse them all, leaving the table empty).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "component/DIduriza.h"
#include "tests/component/repair_fixture.h"

namespace diduriza::testing {
namespace {

class RepairUnkeyedTest : public RepairFixture {
  protected:
    // The sample's one row, field by field.
    static std::vector<std::string> AllRows(TTable* table) {
        std::vector<std::string> rows;
        table->SetIndexName("");
        table->Open();
        for (table->First(); !table->Eof(); table->Next()) rows.push_back(table->Fields(0).AsString());
        table->Close();
        return rows;
    }
};

// The sample's family as it is (lower-case names) and renamed to upper case.
TEST_F(RepairUnkeyedTest, SecondaryIndexDamageKeepsEveryRow) {
    for (const bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "CASE.DB" : "case.db");
        StartOver();
        for (const std::string& folder : {DataDir(), BackupDir()}) {
            CopySampleFamily("paradoxdriver-testdata/joins", "case", folder);
            if (!upper) continue;
            for (const std::string& name : FolderNames(folder)) {
                std::string renamed = name;
                for (char& c : renamed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                std::filesystem::rename(folder + "/" + name, folder + "/" + renamed);
            }
        }
        const std::string name = upper ? "CASE.DB" : "case.db";
        TTable* table = protected_ = MakeTable(DataDir(), name);
        TTable* backup = MakeTable(BackupDir(), name);
        backup->EmptyTable();
        component_->SetProtectedTable(table);
        component_->SetStructureBackUp(backup);
        const std::vector<std::string> rows = AllRows(MakeTable(DataDir(), name));
        ASSERT_EQ(rows, std::vector<std::string>{"case"});
        Damage(DataDir() + (upper ? "/CASE.X01" : "/case.x01"), 2, 3);

        component_->SetNewIndexName("C");
        component_->ChangeIndex();
        table->Close();
        // The row is back in the table, and FIX_BAK.DB, whose row it was, is gone.
        EXPECT_EQ(AllRows(table), rows);
        EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
        EXPECT_EQ(ReadBytes(LogPath()).find("needs a keyed destination"), std::string::npos);
        // A non-maintained index is out of date once rows are added to its
        // table: then the repair is not reported done.
        const bool confirmed = LogRecords().back().other_info ==
                               "Testing confirmed that the table " + name + " was successully repaired";
        EXPECT_EQ(component_->Result(), confirmed);
    }
}

}  // namespace
}  // namespace diduriza::testing
