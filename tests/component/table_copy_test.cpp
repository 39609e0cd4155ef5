#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "system/fault_env.h"
#include "paradox/integrity.h"
#include "paradox/lock/lock_key.h"
#include "system/env.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tests/component/component_fixture.h"

namespace diduriza::testing {
namespace {

constexpr char kDemos[] = "radstudio-10.4-dbdemos";
constexpr char kTrail[] = "RepairTable called by SetIndex called by ChangeIndex";

// SZDD packing with literals only: a control byte of eight set bits before
// every eight bytes is valid packed data.
std::string PackSzdd(const std::string& data) {
    std::string packed = "SZDD\x88\xF0\x27\x33";
    packed += 'A';
    packed += '\0';
    for (int shift = 0; shift < 32; shift += 8) packed += static_cast<char>(data.size() >> shift);
    for (size_t i = 0; i < data.size(); i += 8) {
        packed += '\xFF';
        packed += data.substr(i, 8);
    }
    return packed;
}

class CopyTableTest : public ComponentFixture {
  protected:
    CopyTableTest() {
        Session.SetConfigFile(dir_.file("aliases.ini"));
        std::filesystem::create_directory(source_dir_);
        std::filesystem::create_directory(dest_dir_);
        CopySampleFamily(kDemos, "country", source_dir_);
    }

    // The country family's files under base in directory, as the sample has them.
    void ExpectCountryCopy(const std::string& directory, const std::string& base) {
        for (const char* extension : {".db", ".px"}) {
            EXPECT_EQ(ReadBytes(directory + "/" + base + extension),
                      ReadBytes(SamplePath(std::string(kDemos) + "/country" + extension)))
                << base << extension;
        }
    }
    int CountLogged(const std::string& other_info) const {
        int count = 0;
        for (const LogRecord& record : LogRecords()) count += record.other_info == other_info;
        return count;
    }

    const std::string source_dir_ = dir_.file("source");
    const std::string dest_dir_ = dir_.file("dest");
};

TEST_F(CopyTableTest, SameAliasCopiesThroughTheEngine) {
    Session.AddStandardAlias("COPYSAME", source_dir_, "PARADOX");
    WriteBytes(source_dir_ + "/other.tv", "view settings only the destination has");
    TTable* source = MakeTable("COPYSAME", "country.db");
    TTable* dest = MakeTable("COPYSAME", "other.db");
    EXPECT_TRUE(access_.CopyTable(source, dest, kTrail));
    ExpectCountryCopy(source_dir_, "other");
    // The engine replaces the destination's whole family.
    EXPECT_FALSE(std::filesystem::exists(source_dir_ + "/other.tv"));
    EXPECT_TRUE(LogRecords().empty());
}

// The way is chosen by comparing the DatabaseNames as texts.
TEST_F(CopyTableTest, WayChosenByTheDatabaseNames) {
    struct Case {
        const char* name;
        std::string source_db;
        std::string dest_db;
        std::string dest_dir;
        bool engine_tried;
    };
    std::filesystem::create_directory(dir_.file("Mixed"));
    CopySampleFamily(kDemos, "country", dir_.file("Mixed"));
    const Case cases[] = {
        {"same directory: engine copy, then plain copy", source_dir_, source_dir_, source_dir_,
         true},
        {"different directories: plain copy", source_dir_, dest_dir_, dest_dir_, false},
        {"names differing only in case: plain copy", dir_.file("Mixed"), dir_.file("MIXED"),
         dir_.file("Mixed"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(LogPath());
        WriteBytes(c.dest_dir + "/other.tv", "view settings only the destination has");
        TTable* source = MakeTable(c.source_db, "country.db");
        TTable* dest = MakeTable(c.dest_db, "other.db");
        EXPECT_TRUE(access_.CopyTable(source, dest, kTrail));
        ExpectCountryCopy(c.dest_dir, "other");
        // A plain file copy leaves files that only the destination has.
        EXPECT_TRUE(std::filesystem::exists(c.dest_dir + "/other.tv"));
        // A directory is no alias: the engine copy cannot open its connection.
        EXPECT_EQ(CountLogged("copy table failed"), c.engine_tried ? 1 : 0);
        ASSERT_EQ(LogRecords().size(), c.engine_tried ? 1u : 0u);
        if (c.engine_tried) {
            EXPECT_EQ(LogRecords().front().trail,
                      "CopyTableBDE called by CopyTable called by " + std::string(kTrail));
        }
    }
}

// A directory among the source's files makes every plain file copy fail.
TEST_F(CopyTableTest, FallBackOrder) {
    std::filesystem::create_directory(source_dir_ + "/country.old");
    // Two databases: plain copy, then the LZ copy, which copies the files.
    EXPECT_TRUE(access_.CopyTable(MakeTable(source_dir_, "country.db"),
                                  MakeTable(dest_dir_, "other.db"), kTrail));
    ExpectCountryCopy(dest_dir_, "other");
    EXPECT_TRUE(LogRecords().empty());
    // One database: engine copy, then one plain copy, never the LZ copy.
    EXPECT_FALSE(access_.CopyTable(MakeTable(source_dir_, "country.db"),
                                   MakeTable(source_dir_, "third.db"), kTrail));
    EXPECT_EQ(OtherInfos(), std::vector<std::string>{"copy table failed"});
}

TEST_F(CopyTableTest, SourceFailingItsTestCopiesNothing) {
    std::filesystem::resize_file(source_dir_ + "/country.db", 16);
    CopySampleFamily(kDemos, "country", dest_dir_, "other");
    TTable* source = MakeTable(source_dir_, "country.db");
    TTable* dest = MakeTable(dest_dir_, "other.db");
    dest->Open();
    EXPECT_FALSE(access_.CopyTable(source, dest, kTrail));
    EXPECT_FALSE(source->Active());
    EXPECT_FALSE(dest->Active());
    ExpectCountryCopy(dest_dir_, "other");
    EXPECT_EQ(OtherInfos(),
              (std::vector<std::string>{"testing table:country.db and all its indexes",
                                        "Copy table failed"}));
    ASSERT_FALSE(LogRecords().empty());
    EXPECT_EQ(LogRecords().back().trail, "CopyTable called by " + std::string(kTrail));
}

TEST_F(CopyTableTest, BothTablesClosedAfterACopy) {
    CopySampleFamily(kDemos, "country", dest_dir_, "other");
    TTable* source = MakeTable(source_dir_, "country.db");
    TTable* dest = MakeTable(dest_dir_, "other.db");
    source->Open();
    dest->Open();
    EXPECT_TRUE(access_.CopyTable(source, dest, kTrail));
    EXPECT_FALSE(source->Active());
    EXPECT_FALSE(dest->Active());
}

TEST_F(CopyTableTest, FamilyTakesTheDestinationsBaseName) {
    const std::vector<std::string> extensions = {"DB", "PX", "X01"};
    for (const std::string& extension : extensions) {
        WriteBytes(source_dir_ + "/NAME." + extension, "bytes of NAME." + extension);
    }
    access_.CopyTableAPI(MakeTable(source_dir_, "NAME.DB"), MakeTable(dest_dir_, "OTHER.DB"),
                         kTrail, false, false);
    // The test open of the copy takes its lock first, so the lock file may be there.
    std::vector<std::string> names = FolderNames(dest_dir_);
    std::erase_if(names, [](const std::string& name) { return px::IsLockFileName(name); });
    EXPECT_EQ(names, (std::vector<std::string>{"OTHER.DB", "OTHER.PX", "OTHER.X01"}));
    for (const std::string& extension : extensions) {
        EXPECT_EQ(ReadBytes(dest_dir_ + "/OTHER." + extension), "bytes of NAME." + extension);
    }
}

TEST_F(CopyTableTest, PackedFamilyIsUnpackedByTheLZCopyOnly) {
    const std::string packed_dir = dir_.file("packed");
    std::filesystem::create_directory(packed_dir);
    for (const char* extension : {".db", ".px"}) {
        WriteBytes(packed_dir + "/country" + extension,
                   PackSzdd(ReadBytes(source_dir_ + "/country" + extension)));
    }
    TTable* source = MakeTable(packed_dir, "country.db");
    // The plain copy hands the packed bytes on: the destination fails its test.
    EXPECT_FALSE(
        access_.CopyTableAPI(source, MakeTable(dest_dir_, "other.db"), kTrail, false, false));
    ASSERT_FALSE(OtherInfos().empty());
    EXPECT_EQ(OtherInfos().back(), "Testing destination table of table copy");
    EXPECT_TRUE(
        access_.CopyTableAPI(source, MakeTable(dest_dir_, "other.db"), kTrail, false, true));
    ExpectCountryCopy(dest_dir_, "other");
}

TEST_F(CopyTableTest, LZFileCopy) {
    const std::string data = ReadBytes(source_dir_ + "/country.px");
    WriteBytes(dir_.file("packed.px"), PackSzdd(data));
    EXPECT_TRUE(access_.CopyFileLZ(dir_.file("packed.px"), dir_.file("unpacked.px")));
    EXPECT_EQ(ReadBytes(dir_.file("unpacked.px")), data);
    EXPECT_TRUE(access_.CopyFileLZ(source_dir_ + "/country.px", dir_.file("plain.px")));
    EXPECT_EQ(ReadBytes(dir_.file("plain.px")), data);
    // A source that cannot be read leaves the destination as it was.
    WriteBytes(dir_.file("kept.px"), "kept");
    EXPECT_TRUE(access_.CopyFileLZ(dir_.file("missing.px"), dir_.file("kept.px")));
    EXPECT_EQ(ReadBytes(dir_.file("kept.px")), "kept");
    // A copy onto the source itself, under another case of its name, is refused.
    EXPECT_FALSE(access_.CopyFileLZ(dir_.file("kept.px"), dir_.file("KEPT.PX")));
    EXPECT_EQ(ReadBytes(dir_.file("kept.px")), "kept");
}

// Two DatabaseNames that differ only in case name one directory: with one
// TableName both tables are the same files, and no way of copying may harm them.
TEST_F(CopyTableTest, CopyOntoItselfLeavesTheTableIntact) {
    const std::string upper = dir_.file("SOURCE");
    // Whatever the outcome, the files keep their bytes (the test of the
    // destination then finds the intact table).
    access_.CopyTable(MakeTable(source_dir_, "country.db"), MakeTable(upper, "country.db"), kTrail);
    ExpectCountryCopy(source_dir_, "country");
}

// Every row of a table as text, in primary order.
std::string Rows(TTable* table) {
    std::string rows;
    table->Open();
    for (table->First(); !table->Eof(); table->Next()) {
        for (int i = 0; i < table->FieldCount(); ++i) rows += table->Fields(i).AsString() + "\t";
        rows += "\n";
    }
    table->Close();
    return rows;
}

// The Env installed in the session fails the k-th file call of a copy
// between two folders, for k = 1, 2, ... until a copy meets no fault. The
// destination holds another table before: whatever the outcome, the source
// keeps its bytes, nothing but an engine error is turned into the result,
// and afterwards the destination checks clean and holds its old rows or the
// source's (the source's when the copy is reported done).
class CopyTableFaultSweep : public CopyTableTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CopyTableFaultSweep, EveryFileFaultLeavesBothTablesSound) {
    const std::string base = GetParam();
    CopySampleFamily(kDemos, base, source_dir_, "source");
    const std::string dest_db = dest_dir_ + "/other.db";
    const std::string new_rows = Rows(MakeTable(source_dir_, "source.db"));
    const std::string golden = dir_.file("golden");
    std::filesystem::create_directory(golden);
    CopySampleFamily(kDemos, "nextcust", golden, "other");
    const std::string old_rows = Rows(MakeTable(golden, "other.db"));
    const std::vector<std::string> source_files = FolderNames(source_dir_);
    std::vector<std::string> source_bytes;
    for (const std::string& name : source_files) {
        source_bytes.push_back(ReadBytes(source_dir_ + "/" + name));
    }

    diduriza::sys::FaultEnv env(diduriza::sys::Env::Default());
    const diduriza::sys::ScopedEnv installed(&env);
    int k = 1;
    int calls = 0;
    int copied_after_fault = 0;
    for (;; ++k) {
        std::filesystem::remove_all(dest_dir_);
        std::filesystem::copy(golden, dest_dir_);
        env.Reset();
        env.FailNth(diduriza::sys::FaultOp::kAny, k);
        bool copied = false;
        try {
            copied = access_.CopyTable(MakeTable(source_dir_, "source.db"),
                                       MakeTable(dest_dir_, "other.db"), kTrail);
        } catch (const EDBEngineError& error) {
            ADD_FAILURE() << "fault " << k << ": engine error let out: " << error.Message();
        } catch (const Exception&) {
            // The toolkit's own errors pass, as every operation lets them.
        }
        const bool faulted = env.fired() > 0;
        calls = env.count(diduriza::sys::FaultOp::kAny);
        env.Disarm();
        ASSERT_EQ(FolderNames(source_dir_), source_files) << "fault " << k;
        for (size_t i = 0; i < source_files.size(); ++i) {
            if (px::IsLockFileName(source_files[i])) continue;
            EXPECT_EQ(ReadBytes(source_dir_ + "/" + source_files[i]), source_bytes[i])
                << "fault " << k << ": " << source_files[i];
        }
        for (const char* table : {"source", "other"}) {
            const std::string db = (table == std::string("source") ? source_dir_ : dest_dir_) +
                                   "/" + table + ".db";
            const diduriza::px::IntegrityReport report = diduriza::px::CheckIntegrity(db);
            EXPECT_TRUE(report.ok()) << "fault " << k << ": " << db << ": "
                                     << (report.ok() ? "" : report.problems.front().ToString());
        }
        const std::string rows = Rows(MakeTable(dest_dir_, "other.db"));
        EXPECT_TRUE(rows == old_rows || rows == new_rows) << "fault " << k;
        if (copied) {
            EXPECT_EQ(rows, new_rows) << "fault " << k;
        }
        if (!faulted) {
            EXPECT_TRUE(copied);
            break;
        }
        copied_after_fault += copied;
    }
    std::printf("[ sweep    ] table copy of %s: %d file calls, each failed in turn; %d copies "
                "still done\n",
                base.c_str(), calls, copied_after_fault);
    EXPECT_EQ(k - 1, calls);
}

INSTANTIATE_TEST_SUITE_P(Families, CopyTableFaultSweep, ::testing::Values("country", "customer"));

}  // namespace
}  // namespace diduriza::testing
