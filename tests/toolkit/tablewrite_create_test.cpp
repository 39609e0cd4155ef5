/*
 * Creates tables from FieldDefs and IndexDefs and checks that the result is what was asked for.
 * Definitions are filled in on a closed TTable, CreateTable writes the table, and Open reads it
 * back for EngineInfo, the fields and the values to be judged. Level, block size, code page and
 * password are set before creation. Definitions stay on the object afterwards, so some tests add
 * one field and create again. The parameterised part feeds in faulty definitions that must raise
 * and leave nothing to open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tests/support/temp_dir.h"
#include "tests/toolkit/tablewrite_fixture.h"

namespace {

using diduriza::testing::CreatePeople;
using diduriza::testing::RowsOf;
using diduriza::testing::TempDir;

// The meaning of size depends on the type: characters for ftString, decimal places for ftBCD,
// bytes kept in the record for ftMemo. It is 0 where the type needs none.
struct FieldCase {
    const char* name;
    TFieldType type;
    int size;
};

// Order matters: Code comes first because a primary key must consist of the leading fields, and
// the structure test compares these entries with the table's fields by position.
const FieldCase kEveryType[] = {
    {"Code", ftInteger, 0},   {"Name", ftString, 20},    {"Small", ftSmallint, 0},
    {"Flag", ftBoolean, 0},   {"Amount", ftFloat, 0},    {"Price", ftCurrency, 0},
    {"Exact", ftBCD, 2},      {"Day", ftDate, 0},        {"At", ftTime, 0},
    {"Stamp", ftDateTime, 0}, {"Raw", ftBytes, 4},       {"Counter", ftAutoInc, 0},
    {"Notes", ftMemo, 20},    {"Data", ftBlob, 10},      {"Pic", ftGraphic, 10},
    {"Fmt", ftFmtMemo, 10},   {"Ole", ftParadoxOle, 10},
};

class CreateTableTest : public ::testing::Test {
  protected:
    // Leaves the table open and empty, so callers can inspect the structure or insert at once.
    // Definitions are added without clearing old ones, so call it once per fixture object.
    void CreateEveryType() {
        table_.SetTableName(dir_.file("EVERY"));
        for (const FieldCase& field : kEveryType) {
            table_.FieldDefs().Add(field.name, field.type, field.size);
        }
        table_.IndexDefs().Add("", "Code", {ixPrimary});
        table_.IndexDefs().Add("ByName", "Name", {ixCaseInsensitive});
        table_.IndexDefs().Add("BySmall", "Small", {ixDescending});
        table_.CreateTable();
        table_.Open();
    }

    TempDir dir_;
    TTable table_{nullptr};
};

TEST_F(CreateTableTest, EveryFieldTypeAndIndexAsDefined) {
    CreateEveryType();
    EXPECT_EQ(table_.EngineInfo().level, 70);  // a descending index needs level 7
    EXPECT_EQ(table_.EngineInfo().key_field_count, 1);
    ASSERT_EQ(table_.FieldCount(), static_cast<int>(std::size(kEveryType)));
    for (int i = 0; i < table_.FieldCount(); ++i) {
        EXPECT_EQ(table_.Fields(i).FieldName(), kEveryType[i].name);
        EXPECT_EQ(table_.Fields(i).DataType(), kEveryType[i].type) << kEveryType[i].name;
    }
    EXPECT_EQ(table_.FieldByName("Name").Size(), 20);
    EXPECT_EQ(table_.FieldByName("Exact").Size(), 2);
    EXPECT_EQ(table_.FieldByName("Notes").Size(), 20);
    ASSERT_EQ(table_.IndexDefs().Count(), 3);
    const TIndexDef* by_name = table_.IndexDefs().Find("ByName");
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name->Fields(), "Name");
    EXPECT_TRUE(by_name->Options().Contains(ixCaseInsensitive));
    const TIndexDef* by_small = table_.IndexDefs().Find("BySmall");
    ASSERT_NE(by_small, nullptr);
    EXPECT_TRUE(by_small->Options().Contains(ixDescending));
}

TEST_F(CreateTableTest, EveryFieldTypeWrittenAndReadBack) {
    CreateEveryType();
    // Counter, Pic, Fmt and Ole get no value, which lets the read-back check the automatic number
    // and a null blob field.
    table_.Insert();
    table_.FieldByName("Code").SetAsInteger(7);
    table_.FieldByName("Name").SetAsString("Zoë");
    table_.FieldByName("Small").SetAsInteger(-12);
    table_.FieldByName("Flag").SetAsBoolean(true);
    table_.FieldByName("Amount").SetAsFloat(2.5);
    table_.FieldByName("Price").SetAsCurrency(19.99);
    table_.FieldByName("Exact").SetAsString("123.45");
    table_.FieldByName("Day").SetAsString("2024-02-29");
    table_.FieldByName("At").SetAsString("13:14:15.500");
    // Days are counted from 1899-12-30, so 45351 is the date and .5 is half a day, noon.
    table_.FieldByName("Stamp").SetAsDateTime(45351.5);  // 2024-02-29 12:00
    table_.FieldByName("Raw").SetAsString("ab");
    table_.FieldByName("Notes").SetAsString(
        "a memo longer than the twenty bytes kept in the record");
    // The length is passed because the first byte is zero; without it the string would end there
    // and be empty.
    table_.FieldByName("Data").SetAsBlob(std::string("\x00\x01\x02", 3));
    table_.Post();
    EXPECT_EQ(table_.State(), dsBrowse);
    table_.Close();
    table_.Open();
    ASSERT_EQ(table_.RecordCount(), 1);
    EXPECT_EQ(table_.FieldByName("Code").AsInteger(), 7);
    EXPECT_EQ(table_.FieldByName("Name").AsString(), "Zoë");
    EXPECT_EQ(table_.FieldByName("Small").AsInteger(), -12);
    EXPECT_TRUE(table_.FieldByName("Flag").AsBoolean());
    EXPECT_DOUBLE_EQ(table_.FieldByName("Amount").AsFloat(), 2.5);
    EXPECT_DOUBLE_EQ(table_.FieldByName("Price").AsFloat(), 19.99);
    EXPECT_DOUBLE_EQ(table_.FieldByName("Exact").AsFloat(), 123.45);
    EXPECT_EQ(table_.FieldByName("Day").AsString(), "2024-02-29");
    EXPECT_EQ(table_.FieldByName("At").AsString(), "13:14:15.500");
    EXPECT_DOUBLE_EQ(table_.FieldByName("Stamp").AsDateTime(), 45351.5);
    EXPECT_EQ(table_.FieldByName("Raw").AsString().substr(0, 2), "ab");
    EXPECT_EQ(table_.FieldByName("Counter").AsInteger(), 1);  // a blank counter is numbered
    EXPECT_EQ(table_.FieldByName("Notes").AsString(),
              "a memo longer than the twenty bytes kept in the record");
    EXPECT_EQ(table_.FieldByName("Data").AsBlob(), std::string("\x00\x01\x02", 3));
    EXPECT_TRUE(table_.FieldByName("Pic").IsNull());
}

TEST_F(CreateTableTest, LevelRaisedAsTheFieldsNeed) {
    table_.SetTableName(dir_.file("PLAIN"));
    table_.FieldDefs().Add("Name", ftString, 10);
    table_.FieldDefs().Add("Count", ftSmallint);
    table_.CreateTable();
    table_.Open();
    EXPECT_EQ(table_.EngineInfo().level, 40);
    EXPECT_FALSE(table_.EngineInfo().keyed);
    table_.Close();
    // FieldDefs still holds Name and Count, so this makes three fields. The long integer is what
    // lifts the level from 40 to 50. The table was closed first because CreateTable refuses an
    // open one.
    table_.FieldDefs().Add("Long", ftInteger);
    table_.CreateTable();
    table_.Open();
    EXPECT_EQ(table_.EngineInfo().level, 50);
}

TEST_F(CreateTableTest, LevelBlockSizeAndCodePageAsSet) {
    table_.SetTableLevel(70);
    table_.SetBlockSize(4096);
    table_.SetCodePage(437);
    // CreatePeople resets the name, fields and indexes but not these three settings, and it calls
    // CreateTable itself, so they must be set before it.
    CreatePeople(table_, dir_.path(), "SET");
    table_.Open();
    EXPECT_EQ(table_.EngineInfo().level, 70);
    EXPECT_EQ(table_.EngineInfo().block_size, 4096);
    EXPECT_EQ(table_.EngineInfo().code_page, 437);
    EXPECT_EQ(table_.EngineInfo().sort_order_name, "ANSIINTL");
    table_.Close();
    table_.SetBlockSize(1000);  // not a multiple of 1 KB
    EXPECT_THROW(table_.CreateTable(), EDBEngineError);
}

TEST_F(CreateTableTest, ReplacesAnExistingTable) {
    CreatePeople(table_, dir_.path(), "PEOPLE");
    table_.Open();
    diduriza::testing::AppendPeople(table_, {{1, "Ann"}});
    table_.Close();
    table_.FieldDefs().Add("Extra", ftSmallint);
    table_.CreateTable();
    table_.Open();
    // The row posted above is gone: creating under the same name replaces the table instead of
    // altering it.
    EXPECT_EQ(table_.RecordCount(), 0);
    EXPECT_EQ(table_.FieldCount(), 3);
}

TEST_F(CreateTableTest, PasswordEncryptsTheTable) {
    table_.SetPassword("secret");
    CreatePeople(table_, dir_.path(), "SECRET");
    // SetPassword gives the new table its password, but opening needs it in Session, so the first
    // Open fails and the one after AddPassword succeeds.
    EXPECT_THROW(table_.Open(), EDBEngineError);
    Session.AddPassword("secret");
    table_.Open();
    EXPECT_TRUE(table_.EngineInfo().encrypted);
    diduriza::testing::AppendPeople(table_, {{1, "Ann"}, {2, "Bob"}});
    table_.First();
    table_.Edit();
    table_.FieldByName("Name").SetAsString("Ada");
    table_.Post();
    table_.Next();
    table_.Delete();
    EXPECT_EQ(RowsOf(table_), std::vector<std::string>{"1\tAda"});
    table_.Close();
    // Session is a global shared with the other tests; a password left in it would carry over to
    // them.
    Session.RemoveAllPasswords();
}

// key and secondary must not be null, since the test reads their first character; an empty one
// means that the index is not added.
struct RefusedDefinition {
    const char* what;
    std::vector<FieldCase> fields;
    const char* key;  // fields of the primary index
    const char* secondary;
};

class CreateTableRefusal : public ::testing::TestWithParam<RefusedDefinition> {};

TEST_P(CreateTableRefusal, RaisesEDatabaseErrorAndCreatesNothing) {
    TempDir dir;
    TTable table(nullptr);
    table.SetTableName(dir.file("BAD"));
    for (const FieldCase& field : GetParam().fields) {
        table.FieldDefs().Add(field.name, field.type, field.size);
    }
    if (GetParam().key[0] != '\0') table.IndexDefs().Add("", GetParam().key, {ixPrimary});
    if (GetParam().secondary[0] != '\0') table.IndexDefs().Add("Second", GetParam().secondary, {});
    EXPECT_THROW(table.CreateTable(), EDatabaseError) << GetParam().what;
    // A refused CreateTable must leave no table behind, so opening the name fails too.
    EXPECT_THROW(table.Open(), EDBEngineError);
}

const FieldCase kIdName[] = {{"Id", ftInteger, 0}, {"Name", ftString, 10}};

// With the fields Id and Name, a key on Name skips the leading field, and Name;Id has the right
// fields in the wrong order. Both are refused, because the key must be the first fields in their
// table order. Nope matches no field at all.
INSTANTIATE_TEST_SUITE_P(
    Definitions, CreateTableRefusal,
    ::testing::Values(
        RefusedDefinition{"no fields", {}, "", ""},
        RefusedDefinition{"key not leading", {kIdName[0], kIdName[1]}, "Name", ""},
        RefusedDefinition{"key out of order", {kIdName[0], kIdName[1]}, "Name;Id", ""},
        RefusedDefinition{"key on no field", {kIdName[0], kIdName[1]}, "Nope", ""},
        RefusedDefinition{"index on no field", {kIdName[0], kIdName[1]}, "Id", "Nope"},
        RefusedDefinition{"unknown type", {{"X", ftUnknown, 0}}, "", ""}));

TEST(CreateTableOpen, RefusedOnAnOpenTable) {
    TempDir dir;
    TTable table(nullptr);
    CreatePeople(table, dir.path(), "PEOPLE");
    table.Open();
    EXPECT_THROW(table.CreateTable(), EDatabaseError);
}

}  // namespace
