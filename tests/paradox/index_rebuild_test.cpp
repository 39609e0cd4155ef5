// Secondary indexes the engine does not maintain fall behind their table by
// design: the check names them as notices, and selecting one brings it up to
// date from the table's records, in memory, leaving its files as they are.
// A maintained index that fell behind stays damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "paradox/errors.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "paradox/write/index_rebuild.h"
#include "paradox/write/table_writer.h"
#include "tests/paradox/truth/damage.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using testing::TempDir;
using testing::truth::FamilyCopy;

// Every file of a folder and its bytes.
std::map<std::string, std::string> FolderBytes(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = testing::ReadBytes(entry.path().string());
    return files;
}

// The field's canonical texts in the order of the selected index.
std::vector<std::string> Column(Table& table, const std::string& field) {
    std::vector<std::string> values;
    auto cursor = table.OpenCursor();
    for (bool ok = cursor->First(); ok; ok = cursor->Next())
        values.push_back(cursor->Field(field).CanonicalText());
    return values;
}

struct SampleCase {
    const char* table;
    const char* index;
    const char* field;
    std::vector<std::string> order;
};

// Stale non-maintained indexes as the original engine left them: a stamp
// behind the primary index's (on a keyed table), no entries for the
// table's one record (on an unkeyed table).
TEST(IndexRebuild, StaleSampleIndexesAreRebuiltWhenSelected) {
    const std::vector<SampleCase> cases = {
        {"pxlib-testdata-2003/TypSammlung.DB", "Zähler", "Zähler", {"1", "2", "3", "4", "5"}},
        {"paradoxdriver-testdata/joins/case.db", "C", "C", {"case"}},
    };
    for (const SampleCase& c : cases) {
        TempDir dir;
        FamilyCopy family(testing::SamplePath(c.table), dir.path());
        const auto before = FolderBytes(dir.path());
        const IntegrityReport report = CheckIntegrity(family.db_path());
        EXPECT_TRUE(report.ok()) << c.table << ": " << report.problems.front().ToString();
        ASSERT_EQ(report.notices.size(), 1u) << c.table;
        EXPECT_NE(report.notices[0].what.find("out of date"), std::string::npos);

        auto table = Table::Open(family.db_path());
        try {
            table->SelectIndex(c.index);
            ADD_FAILURE() << c.table << ": the stale index selects as it stands";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), DBIERR_INDEXOUTOFDATE) << c.table;
        }
        EXPECT_TRUE(SelectIndexUpToDate(*table, c.index)) << c.table;
        EXPECT_EQ(table->SelectedIndex(), c.index);
        EXPECT_EQ(Column(*table, c.field), c.order) << c.table;
        // Nothing of the family changed: the rebuilt index lives in memory.
        table.reset();
        const auto after = FolderBytes(dir.path());
        for (const auto& [name, bytes] : before) {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_TRUE(after.at(name) == bytes) << c.table << ": " << name << " changed";
        }
    }
}

// A table of ours whose non-maintained index another version of the table
// left behind (its files from the table before three rows came), against a
// maintained index left behind the same way.
TEST(IndexRebuild, AnIndexLeftBehindByTheTableIsRebuiltAndAMaintainedOneIsDamage) {
    TableDescription d;
    d.fields = {{"Id", FieldType::kLong, 0}, {"Name", FieldType::kAlpha, 12}};
    const auto write = [&](const std::string& folder, int rows, bool keyed) {
        TableDescription t = d;
        t.key_fields = keyed ? 1 : 0;
        t.indexes = {{"ByName", {"Name", "Id"}, keyed}};
        int next = 0;
        WriteTable(folder, "T", t, [&](std::vector<Value>* row) {
            if (next == rows) return false;
            const int id = rows - next++;  // names fall as ids rise
            *row = {Value::Integer(FieldType::kLong, id),
                    Value::Text("n" + std::to_string(100 - id))};
            return true;
        });
    };
    for (const bool maintained : {false, true}) {
        TempDir old_dir, dir;
        write(old_dir.path(), 4, maintained);
        write(dir.path(), 7, maintained);
        for (const char* member : {"T.XG0", "T.YG0"}) {
            std::filesystem::copy_file(old_dir.file(member), dir.file(member),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        const IntegrityReport report = CheckIntegrity(dir.file("T.DB"));
        auto table = Table::Open(dir.file("T.DB"));
        if (maintained) {
            EXPECT_FALSE(report.ok());
            EXPECT_TRUE(report.notices.empty());
            EXPECT_THROW(SelectIndexUpToDate(*table, "ByName"), EngineError);
            continue;
        }
        EXPECT_TRUE(report.ok()) << report.problems.front().ToString();
        EXPECT_EQ(report.notices.size(), 1u);
        EXPECT_TRUE(SelectIndexUpToDate(*table, "ByName"));
        EXPECT_EQ(Column(*table, "Name"),
                  (std::vector<std::string>{"n93", "n94", "n95", "n96", "n97", "n98", "n99"}));
        // Selected again (a sound index loads as it stands), and back.
        table->SelectIndex("");
        EXPECT_TRUE(SelectIndexUpToDate(*table, "ByName"));
        EXPECT_EQ(Column(*table, "Id").front(), "7");
    }
}

// An index whose definition cannot be read is damage, not something to
// rebuild: the X header wrecked.
TEST(IndexRebuild, ADamagedDefinitionIsNotRebuilt) {
    TempDir dir;
    FamilyCopy family(testing::SamplePath("paradoxdriver-testdata/joins/case.db"), dir.path());
    std::string x = family.Original(".x01");
    x[0] = x[1] = '\x7f';  // the record size: no longer that of its fields
    family.WriteToDisk(".x01", x);
    const IntegrityReport report = CheckIntegrity(family.db_path());
    EXPECT_FALSE(report.ok());
    auto table = Table::Open(family.db_path());
    EXPECT_THROW(SelectIndexUpToDate(*table, "C"), EngineError);
}

// Damaged copies of the stale samples: selecting every index through the
// rebuild either gives an order over every record or refuses with an engine
// error; never another failure, never a row too few.
TEST(IndexRebuild, DamagedFamiliesRebuildOrRefuse) {
    for (const char* sample :
         {"pxlib-testdata-2003/TypSammlung.DB", "paradoxdriver-testdata/joins/case.db"}) {
        TempDir dir;
        FamilyCopy family(testing::SamplePath(sample), dir.path());
        const OpenOptions options = family.Options({});
        const size_t block =
            static_cast<size_t>(Table::Open(family.db_path(), options)->Info().block_size);
        testing::truth::SplitMix random(0x1DE7u);
        for (int n = 0; n < 60; ++n) {
            const testing::truth::FamilyDamage damage =
                testing::truth::RandomFamilyDamage(family, random, block);
            for (const auto& [extension, bytes] : damage.files) family.Replace(extension, bytes);
            SCOPED_TRACE(std::string(sample) + " case " + std::to_string(n) + ": " + damage.what);
            try {
                auto table = Table::Open(family.db_path(), options);
                for (const IndexInfo& index : std::vector<IndexInfo>(table->Indexes())) {
                    if (index.primary) continue;
                    try {
                        SelectIndexUpToDate(*table, index.name);
                        auto cursor = table->OpenCursor();
                        uint32_t rows = 0;
                        for (bool ok = cursor->First(); ok; ok = cursor->Next()) ++rows;
                        EXPECT_EQ(rows, table->Info().record_count) << index.name;
                    } catch (const EngineError& e) {
                        testing::truth::ExpectWellFormedRefusal(e);
                    }
                    table->SelectIndex("");
                }
            } catch (const EngineError& e) {
                testing::truth::ExpectWellFormedRefusal(e);
            }
            family.Restore();
        }
    }
}

}  // namespace
}  // namespace diduriza::px
