/*
 * Runs the component's table test on copies of sample Paradox tables, some of them damaged by
 * cutting a file short. The table is opened and switched through its indexes, and it must end
 * closed with no index name, whether the test passes or the engine refuses. The fixture's pumps_
 * counter shows how far a run came, since it rises after the refresh, after each index switch and
 * after the close. An engine refusal must also leave exactly one log record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "toolkit/exceptions.h"
#include "toolkit/table.h"
#include "tests/component/component_fixture.h"

namespace diduriza::testing {
namespace {

constexpr char kDemos[] = "radstudio-10.4-dbdemos";
constexpr char kTrail[] = "RepairTable called by OpenTable called by ProtectedOpen";
// TestTable puts its own name in front of the trail it is given, so the log shows kTrail with one
// more caller.
constexpr char kLoggedTrail[] =
    "TestTable called by RepairTable called by OpenTable called by ProtectedOpen";

class TestTableTest : public ComponentFixture {
  protected:
    // Runs the test, expecting the engine's refusal; checks the state it leaves.
    void ExpectRefused(TTable* table) {
        EXPECT_THROW(access_.TestTable(table, kTrail), EDBEngineError);
        EXPECT_FALSE(table->Active());
        EXPECT_EQ(table->IndexName(), "");
        const std::vector<LogRecord> records = LogRecords();
        // Fatal because records[0] is read next. It leaves only this helper, and the calling test
        // goes on.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].other_info,
                  "testing table:" + table->TableName() + " and all its indexes");
        EXPECT_EQ(records[0].trail, kLoggedTrail);
    }
};

TEST_F(TestTableTest, HealthyTableWithOnlyAPrimaryIndex) {
    CopySampleFamily(kDemos, "country", dir_.path());
    TTable* table = MakeTable(dir_.path(), "country.db");
    EXPECT_TRUE(access_.TestTable(table, kTrail));
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->IndexName(), "");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    // After the refresh, after each index switch and after the close.
    EXPECT_EQ(pumps_, table->IndexDefs().Count() + 2);
}

TEST_F(TestTableTest, OpenTableIsTestedAndLeftClosedOnThePrimaryIndex) {
    CopySampleFamily(kDemos, "reservat", dir_.path());
    TTable* table = MakeTable(dir_.path(), "reservat.db");
    table->Open();
    table->IndexDefs().Update();
    // Guards the access to Items(2) below, which needs three definitions.
    ASSERT_GE(table->IndexDefs().Count(), 3);
    table->SetIndexName(table->IndexDefs().Items(2).Name());
    EXPECT_TRUE(access_.TestTable(table, kTrail));
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->IndexName(), "");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(TestTableTest, DamagedSecondSecondaryIndexIsReachedAfterTheFirst) {
    CopySampleFamily(kDemos, "reservat", dir_.path());
    TTable* table = MakeTable(dir_.path(), "reservat.db");
    table->IndexDefs().Update();
    // Primary first, then the secondaries: EventNo in .x02, CustNo in .x03.
    ASSERT_EQ(table->IndexDefs().Count(), 3);
    // A position in IndexDefs, where the primary is 0, so 2 is the second secondary. It also
    // equals the number of switches that succeed first, those to positions 0 and 1.
    const int second = 2;
    const std::string field = table->IndexDefs().Items(second).Fields();
    // The order of the two secondaries is not assumed: the field found at this position decides
    // which file is damaged.
    ASSERT_TRUE(field == "EventNo" || field == "CustNo") << field;
    const std::string damaged = dir_.file(field == "EventNo" ? "reservat.x02" : "reservat.x03");
    std::filesystem::resize_file(damaged, 16);

    ExpectRefused(table);
    // Refresh, primary and first secondary switched; nothing after the refusal.
    EXPECT_EQ(pumps_, 1 + second);
}

TEST_F(TestTableTest, DataFileThatCannotBeOpened) {
    CopySampleFamily(kDemos, "reservat", dir_.path());
    std::filesystem::resize_file(dir_.file("reservat.db"), 16);
    TTable* table = MakeTable(dir_.path(), "reservat.db");
    // Set beforehand, so that ExpectRefused shows the index name being cleared even when the table
    // cannot be opened.
    table->SetIndexName("CustNo");
    ExpectRefused(table);
    EXPECT_EQ(pumps_, 0);  // no index switch was tried
}

TEST_F(TestTableTest, OtherFailuresPassUnloggedAndUntouched) {
    TTable* table = MakeTable(dir_.path(), "");  // no TableName: the toolkit's own error
    // Handlers are tried in order and an engine error is also an EDatabaseError, so the engine
    // error must be caught first or it would pass as the expected outcome.
    try {
        access_.TestTable(table, kTrail);
        FAIL() << "no exception";
    } catch (const EDBEngineError&) {
        FAIL() << "an engine error";
    } catch (const EDatabaseError&) {
    }
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

}  // namespace
}  // namespace diduriza::testing
