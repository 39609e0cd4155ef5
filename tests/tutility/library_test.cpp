// The library's contract at its C boundary: sessions checked, texts bounded,
// descriptor arrays never overrun, a null password taken for none, refusals
// that leave the table as it was, and verify passing every sound sample.
#include <cstring>
#include <filesystem>

#include "paradox/errors.h"
#include "paradox/integrity.h"
#include "paradox/lock/lock_manager.h"
#include "tests/paradox/engine_fixture.h"
#include "tests/tutility/tutility_fixture.h"

namespace diduriza::testing {
namespace {

const char* const kRad = "radstudio-10.4-dbdemos";

class LibraryTest : public TUtilityTest {
  protected:
    // googletest builds a fresh fixture object for each test, so each one gets a folder of its
    // own. Most tests also make it the current folder, since the library's result and work tables
    // are named without a path.
    TempDir dir_;
};

// The fixture already holds session_, so the one opened here must differ from it and from 0, and
// closing it must leave session_ usable.
TEST_F(LibraryTest, SessionsAreHandedOutAndChecked) {
    EXPECT_EQ(lib().init(nullptr), px::DBIERR_INVALIDPARAM);
    hTUses second = 0;
    ASSERT_EQ(lib().init(&second), 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(second, session_);
    EXPECT_EQ(lib().exit(second), 0);
    // A handle is good for one exit only; closing it again is refused just as 0 is.
    EXPECT_EQ(lib().exit(second), px::DBIERR_INVALIDHNDL);
    EXPECT_EQ(lib().exit(0), px::DBIERR_INVALIDHNDL);

    // Every call with a closed session is refused before it does anything.
    const std::string db = CopyFamily(kRad, "customer", dir_);
    // The table names passed to the calls below are relative. With the current folder moved here,
    // a VERIFY.DB or FIX_BAK.DB made in spite of the refusal would land where the last two checks
    // look for it.
    std::filesystem::current_path(dir_.path());
    int32_t level = 0;
    uint16_t c[7] = {};
    Descriptor d;
    d.Size();
    EXPECT_EQ(lib().verify(second, db.c_str(), "PARADOX", "VERIFY.DB", nullptr, 0, &level),
              px::DBIERR_INVALIDHNDL);
    EXPECT_EQ(lib().count(second, db.c_str(), &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]),
              px::DBIERR_INVALIDHNDL);
    EXPECT_EQ(lib().fill(second, &d.desc, db.c_str(), nullptr), px::DBIERR_INVALIDHNDL);
    // Rebuild takes no session argument and works with session_, so the closed handle is swapped
    // in for this one call. The second swap puts the live session back for the rest of the test.
    std::swap(second, session_);
    EXPECT_EQ(Rebuild(db.c_str(), &d.desc), px::DBIERR_INVALIDHNDL);
    std::swap(second, session_);
    EXPECT_EQ(lib().set_progress(second, nullptr, nullptr), px::DBIERR_INVALIDHNDL);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("VERIFY.DB")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("FIX_BAK.DB")));
}

TEST_F(LibraryTest, ErrorTextsFitTheirBuffer) {
    // The buffer is meant to be longer than the library's limit and is filled with 'x', so that a
    // write past kTUErrorStringSize shows up as a changed byte instead of damaging the stack.
    char buffer[200];
    for (const DBIResult code : {px::DBIERR_HEADERCORRUPT, px::DBIERR_OSEMFILE, DBIResult{0x7777}}) {
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_EQ(lib().error_string(code, buffer), 0);
        // strnlen stops at the limit: a text left without its terminator gives n equal to
        // kTUErrorStringSize and fails the next check, rather than being read on into the filler.
        const size_t n = strnlen(buffer, kTUErrorStringSize);
        ASSERT_LT(n, static_cast<size_t>(kTUErrorStringSize));
        EXPECT_GT(n, 0u);
        // The text is the engine's own, cut to one character less than the limit to leave room for
        // the terminator.
        EXPECT_EQ(std::string(buffer), px::ErrorText(code).substr(0, kTUErrorStringSize - 1));
        for (size_t i = kTUErrorStringSize; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'x');
    }
    EXPECT_EQ(lib().error_string(px::DBIERR_HEADERCORRUPT, nullptr), px::DBIERR_INVALIDPARAM);
}

TEST_F(LibraryTest, DescriptorHoldsTheStructure) {
    const std::string db = CopyFamily(kRad, "customer", dir_);
    Descriptor d;
    ASSERT_EQ(Describe(db, nullptr, &d), 0);
    const auto table = px::Table::Open(db);
    const px::TableInfo& info = table->Info();
    // The unary plus hands the macro a promoted copy of the member. The macros take their operands
    // by reference, which a member of a packed struct could not be bound to.
    ASSERT_EQ(+d.desc.iFldCount, info.fields.size());
    for (size_t i = 0; i < info.fields.size(); ++i) {
        // Field numbers count from 1 while the array counts from 0, so fields[0] carries number 1.
        EXPECT_EQ(+d.fields[i].iFldNum, i + 1);
        EXPECT_EQ(std::string(d.fields[i].szName), info.fields[i].name);
        // The type and units are compared for alpha fields only; the length in bytes is compared
        // for every type.
        if (info.fields[i].type == px::FieldType::kAlpha) {
            EXPECT_EQ(+d.fields[i].iFldType, fldZSTRING);
            EXPECT_EQ(+d.fields[i].iUnits1, info.fields[i].size);
        }
        EXPECT_EQ(+d.fields[i].iLen, info.fields[i].bytes);
    }
    // The primary index first, then the secondary one of the .XG0.
    ASSERT_EQ(+d.desc.iIdxCount, 2);
    EXPECT_TRUE(d.indexes[0].bPrimary != 0);
    EXPECT_EQ(+d.indexes[0].iFldsInKey, info.key_field_count);
    EXPECT_FALSE(d.indexes[1].bPrimary != 0);
    EXPECT_EQ(std::string(d.indexes[1].szName), table->Indexes().back().name);
    EXPECT_EQ(+d.desc.iSecRecCount, 0);
    EXPECT_FALSE(d.desc.bProtected != 0);
    ASSERT_GT(+d.desc.iOptParams, 0);
    EXPECT_EQ(std::string(d.params[0].szName), "LEVEL");
}

// Counts in the header that do not fit the file (the demonstration's damage
// of one byte of the record count, the block counts zeroed) leave the field
// descriptions sound: they give the structure, and the rebuild recounts.
TEST_F(LibraryTest, AHeaderWhoseCountsAloneAreWrongStillGivesTheStructure) {
    struct Case {
        const char* dir;
        const char* base;
        size_t offset;
        // A std::string and not a char pointer, because some patches consist of zero bytes, at
        // which a C string would end.
        std::string bytes;
    };
    // The "!" replaces the single byte at offset 7; the twelve zeros cover offsets 6 to 17, that
    // byte included.
    const Case cases[] = {{kRad, "customer", 7, "!"},
                          {"paradoxdriver-testdata/db", "CUSTOMER", 7, "!"},
                          {kRad, "orders", 6, std::string(12, '\0')},
                          {"paradoxdriver-testdata/db", "ORDERS", 6, std::string(12, '\0')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " at " + std::to_string(c.offset));
        // Each case has its own folder: customer and CUSTOMER would be the same file where the
        // file system ignores case, and the work tables of one rebuild would lie in the way of the
        // next.
        TempDir dir;
        const std::string db = CopyFamily(c.dir, c.base, dir);
        // The rows and the sound descriptor have to be read before the patch, as the engine will
        // not open the table after it.
        const auto rows = Rows(db, "");
        Descriptor sound;
        ASSERT_EQ(Describe(db, nullptr, &sound), 0);
        Patch(db, c.offset, c.bytes);
        // This proves that the patch really does damage: the engine refuses the table, while
        // Describe just below still gets its structure.
        EXPECT_THROW(px::Table::Open(db), px::EngineError);
        Descriptor d;
        ASSERT_EQ(Describe(db, nullptr, &d), 0);
        EXPECT_EQ(+d.desc.iFldCount, +sound.desc.iFldCount);
        EXPECT_EQ(+d.desc.iIdxCount, +sound.desc.iIdxCount);
        std::filesystem::current_path(dir.path());
        (void)Rebuild(db.c_str(), &d.desc);
        EXPECT_EQ(Rows(db, ""), rows);
    }
}

TEST_F(LibraryTest, ArraysTooSmallAreRefusedWithoutWritingPastThem) {
    const std::string db = CopyFamily(kRad, "customer", dir_);
    uint16_t* c = nullptr;
    Descriptor d;
    // c points into the descriptor's own counts, so this call to count supplies the numbers from
    // which Size then prepares the arrays.
    c = d.counts;
    ASSERT_EQ(lib().count(session_, db.c_str(), &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]),
              0);
    // One missing output among the seven is enough for a refusal.
    EXPECT_EQ(lib().count(session_, db.c_str(), &c[0], nullptr, &c[2], &c[3], &c[4], &c[5], &c[6]),
              px::DBIERR_INVALIDPARAM);
    // The values are positions in counts: 0 for the fields, 1 for the indexes, 5 for the optional
    // parameters.
    for (int member : {0, 1, 5}) {
        // Sizing again in each round restores the count lowered in the round before, so that just
        // one is short at a time.
        d.Size();
        std::memset(static_cast<void*>(d.fields.data()), 0xAB, d.fields.size() * sizeof(FLDDesc));
        std::memset(static_cast<void*>(d.indexes.data()), 0xAB, d.indexes.size() * sizeof(IDXDesc));
        const std::vector<FLDDesc> untouched = d.fields;
        // Only the announced count drops; the array keeps its full length. For this table two
        // indexes are announced as one, so an entry written past the announced end would still
        // fall in memory the test owns.
        if (member == 0) --d.desc.iFldCount;
        if (member == 1) --d.desc.iIdxCount;
        if (member == 5) --d.desc.iOptParams;
        EXPECT_EQ(lib().fill(session_, &d.desc, db.c_str(), nullptr), px::DBIERR_INVALIDPARAM);
        // The whole field array must still hold its pattern, also when the index or parameter
        // count is the short one: fill has to check all three counts before it writes the first
        // field.
        EXPECT_EQ(std::memcmp(d.fields.data(), untouched.data(), d.fields.size() * sizeof(FLDDesc)), 0);
    }
    EXPECT_EQ(lib().fill(session_, nullptr, db.c_str(), nullptr), px::DBIERR_INVALIDPARAM);
}

TEST_F(LibraryTest, PasswordNullMeansNone) {
    const std::string plain = CopyFamily(kRad, "customer", dir_);
    const std::string encrypted = CopyFamily("paradoxdriver-testdata/encrypt", "encryptedmemo", dir_);
    std::filesystem::current_path(dir_.path());
    EXPECT_EQ(Verify(plain, nullptr), 0);
    Descriptor d;
    EXPECT_EQ(Describe(plain, nullptr, &d), 0);

    EXPECT_EQ(Verify(encrypted, nullptr), px::DBIERR_NOTSUFFTABLERIGHTS);
    // The plain table was verified into the same VERIFY.DB just before and is sound, so this one
    // row stems from the refused call.
    EXPECT_EQ(Rows(dir_.file("VERIFY.DB"), "").size(), 1u) << "the refusal is reported";
    Descriptor e;
    EXPECT_EQ(Describe(encrypted, nullptr, &e), px::DBIERR_NOTSUFFTABLERIGHTS);
    Descriptor f;
    ASSERT_EQ(Describe(encrypted, "123", &f), 0);
    EXPECT_TRUE(f.desc.bProtected != 0);
    EXPECT_EQ(Verify(encrypted, "123"), 0);
}

TEST_F(LibraryTest, RefusedRebuildLeavesTheTable) {
    const std::string db = CopyFamily(kRad, "customer", dir_);
    const std::string encrypted = CopyFamily("paradoxdriver-testdata/encrypt", "encryptedmemo", dir_);
    const std::string bytes = ReadBytes(db);
    std::filesystem::current_path(dir_.path());
    Descriptor d;
    ASSERT_EQ(Describe(db, nullptr, &d), 0);
    EXPECT_EQ(Rebuild(db.c_str(), &d.desc, "DBASE"), px::DBIERR_UNKNOWNTBLTYPE);
    EXPECT_EQ(Rebuild(db.c_str(), nullptr), px::DBIERR_INVALIDPARAM);
    EXPECT_EQ(Rebuild(nullptr, &d.desc), px::DBIERR_INVALIDPARAM);
    // This spoils d for good, so the calls that need it otherwise intact come first.
    d.fields[1].iFldType = 0x3333;
    EXPECT_EQ(Rebuild(db.c_str(), &d.desc), px::DBIERR_INVALIDPARAM);
    EXPECT_EQ(ReadBytes(db), bytes);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("FIX_BAK.DB")));

    // Another table's structure.
    Descriptor other;
    // This descriptor is sound in itself and fails only because it describes a different table,
    // hence an error code other than the one for bad arguments.
    ASSERT_EQ(Describe(CopyFamily(kRad, "biolife", dir_), nullptr, &other), 0);
    EXPECT_EQ(Rebuild(db.c_str(), &other.desc), px::DBIERR_INCOMPATRECSTRUCTS);
    EXPECT_EQ(ReadBytes(db), bytes);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("FIX_BAK.DB")));

    // The encrypted table with a descriptor that lacks its password.
    Descriptor e;
    ASSERT_EQ(Describe(encrypted, "123", &e), 0);
    const std::string encrypted_bytes = ReadBytes(encrypted);
    // Only the flag is cleared and all else still matches the table, so the refusal can come from
    // the password alone.
    e.desc.bProtected = 0;
    EXPECT_EQ(Rebuild(encrypted.c_str(), &e.desc), px::DBIERR_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(ReadBytes(encrypted), encrypted_bytes);
}

TEST_F(LibraryTest, RebuildOfASoundTableKeepsRowsIndexesAndChecks) {
    const std::string db = CopyFamily(kRad, "customer", dir_);
    const auto rows = Rows(db, "");
    std::filesystem::current_path(dir_.path());
    Descriptor d;
    ASSERT_EQ(Describe(db, nullptr, &d), 0);
    ASSERT_EQ(Rebuild(db.c_str(), &d.desc), 0);
    EXPECT_EQ(Rows(db, ""), rows);
    EXPECT_TRUE(Rows(dir_.file("PROBLEM.DB"), "").empty());
    EXPECT_TRUE(Rows(dir_.file("KEYVIOL.DB"), "").empty());
    EXPECT_TRUE(std::filesystem::exists(Member(db, "VAL")));
    const auto table = px::Table::Open(db);
    ASSERT_EQ(table->Indexes().size(), 2u);
    // Being listed shows only that the index is defined. Counting records through it shows that
    // the rebuild also filled it with every row.
    table->SelectIndex(table->Indexes().back().name);
    auto cursor = table->OpenCursor();
    EXPECT_EQ(cursor->RecordCount(), rows.size());
}

TEST_F(LibraryTest, VerifyListsEachProblemWithWhereAndWhat) {
    const std::string db = CopyFamily(kRad, "customer", dir_);
    // Block 3 (2048-byte header and blocks) claims more records than it holds.
    Patch(db, 2048 + 2 * 2048 + 4, std::string("\xFF\x7F", 2));
    std::filesystem::current_path(dir_.path());
    int32_t level = 0;
    // Damage is no failure of the call: verify returns 0 and tells of the problems through level
    // and the results table.
    EXPECT_EQ(lib().verify(session_, db.c_str(), "PARADOX", "CHECKS.DB", nullptr, 0, &level), 0);
    EXPECT_GT(level, 0);
    const auto table = px::Table::Open(dir_.file("CHECKS.DB"));
    auto cursor = table->OpenCursor();
    ASSERT_TRUE(cursor->First());
    // level is the number of problems found, one row for each.
    EXPECT_EQ(cursor->RecordCount(), static_cast<uint32_t>(level));
    EXPECT_EQ(cursor->Field("File").text(), "customer.db");
    // Blocks are numbered from 1, so the one after two skipped blocks is 3.
    EXPECT_EQ(cursor->Field("Block").integer(), 3);
    EXPECT_EQ(cursor->Field("Code").integer(), px::DBIERR_FILECORRUPT);
    EXPECT_FALSE(cursor->Field("Text").text().empty());
}

// Without a backup, the damaged table's own structure serves: it verifies
// (the damage is in the results), counts, fills and is rebuilt whole.
TEST_F(LibraryTest, ADamagedTableWithoutBackupIsRebuiltFromItsOwnStructure) {
    const std::string db = CopyFamily(kRad, "customer", dir_);
    const auto rows = Rows(db, "");
    // 2048 + 2 * 2048 = 6144 is the start of block 3, so the patch falls on bytes 6148 and 6149;
    // FF 7F, low byte first, is 32767. The explicit length 2 fixes how many bytes are written.
    Patch(db, 2048 + 2 * 2048 + 4, std::string("\xFF\x7F", 2));
    std::filesystem::current_path(dir_.path());
    ASSERT_EQ(Verify(db, nullptr), 0);
    EXPECT_GT(level_, 0);
    Descriptor d;
    ASSERT_EQ(Describe(db, nullptr, &d), 0);
    ASSERT_EQ(Rebuild(db.c_str(), &d.desc), 0);
    EXPECT_EQ(Rows(db, ""), rows);
    EXPECT_TRUE(px::CheckIntegrity(db).problems.empty());
}

// The autoincrement counter goes on from the damaged table's, even when the
// record holding its last value is lost: no value is handed out twice.
TEST_F(LibraryTest, RebuildKeepsTheAutoincrementCounter) {
    const std::string db = CopyFamily("paradoxdriver-testdata/encrypt", "encrypted", dir_);
    int32_t counter = 0;
    {
        const auto table = px::Table::Open(db, {nullptr, {"123"}, {}});
        counter = table->Info().auto_increment;
        ASSERT_GT(counter, 0);
    }
    Descriptor d;
    // The structure is taken while the file is whole. The cut then leaves 2048 + 6 + 102 + 10 =
    // 2166 bytes, ten of them the start of the fourth record. The descriptor also stands in for
    // the password, which Rebuild is not given.
    ASSERT_EQ(Describe(db, "123", &d), 0);
    // Cut the file inside the last of its four 34-byte records (2048-byte header).
    std::filesystem::resize_file(db, 2048 + 6 + 3 * 34 + 10);
    std::filesystem::current_path(dir_.path());
    // The cut record is lost: the table is rebuilt, and the result says so.
    ASSERT_EQ(Rebuild(db.c_str(), &d.desc), px::DBIERR_FILECORRUPT);
    const auto table = px::Table::Open(db, {nullptr, {"123"}, {}});
    // A higher counter would merely skip values; a lower one would hand out a used value again.
    EXPECT_GE(table->Info().auto_increment, counter);
}

// The repair runs under the caller's persistent lock on the table: the
// library works within the caller's session of the engine, not against it.
TEST_F(LibraryTest, WorksUnderTheCallersPersistentLock) {
    const std::string db = CopyFamily(kRad, "customer", dir_);
    // Read before the lock is taken, as the state to compare with after the rebuild.
    const auto rows = Rows(db, "");
    std::filesystem::current_path(dir_.path());
    // The lock needs a name: it is held until the end of the test, whereas an unnamed temporary
    // would release it at the end of this statement.
    const px::ScopedPersistentLock lock(dir_.path(), "customer");
    EXPECT_EQ(Verify(db, nullptr), 0);
    Descriptor d;
    ASSERT_EQ(Describe(db, nullptr, &d), 0);
    ASSERT_EQ(Rebuild(db.c_str(), &d.desc), 0);
    EXPECT_EQ(Rows(db, ""), rows);
}

// Every sound sample verifies, and the results table says so by being empty.
struct Sample {
    const char* dir;
    const char* base;
    const char* password;
};

// Derives from TUtilityTest directly, so it has the session and Verify but not the folder of
// LibraryTest; the test makes its own.
class SoundSampleTest : public TUtilityTest, public ::testing::WithParamInterface<Sample> {};

TEST_P(SoundSampleTest, Verifies) {
    TempDir dir;
    const std::string db = CopyFamily(GetParam().dir, GetParam().base, dir);
    std::filesystem::current_path(dir.path());
    // A sample without a password has an empty text, which is passed on as null, the library's
    // form of no password.
    const char* password = *GetParam().password ? GetParam().password : nullptr;
    EXPECT_EQ(Verify(db, password), 0);
    EXPECT_EQ(level_, 0);
    EXPECT_TRUE(Rows(dir.file("VERIFY.DB"), "").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, SoundSampleTest,
    ::testing::Values(Sample{kRad, "customer", ""}, Sample{kRad, "biolife", ""},
                      Sample{kRad, "orders", ""}, Sample{kRad, "venues", ""}, Sample{kRad, "custoly", ""}, Sample{kRad, "parts", ""},
                      Sample{kRad, "nextcust", ""}, Sample{"paradoxdriver-testdata/db", "CONTACTS", ""},
                      Sample{"paradoxdriver-testdata/db", "CUSTOMER", ""},
                      Sample{"paradoxdriver-testdata/fields", "logical", ""},
                      Sample{"paradoxdriver-testdata/encrypt", "encryptedmemo", "123"},
                      Sample{"paradoxdriver-testdata/encrypt", "encrypted", "123"},
                      Sample{"rparadox-extdata", "mushrooms", ""}),
    [](const ::testing::TestParamInfo<Sample>& p) {
        // Test names must be unique within the suite. The index keeps them so even if two folders
        // hold a table of the same base name, and sets customer_0 and CUSTOMER_8 apart by more
        // than their case.
        return std::string(p.param.base) + "_" + std::to_string(p.index);
    });

}  // namespace
}  // namespace diduriza::testing
