// Copies of real sample tables (written by the original engine: levels 4 to
// 7, validity files, secondary indexes of both kinds, memo and graphic
// blobs) as protected tables, their primary index damaged and repaired by
// each way; every row comes back as the undamaged copy has it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/component/repair_fixture.h"

namespace diduriza::testing {
namespace {

struct Sample {
    const char* folder;
    const char* base;
};
// The first three name their files in lower case, as this engine never
// does: every way finds and removes them all the same.
const Sample kSamples[] = {
    {"radstudio-10.4-dbdemos", "customer"},      // level 5, .VAL, .XG0
    {"radstudio-10.4-dbdemos", "orders"},        // level 5, .VAL, .X02
    {"radstudio-10.4-dbdemos", "biolife"},       // level 4, memo and graphic blobs
    {"paradoxdriver-testdata/db", "CUSTOMER"},   // level 7, .MB, .X06
    {"paradoxdriver-testdata/db", "AREACODES"},  // level 7, .XG0
};

class RepairSamplesTest : public RepairFixture, public ::testing::WithParamInterface<RepairWay> {
  protected:
    // Every field of every row as text, in key order; the table is left closed.
    static std::vector<std::string> AllFields(TTable* table) {
        std::vector<std::string> rows;
        table->SetIndexName("");
        table->Open();
        for (table->First(); !table->Eof(); table->Next()) {
            std::string row;
            for (int i = 0; i < table->FieldCount(); ++i) row += table->Fields(i).AsString() + "|";
            rows.push_back(row);
        }
        table->Close();
        return rows;
    }
};

TEST_P(RepairSamplesTest, DamagedSampleTableComesBackWithEveryRow) {
    const RepairWay& way = GetParam();
    if (way.tutility) UseRealLibrary();
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(std::string(sample.folder) + "/" + sample.base);
        StartOver();
        const std::string pristine = dir_.file("pristine");
        std::filesystem::remove_all(pristine);
        std::filesystem::create_directory(pristine);
        for (const std::string& folder : {DataDir(), BackupDir(), MirrorDir(), pristine}) {
            CopySampleFamily(sample.folder, sample.base, folder, "SAMPLE");
        }
        TTable* backup = MakeTable(BackupDir(), "SAMPLE.DB");
        backup->EmptyTable();
        const std::vector<std::string> rows = AllFields(MakeTable(pristine, "SAMPLE.DB"));
        ASSERT_FALSE(rows.empty());

        TTable* table = MakeTable(DataDir(), "SAMPLE.DB");
        DIdurizaor* component = new DIdurizaor(&form_);
        component->SetErrorLogFile(LogPath());
        component->SetProtectedTable(table);
        component->SetStructureBackUp(backup);
        if (way.mirror) component->SetDataMirrorTable(MakeTable(MirrorDir(), "SAMPLE.DB"));
        component->SetTUtilDLLinstalled(way.tutility);
        component->SetUseTUtilForRepair(way.tutility);
        for (const std::string& name : FolderNames(DataDir())) {
            if (name == "SAMPLE.px" || name == "SAMPLE.PX") Damage(DataDir() + "/" + name, 2, 3);
        }

        component->ProtectedOpen();
        EXPECT_TRUE(component->Result());
        table->Close();
        EXPECT_EQ(AllFields(table), rows);
        EXPECT_TRUE(DIdurizaorTestAccess(*component).TestTable(table, "check"));
        ASSERT_GE(LogRecords().size(), 1u);
        EXPECT_EQ(LogRecords().back().other_info,
                  "Testing confirmed that the table SAMPLE.DB was successully repaired");
        delete component;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, RepairSamplesTest, ::testing::ValuesIn(kRepairWays), WayName);

}  // namespace
}  // namespace diduriza::testing
