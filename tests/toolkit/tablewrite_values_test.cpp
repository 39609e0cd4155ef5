/*
 * Runs one field writer on a fresh record and checks either the text read back after Post or the
 * refusal. Each case gets its own table of nine typed fields, already in insert state, so a lambda
 * needs only the field to write to. The refusals must come from the writer itself, before Post is
 * reached.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "toolkit/exceptions.h"
#include "toolkit/table.h"
#include "tests/support/temp_dir.h"

namespace {

using diduriza::testing::TempDir;

struct WriteCase {
    const char* what;
    const char* field;
    std::function<void(TField&)> write;
    const char* expected;  // AsString after Post; null: the writer raises EDatabaseError
};

class FieldWriters : public ::testing::TestWithParam<WriteCase> {
  protected:
    // No field is required and there is no key, so a case can fill one field and post with the
    // other eight null. The Append at the end matters: writers raise EDatabaseError outside an
    // edit state, which would make the refusal cases pass for the wrong reason.
    void SetUp() override {
        table_.SetTableName(dir_.file("VALUES"));
        table_.FieldDefs().Add("Small", ftSmallint);
        table_.FieldDefs().Add("Long", ftInteger);
        table_.FieldDefs().Add("Num", ftFloat);
        table_.FieldDefs().Add("Exact", ftBCD, 2);
        table_.FieldDefs().Add("Day", ftDate);
        table_.FieldDefs().Add("At", ftTime);
        table_.FieldDefs().Add("Stamp", ftDateTime);
        table_.FieldDefs().Add("Flag", ftBoolean);
        table_.FieldDefs().Add("Name", ftString, 10);
        table_.CreateTable();
        table_.Open();
        table_.Append();
    }

    TempDir dir_;
    TTable table_{nullptr};
};

TEST_P(FieldWriters, StoreTheValueOrRefuseIt) {
    const WriteCase& c = GetParam();
    TField& field = table_.FieldByName(c.field);
    if (c.expected == nullptr) {
        EXPECT_THROW(c.write(field), EDatabaseError) << c.what;
        // The insert is left pending, which disturbs no other case because table_ belongs to this
        // one alone.
        return;
    }
    c.write(field);
    table_.Post();
    EXPECT_EQ(table_.FieldByName(c.field).AsString(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldWriters,
    ::testing::Values(
        WriteCase{"short", "Small", [](TField& f) { f.SetAsInteger(-32767); }, "-32767"},
        WriteCase{"short blank's form", "Small", [](TField& f) { f.SetAsInteger(-32768); },
                  nullptr},
        WriteCase{"short too big", "Small", [](TField& f) { f.SetAsInteger(32768); }, nullptr},
        WriteCase{"long from text", "Long", [](TField& f) { f.SetAsString("-12"); }, "-12"},
        WriteCase{"long from float", "Long", [](TField& f) { f.SetAsFloat(2.6); }, "3"},
        WriteCase{"long from junk", "Long", [](TField& f) { f.SetAsString("1x"); }, nullptr},
        WriteCase{"number", "Num", [](TField& f) { f.SetAsString("0.25"); }, "0.25"},
        WriteCase{"number not finite", "Num", [](TField& f) { f.SetAsFloat(1.0 / 0.0); }, nullptr},
        WriteCase{"bcd text", "Exact", [](TField& f) { f.SetAsString("-1.5"); }, "-1.50"},
        WriteCase{"bcd float", "Exact", [](TField& f) { f.SetAsFloat(2.5); }, "2.50"},
        WriteCase{"bcd exponent", "Exact", [](TField& f) { f.SetAsString("1e5"); }, nullptr},
        WriteCase{"date text", "Day", [](TField& f) { f.SetAsString("1999-12-31"); }, "1999-12-31"},
        WriteCase{"date moment", "Day", [](TField& f) { f.SetAsDateTime(2.75); }, "1900-01-01"},
        WriteCase{"date junk", "Day", [](TField& f) { f.SetAsString("1999-13-01"); }, nullptr},
        WriteCase{"time", "At", [](TField& f) { f.SetAsDateTime(0.5); }, "12:00:00.000"},
        WriteCase{"time junk", "At", [](TField& f) { f.SetAsString("25:00:00"); }, nullptr},
        WriteCase{"timestamp", "Stamp", [](TField& f) { f.SetAsString("2000-01-02 03:04:05"); },
                  "2000-01-02 03:04:05.000"},
        WriteCase{"logical", "Flag", [](TField& f) { f.SetAsString("yes"); }, "True"},
        WriteCase{"logical from integer", "Flag", [](TField& f) { f.SetAsInteger(1); }, nullptr},
        WriteCase{"text from integer", "Name", [](TField& f) { f.SetAsInteger(42); }, "42"},
        WriteCase{"empty text is null", "Name", [](TField& f) { f.SetAsString(""); }, ""},
        WriteCase{"no blob in text", "Name", [](TField& f) { f.SetAsBlob("x"); }, nullptr}));

}  // namespace
