/*
 * Runs TTable against sample tables on disk, from opening and walking to editing, index switching,
 * passwords, blobs and deletion. Each test works on its own copy of the files, so it may damage or
 * delete them freely. The fixture writes an alias file, points the global Session at it and leaves
 * the table named but closed, because names can be changed only before Open. The tests keep
 * toolkit mistakes, which raise a plain EDatabaseError, apart from engine failures, whose numeric
 * code they check. Session and the current directory are shared by the whole process, so a test
 * that changes either must leave it usable for the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/env.h"
#include "system/path.h"
#include "toolkit/database.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace px = diduriza::px;
using diduriza::testing::SamplePath;
using diduriza::testing::TempDir;

// Copies the family of a sample table (every BASE.* file) into folder.
void CopyFamily(const std::string& sample_dir, const std::string& base, const std::string& folder) {
    // Copied files keep the letter case of their sample names. copy_file throws if the target
    // exists, so a family can be copied into a given folder only once.
    for (const auto& entry : fs::directory_iterator(SamplePath(sample_dir))) {
        const std::string name = entry.path().filename().string();
        // The size test comes first so that the index into name stays in range. Requiring a dot
        // right after the base keeps out longer names: for "customer" (8 letters), "CUSTOMER.PX"
        // has its dot at index 8 and is taken, while "customer2.db" has '2' there and is not.
        if (name.size() > base.size() && name[base.size()] == '.' &&
            diduriza::sys::EqualsIgnoreCase(name.substr(0, base.size()), base)) {
            fs::copy_file(entry.path(), fs::path(folder) / name);
        }
    }
}

// Overwrites bytes of a file with '!', as the damage commands do.
void Damage(const std::string& path, std::streamoff offset, int count) {
    // Opening for both reading and writing keeps the existing contents; out alone would empty the
    // file. The bytes are replaced in place, so the file keeps its length as long as offset plus
    // count stays inside it.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open()) << path;
    file.seekp(offset);
    for (int i = 0; i < count; ++i) file.put('!');
}

// Turns an engine error into a number that a test can compare. The result is 0 both when nothing
// is thrown and when the error carries no entries, so tests expect either a value other than 0 or
// one exact code. Any other exception type passes through and fails the test.
uint16_t EngineCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDBEngineError& error) {
        return error.ErrorCount() > 0 ? error.Errors(0).ErrorCode() : 0;
    }
    return 0;
}

// The sample customer table (55 rows, primary key CustNo, secondary index
// ByCompany) copied into a folder of its own, reached through an alias.
class TableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = dir_.file("demo");
        fs::create_directory(folder_);
        CopyFamily("radstudio-10.4-dbdemos", "customer", folder_);
        // ASSERT rather than EXPECT: without the alias file no test could find its table, and a
        // fatal failure in SetUp skips the test body.
        ASSERT_TRUE(diduriza::sys::WriteStringToFile(
                        diduriza::sys::Env::Default(), dir_.file("aliases.ini"),
                        "[Demo]\nTYPE=STANDARD\nPATH=" + folder_ + "\n")
                        .ok());
        Session.SetConfigFile(dir_.file("aliases.ini"));
        table_.SetDatabaseName("Demo");
        table_.SetTableName("customer.db");
    }
    // The password list belongs to the session and not to the table, so a password left behind
    // would let a later test open an encrypted table that it expects to be refused.
    void TearDown() override { Session.RemoveAllPasswords(); }

    std::string Company() const { return table_.FieldByName("Company").AsString(); }

    // Members are destroyed in reverse order of declaration, so table_ goes before the dir_ that
    // holds its files. Keep table_ last.
    TempDir dir_;
    std::string folder_;
    TTable table_{nullptr};
};

TEST_F(TableTest, OpensWithRecordCountFieldsAndTheFirstRecord) {
    table_.SetTableName("CUSTOMER");  // no extension: .DB, and the case of the file does not matter
    table_.Open();
    ASSERT_TRUE(table_.Active());
    EXPECT_EQ(table_.RecordCount(), 55);
    ASSERT_EQ(table_.FieldCount(), 13);
    EXPECT_EQ(table_.Fields(0).FieldName(), "CustNo");
    EXPECT_EQ(table_.Fields(0).DataType(), ftFloat);
    EXPECT_EQ(table_.Fields(0).AsInteger(), 1221);
    EXPECT_EQ(Company(), "Kauai Dive Shoppe");
    EXPECT_EQ(table_.FieldByName("company").DataType(), ftString);
    EXPECT_EQ(table_.FieldByName("company").Size(), 30);
    EXPECT_DOUBLE_EQ(table_.FieldByName("TaxRate").AsFloat(), 8.5);
    EXPECT_EQ(table_.FieldByName("TaxRate").AsString(), "8.5");
    const TField& invoice = table_.FieldByName("LastInvoiceDate");
    EXPECT_EQ(invoice.DataType(), ftDateTime);
    // The time part is 01:05:03, or 3600 + 300 + 3 = 3903 seconds, about 0.04517 of a day. The
    // tolerance of 1e-9 day is under a tenth of a millisecond, so an error of a single second
    // would fail.
    EXPECT_EQ(invoice.AsString(), "1995-02-02 01:05:03.000");
    // 1995-02-02 is day 34732 of the toolkit's calendar (0 = 1899-12-30).
    EXPECT_NEAR(invoice.AsDateTime(), 34732 + (3600 + 5 * 60 + 3) / 86400.0, 1e-9);
    // The company name is neither a date nor a number, so these conversions must throw and not
    // quietly give 0.
    EXPECT_THROW(table_.FieldByName("Company").AsDateTime(), EDatabaseError);
    EXPECT_THROW(table_.FieldByName("Company").AsInteger(), EDatabaseError);
}

TEST_F(TableTest, WalksForwardAndBackward) {
    table_.Open();
    EXPECT_TRUE(table_.Bof());
    EXPECT_FALSE(table_.Eof());
    int forward = 0;
    // Eof turns true only when Next finds no further record, not on arrival at the last one. The
    // body therefore runs for record 55 too, and the count comes to 55 and not 54.
    for (; !table_.Eof(); table_.Next()) {
        ++forward;
        EXPECT_EQ(table_.RecNo(), forward);
    }
    EXPECT_EQ(forward, 55);
    EXPECT_EQ(table_.Fields(0).AsInteger(), 9841);  // Next at the end stays on the last record
    table_.Next();
    EXPECT_EQ(table_.Fields(0).AsInteger(), 9841);

    int backward = 0;
    // The mirror of the forward walk: Last leaves Bof false, and only the Prior made on record 1
    // sets it. That makes 55 steps, with the cursor still on the first record.
    for (table_.Last(); !table_.Bof(); table_.Prior()) ++backward;
    EXPECT_EQ(backward, 55);
    EXPECT_EQ(table_.Fields(0).AsInteger(), 1221);
    EXPECT_EQ(table_.RecNo(), 1);
}

TEST_F(TableTest, NullValuesReadAsNull) {
    table_.Open();
    table_.Next();  // Unisco has no second address line
    EXPECT_EQ(Company(), "Unisco");
    EXPECT_TRUE(table_.FieldByName("Addr2").IsNull());
    // A null reads as an empty string, so only IsNull tells it apart from empty text.
    EXPECT_EQ(table_.FieldByName("Addr2").AsString(), "");
    EXPECT_FALSE(table_.FieldByName("Addr1").IsNull());
}

TEST_F(TableTest, IndexNameSwitchesTheOrder) {
    table_.Open();
    table_.SetIndexName("ByCompany");
    EXPECT_EQ(table_.IndexName(), "ByCompany");
    EXPECT_TRUE(table_.Bof());
    EXPECT_EQ(Company(), "Action Club");
    table_.Last();
    EXPECT_EQ(Company(), "Waterspout SCUBA Center");
    EXPECT_EQ(table_.RecordCount(), 55);
    // An empty name selects the primary key order. The cursor stood on the last record by company,
    // so finding 1221 shows that a switch goes to the first record of the new order.
    table_.SetIndexName("");
    EXPECT_EQ(table_.Fields(0).AsInteger(), 1221);
}

// An index the engine does not maintain, left behind its table (TypSammlung's
// Zähler index): switched to on the open table it is brought up to date in
// memory, and an edit in that order lands on the right record.
TEST_F(TableTest, AnIndexLeftBehindIsBroughtUpToDateWhenSelected) {
    CopyFamily("pxlib-testdata-2003", "TypSammlung", folder_);
    const std::string index_file = folder_ + "/TypSammlung.X0C";
    // Kept for the byte comparison at the end, which shows that neither selecting the index nor
    // posting an edit rewrote its file.
    std::string before;
    ASSERT_TRUE(diduriza::sys::ReadFileToString(diduriza::sys::Env::Default(), index_file, &before).ok());
    table_.SetTableName("TypSammlung.DB");
    table_.Open();
    table_.SetIndexName("Zähler");
    // Walks the whole table in the current index order. It leaves the cursor at the end, so
    // callers must go back to First before they position on a record.
    const auto counters = [&] {
        std::vector<int> values;
        for (table_.First(); !table_.Eof(); table_.Next())
            values.push_back(table_.FieldByName("Zähler").AsInteger());
        return values;
    };
    EXPECT_EQ(counters(), (std::vector<int>{1, 2, 3, 4, 5}));
    table_.First();
    table_.Next();  // Zähler 2
    table_.Edit();
    // The edited field is not the key of the selected index, so the record keeps its place and can
    // be found again by the same First and Next. The Alpha text below confirms which record it is
    // without relying on position.
    table_.FieldByName("Integer lang").SetAsInteger(77);
    table_.Post();
    EXPECT_EQ(table_.IndexName(), "Zähler");
    EXPECT_EQ(counters(), (std::vector<int>{1, 2, 3, 4, 5}));
    table_.First();
    table_.Next();
    EXPECT_EQ(table_.FieldByName("Integer lang").AsInteger(), 77);
    EXPECT_EQ(table_.FieldByName("Alpha").AsString(), "Zweite Zeile");
    std::string after;
    ASSERT_TRUE(diduriza::sys::ReadFileToString(diduriza::sys::Env::Default(), index_file, &after).ok());
    EXPECT_TRUE(after == before) << "the index file is left as it was";
}

TEST_F(TableTest, IndexNameOnAClosedTableIsRecordedAndUsedAtTheNextOpen) {
    table_.SetIndexName("ByCompany");
    EXPECT_FALSE(table_.Active());
    table_.Open();
    EXPECT_EQ(Company(), "Action Club");
    table_.Close();
    EXPECT_EQ(table_.IndexName(), "ByCompany");
}

TEST_F(TableTest, AnUnknownIndexIsRefusedAndTheTableStaysOnItsIndex) {
    table_.Open();
    // Moves off the first record so that the last check means something: a refused switch must
    // keep the cursor where it was, not just the old index.
    table_.Next();
    EXPECT_NE(EngineCode([&] { table_.SetIndexName("NoSuchIndex"); }), 0);
    EXPECT_TRUE(table_.Active());
    EXPECT_EQ(table_.IndexName(), "");
    EXPECT_EQ(Company(), "Unisco");
}

TEST_F(TableTest, IndexDefsListPrimaryThenSecondary) {
    // Fills the list without opening the table, as the next check shows.
    table_.IndexDefs().Update();  // works on a closed table too
    EXPECT_FALSE(table_.Active());
    TIndexDefs& defs = table_.IndexDefs();
    ASSERT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs.Items(0).Name(), "");
    EXPECT_EQ(defs.Items(0).Fields(), "CustNo");
    EXPECT_TRUE(defs.Items(0).Options().Contains(ixPrimary));
    EXPECT_TRUE(defs.Items(0).Options().Contains(ixUnique));
    EXPECT_EQ(defs.Items(1).Name(), "ByCompany");
    EXPECT_EQ(defs.Items(1).Fields(), "Company");
    EXPECT_FALSE(defs.Items(1).Options().Contains(ixPrimary));
    EXPECT_EQ(defs.Find("bycompany"), &defs.Items(1));
    // Valid positions run from 0 to Count() - 1, here 0 and 1, so 2 is the first one outside.
    EXPECT_THROW(defs.Items(2), EListError);

    // Every definition can be selected by its name, as the table test does.
    table_.Open();
    // The empty name at position 0 selects the primary key, so the loop ends on the secondary
    // index.
    for (int i = 0; i < defs.Count(); ++i) table_.SetIndexName(defs.Items(i).Name());
    EXPECT_EQ(table_.IndexName(), "ByCompany");
}

TEST_F(TableTest, ToolkitMistakesAreNotEngineErrors) {
    // Handlers are tried in order, so EDBEngineError must come before the wider EDatabaseError or
    // engine errors would pass as toolkit ones. The empty last handler is the success case.
    const auto expect_toolkit_error = [](const std::function<void()>& action, const char* what) {
        try {
            action();
            ADD_FAILURE() << what << ": no error";
        } catch (const EDBEngineError&) {
            ADD_FAILURE() << what << ": an engine error";
        } catch (const EDatabaseError&) {
        }
    };
    TTable unnamed(nullptr);
    expect_toolkit_error([&] { unnamed.Open(); }, "no table name");
    expect_toolkit_error([&] { unnamed.RecordCount(); }, "closed data set");
    EXPECT_FALSE(unnamed.Active());

    table_.Open();
    expect_toolkit_error([&] { table_.SetTableName("orders.db"); }, "renaming an open table");
    expect_toolkit_error([&] { table_.SetDatabaseName("Other"); }, "moving an open table");
    expect_toolkit_error([&] { table_.FieldByName("Nope"); }, "unknown field");
    // The refused setters must also leave the old names in place.
    EXPECT_EQ(table_.TableName(), "customer.db");
    EXPECT_EQ(table_.DatabaseName(), "Demo");
    EXPECT_THROW(table_.Fields(13), EListError);
}

TEST_F(TableTest, MissingAndDamagedTablesRaiseEngineErrors) {
    table_.SetTableName("nothing.db");
    EXPECT_NE(EngineCode([&] { table_.Open(); }), 0);
    EXPECT_FALSE(table_.Active());

    table_.SetTableName("customer.db");
    Damage(folder_ + "/customer.db", 7, 1);
    EXPECT_NE(EngineCode([&] { table_.Open(); }), 0);
    EXPECT_FALSE(table_.Active());
}

TEST_F(TableTest, ADamagedSecondaryIndexRefusesOnlyTheSwitchToIt) {
    // Overwrites offsets 1 to 7 of the secondary index only. The table and its primary index stay
    // whole, so the open on the next line must still succeed.
    Damage(folder_ + "/customer.xg0", 1, 7);
    table_.Open();
    // The damaged index is still listed, so that a test of every index meets it.
    ASSERT_NE(table_.IndexDefs().Find("ByCompany"), nullptr);
    // With the table open, a failed switch falls back to the order in use. Below, with the table
    // closed, the same name is accepted at first and it is the open that fails.
    EXPECT_NE(EngineCode([&] { table_.SetIndexName("ByCompany"); }), 0);
    EXPECT_TRUE(table_.Active());
    EXPECT_EQ(table_.IndexName(), "");
    table_.Close();

    table_.SetIndexName("ByCompany");  // recorded; the open checks it
    EXPECT_NE(EngineCode([&] { table_.Open(); }), 0);
    EXPECT_FALSE(table_.Active());
}

TEST_F(TableTest, EncryptedTablesOpenWithASessionPassword) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted", folder_);
    table_.SetTableName("encrypted.db");
    EXPECT_EQ(EngineCode([&] { table_.Open(); }), px::DBIERR_NOTSUFFTABLERIGHTS);
    Session.AddPassword("123");
    table_.Open();
    EXPECT_EQ(table_.RecordCount(), 4);
    EXPECT_EQ(table_.Fields(1).AsString(), "Value 1");
    // Closing first matters, since the password is checked on opening. The second refusal shows
    // that the table does not remember a password the session has dropped.
    table_.Close();
    Session.RemovePassword("123");
    EXPECT_EQ(EngineCode([&] { table_.Open(); }), px::DBIERR_NOTSUFFTABLERIGHTS);
}

TEST_F(TableTest, DatabaseNameMayBeADirectoryOrAnOpenConnection) {
    table_.SetDatabaseName(folder_);
    table_.Open();
    EXPECT_EQ(table_.RecordCount(), 55);
    table_.Close();

    TDatabase database(nullptr);
    // The alias file defines only Demo, so "work" can be resolved only through this open
    // connection.
    database.SetDatabaseName("work");
    database.SetDriverName("STANDARD");
    database.Params().Add("PATH=" + folder_);
    database.Open();
    table_.SetDatabaseName("work");
    table_.Open();
    EXPECT_EQ(table_.RecordCount(), 55);
}

TEST_F(TableTest, EmptyTableIsAtBothEndsWithNullFields) {
    CopyFamily("rparadox-extdata", "empty", folder_);
    table_.SetTableName("empty.db");
    table_.Open();
    EXPECT_EQ(table_.RecordCount(), 0);
    EXPECT_TRUE(table_.Bof());
    EXPECT_TRUE(table_.Eof());
    EXPECT_EQ(table_.RecNo(), 0);
    ASSERT_GT(table_.FieldCount(), 0);
    EXPECT_TRUE(table_.Fields(0).IsNull());
    // Moving in an empty table must neither throw nor leave the end state.
    table_.Next();
    table_.Prior();
    EXPECT_TRUE(table_.Eof());
}

TEST_F(TableTest, BlobFieldsReadFromTheBlobFile) {
    CopyFamily("radstudio-10.4-dbdemos", "biolife", folder_);
    table_.SetTableName("biolife");
    table_.Open();
    const TField& notes = table_.FieldByName("Notes");
    EXPECT_EQ(notes.DataType(), ftMemo);
    EXPECT_TRUE(notes.IsBlob());
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix
    // without searching the whole memo.
    EXPECT_EQ(notes.AsString().rfind("Also known as the big spotted triggerfish.", 0), 0u);
    const TField& graphic = table_.FieldByName("Graphic");
    EXPECT_EQ(graphic.DataType(), ftGraphic);
    EXPECT_GT(graphic.BlobSize(), 1000u);
    EXPECT_EQ(graphic.AsBlob().size(), graphic.BlobSize());
    EXPECT_THROW(table_.FieldByName("Category").AsBlob(), EDatabaseError);
}

TEST_F(TableTest, DeleteTableRemovesTheFamilyOfAClosedTable) {
    table_.Open();
    // Deletion is refused while the table is open, and the check after it shows that the file is
    // untouched.
    EXPECT_THROW(table_.DeleteTable(), EDatabaseError);
    EXPECT_TRUE(fs::exists(folder_ + "/customer.db"));
    table_.Close();
    table_.DeleteTable();
    for (const auto& entry : fs::directory_iterator(folder_)) {
        // Names are lowered first so that files of any letter case are caught. The dot in the
        // prefix limits the check to the deleted family.
        EXPECT_NE(
            diduriza::sys::ToLowerAscii(entry.path().filename().string()).rfind("customer.", 0), 0u)
            << entry.path();
    }
    EXPECT_EQ(EngineCode([&] { table_.DeleteTable(); }), px::DBIERR_NOSUCHTABLE);
}

TEST_F(TableTest, IndexOptionsFollowTheIndexFiles) {
    CopyFamily("pxlib-testdata-2003", "TypSammlung", folder_);
    struct Case {
        const char* table;
        const char* index;
        TIndexOptions options;
    };
    const Case cases[] = {
        {"customer.db", "ByCompany", {ixCaseInsensitive}},
        {"TypSammlung.DB", "Numerisch", {ixNonMaintained}},
        {"TypSammlung.DB", "", {ixPrimary, ixUnique}},
    };
    for (const Case& c : cases) {
        table_.SetTableName(c.table);
        // The definitions must be read again after each change of table name. def is used only
        // before the next Update.
        table_.IndexDefs().Update();
        const TIndexDef* def = table_.IndexDefs().Find(c.index);
        ASSERT_NE(def, nullptr) << c.table << " " << c.index;
        // The sets are compared whole, so an extra option fails as surely as a missing one.
        EXPECT_TRUE(def->Options() == c.options) << c.table << " " << c.index;
    }
}

TEST_F(TableTest, MemoTextComesInUtf8) {
    CopyFamily("python-pxlib-fixtures", "KOMMENT", folder_);  // code page 865
    table_.SetTableName("KOMMENT.DB");
    table_.Open();
    std::string memos;
    for (table_.First(); !table_.Eof(); table_.Next()) {
        // All memos are joined so that the test need not know which record holds the word.
        memos += table_.FieldByName("Kommentar").AsString();
    }
    // The letter ø is the single byte 0x9B in code page 865 and the two bytes C3 B8 in UTF-8. The
    // literal is split after B8 because a hex escape takes every hex digit that follows, and the
    // 'd' of the next part would be read as one.
    EXPECT_NE(memos.find("N\xC3\xB8"
                         "dhjelps aktivitete"),
              std::string::npos);  // "Nødhjelps"
}

TEST_F(TableTest, EmptyDatabaseNameIsTheCurrentDirectory) {
    const fs::path old = fs::current_path();
    fs::current_path(folder_);
    table_.SetDatabaseName("");
    // Nothing here may leave the test early, or the process would stay in the temporary folder.
    // That is why the checks are EXPECT and not ASSERT, and why RecordCount, which throws on a
    // closed table, is called only if the open worked.
    EXPECT_NO_THROW(table_.Open());
    EXPECT_EQ(table_.Active() ? table_.RecordCount() : -1, 55);
    table_.Close();
    fs::current_path(old);
}

}  // namespace
