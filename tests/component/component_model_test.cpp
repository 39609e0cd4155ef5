/*
 * Checks the component's properties and ownership without opening a table or a database. Every
 * test builds its own component, so no state passes from one to the next, and DIdurizaorTestAccess
 * supplies the internal values that are compared besides the public ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "component/DIduriza.h"
#include "toolkit/table.h"
#include "tests/component/test_access.h"

namespace {

TEST(ComponentModelTest, NewComponentDefaults) {
    DIdurizaor component(nullptr);
    EXPECT_EQ(component.Version(), "2.4");
    EXPECT_EQ(component.Driver(), "STANDARD");
    EXPECT_FALSE(component.IsKillData());
    EXPECT_FALSE(component.TUtilDLLinstalled());
    EXPECT_FALSE(component.UseTUtilForTest());
    EXPECT_FALSE(component.UseTUtilForRepair());
    EXPECT_FALSE(component.Result());
    EXPECT_EQ(component.NewIndexName(), "");
    EXPECT_EQ(component.NewIndexFieldName(), "");
    EXPECT_EQ(component.ErrorLogFile(), "");
    EXPECT_EQ(component.Password(), "");
    EXPECT_EQ(component.ProtectedTable(), nullptr);
    EXPECT_EQ(component.DataMirrorTable(), nullptr);
    EXPECT_EQ(component.StructureBackUp(), nullptr);
    // An event property tests as false while it has no handler.
    EXPECT_FALSE(component.OnStartTest());
    EXPECT_FALSE(component.OnEndRebuild());

    DIdurizaorTestAccess access(component);
    EXPECT_FALSE(access.IsTryRepair());
    EXPECT_EQ(access.BDEUtil(), nullptr);
}

TEST(ComponentModelTest, OwnsItsRepairTableAndReleasesIt) {
    TComponent owner(nullptr);
    // Created on the heap because the test deletes it while its owner still lives.
    auto* component = new DIdurizaor(&owner);
    // One and not two: the repair table is counted under the component, not under the component's
    // owner.
    ASSERT_EQ(owner.ComponentCount(), 1);
    TTable* repair_table = DIdurizaorTestAccess(*component).tblRepairTemp();
    ASSERT_NE(repair_table, nullptr);
    EXPECT_EQ(repair_table->Owner(), component);
    EXPECT_EQ(component->ComponentCount(), 1);
    delete component;  // leaves the owner's list; the repair table goes with it
    EXPECT_EQ(owner.ComponentCount(), 0);
}

// The two index properties empty each other: at most one is set after any write.
TEST(ComponentModelTest, IndexWritersEmptyEachOther) {
    // by_field chooses the writer that receives value; the last two members are what both
    // properties must read afterwards.
    struct Step {
        bool by_field;
        const char* value;
        const char* index_name;
        const char* field_name;
    };
    // The steps run in order on one component, so each starts from what the one before left. The
    // second must clear "ByName" while it stores "Name;City". The sixth writes an empty index name
    // after the field name "Name" and expects both to be empty: even an empty value clears the
    // other property.
    const Step steps[] = {
        {false, "ByName", "ByName", ""},
        {true, "Name;City", "", "Name;City"},
        {false, "ByCity", "ByCity", ""},
        {false, "", "", ""},
        {true, "Name", "", "Name"},
        {false, "", "", ""},
        {true, "", "", ""},
    };
    DIdurizaor component(nullptr);
    for (const Step& step : steps) {
        if (step.by_field) {
            component.SetNewIndexFieldName(step.value);
        } else {
            component.SetNewIndexName(step.value);
        }
        EXPECT_EQ(component.NewIndexName(), step.index_name) << step.value;
        EXPECT_EQ(component.NewIndexFieldName(), step.field_name) << step.value;
    }
}

TEST(ComponentModelTest, PlainWritersStoreTheirValue) {
    DIdurizaor component(nullptr);
    TTable table(nullptr);
    component.SetDriverName("PARADOX");
    component.SetErrorLogFile("repairs.log");
    component.SetProtectedTable(&table);
    component.SetUseTUtilForRepair(true);
    component.SetPassword("secret");
    component.SetResult(true);
    EXPECT_EQ(component.Driver(), "PARADOX");
    EXPECT_EQ(component.ErrorLogFile(), "repairs.log");
    EXPECT_EQ(component.ProtectedTable(), &table);
    EXPECT_TRUE(component.UseTUtilForRepair());
    // Only the repair switch was set; the test switch must not follow it.
    EXPECT_FALSE(component.UseTUtilForTest());
    EXPECT_EQ(component.Password(), "secret");
    EXPECT_TRUE(component.Result());
}

}  // namespace
