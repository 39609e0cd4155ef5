/*
 * Opens sample tables through TTable and checks what their fields return from the typed accessors.
 * FieldOf copies a sample into the test's folder, opens it, moves to a record and returns the
 * field. The tests then compare type, text, null state and number, and expect EDatabaseError where
 * a type has no such conversion.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "toolkit/exceptions.h"
#include "toolkit/table.h"
#include "tests/support/temp_dir.h"

namespace {

using diduriza::testing::SamplePath;
using diduriza::testing::TempDir;

// The one-type-per-table samples, opened in a copy and put on a record.
class FieldTest : public ::testing::Test {
  protected:
    // Records count from 1, so record 3 takes two calls of Next. Use the returned field before the
    // next call, which closes and reopens the shared table_.
    TField& FieldOf(const std::string& table, const std::string& field, int record) {
        const std::string copy = dir_.file(table);
        // A test may ask for the same table several times, and copy_file throws when the target
        // already exists.
        if (!std::filesystem::exists(copy)) {
            std::filesystem::copy_file(SamplePath("paradoxdriver-testdata/fields/" + table), copy);
        }
        table_.Close();
        table_.SetDatabaseName(dir_.path());
        table_.SetTableName(table);
        table_.Open();
        for (int i = 1; i < record; ++i) table_.Next();
        return table_.FieldByName(field);
    }

    // Declared before table_, so the table is destroyed first, while its folder still exists.
    TempDir dir_;
    TTable table_{nullptr};
};

TEST_F(FieldTest, ConversionsOfEachType) {
    struct Case {
        const char* table;
        const char* field;
        int record;
        TFieldType type;
        const char* text;
        std::optional<double> number;  // AsFloat, when the type has one
    };
    // Dates count as whole days and times as fractions: 10:30 is 10.5 / 24 = 0.4375, and 01:00:01
    // is 3601 of 86400 seconds. A null has empty text and the number 0.
    const Case cases[] = {
        {"logical.db", "BOOL", 1, ftBoolean, "True", std::nullopt},
        {"logical.db", "BOOL", 2, ftBoolean, "False", std::nullopt},
        {"long.db", "LONG", 1, ftInteger, "1", 1},
        {"long.db", "LONG", 3, ftInteger, "", 0},  // null
        {"bcd.db", "A", 2, ftBCD, "-1.23", -1.23},
        {"bcd.db", "B", 3, ftBCD, "", 0},
        {"date7.db", "DATE", 1, ftDate, "2018-01-01", 43101},  // days since 1899-12-30
        {"date7.db", "TIME", 2, ftTime, "10:30:00.000", 10.5 / 24},
        {"timestamp.db", "Timestamp", 2, ftDateTime, "2020-02-01 01:00:01.000",
         43862 + 3601 / 86400.0},
        {"time.db", "Time", 2, ftTime, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.field + " #" + std::to_string(c.record));
        const TField& field = FieldOf(c.table, c.field, c.record);
        EXPECT_EQ(field.DataType(), c.type);
        EXPECT_EQ(field.AsString(), c.text);
        // No row holds an empty text that isn't null, so the text column also tells which rows are
        // null.
        EXPECT_EQ(field.IsNull(), std::string(c.text).empty());
        if (c.number) {
            // A tolerance of 1e-9 days is under a tenth of a millisecond.
            EXPECT_NEAR(field.AsFloat(), *c.number, 1e-9);
        } else {
            EXPECT_THROW(field.AsFloat(), EDatabaseError);
        }
    }
}

TEST_F(FieldTest, IntegerAndBooleanAccessFollowTheType) {
    EXPECT_EQ(FieldOf("bcd.db", "A", 2).AsInteger(), -1);  // rounded
    EXPECT_EQ(FieldOf("long.db", "Id", 2).AsInteger(), 2);
    EXPECT_TRUE(FieldOf("logical.db", "BOOL", 1).AsBoolean());
    // Booleans don't pass for 0 or 1, and integers don't pass for booleans or dates.
    EXPECT_THROW(FieldOf("logical.db", "BOOL", 1).AsInteger(), EDatabaseError);
    EXPECT_THROW(FieldOf("long.db", "Id", 1).AsBoolean(), EDatabaseError);
    EXPECT_THROW(FieldOf("long.db", "Id", 1).AsDateTime(), EDatabaseError);
    EXPECT_THROW(FieldOf("long.db", "Id", 1).BlobSize(), EDatabaseError);
}

TEST_F(FieldTest, BytesKeepEveryStoredByte) {
    const TField& bytes = FieldOf("bytes.db", "BYTES", 1);
    EXPECT_EQ(bytes.DataType(), ftBytes);
    const std::string value = bytes.AsString();
    ASSERT_EQ(static_cast<int>(value.size()), bytes.Size());
    // The literal is '1', 0, '2', 0. Its length is given because a plain C string would end at the
    // first zero.
    EXPECT_EQ(value.substr(0, 4), std::string("1\0002\0", 4));
}

}  // namespace
