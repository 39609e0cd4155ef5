// The engine's table copy inside one directory.
#include <gtest/gtest.h>

#include "paradox/errors.h"
#include "paradox/family/table_family.h"
#include "system/fault_env.h"
#include "tests/paradox/family_fixture.h"
#include "tests/paradox/lock_peer.h"

namespace diduriza::px {
namespace {

using namespace diduriza::testing;

// CopyHere turns whatever the copy throws into an engine code, so a test can compare a refusal and
// a success in the same way; DBIERR_NONE means nothing was thrown.
class FamilyCopyTest : public FamilyTest {
  protected:
    // A copy inside the test folder; the engine code of its outcome.
    DBIResult CopyHere(const std::string& source, const std::string& destination, bool overwrite) {
        return CodeOf(
            [&] { family_.Copy(dir_.path(), source, dir_.path(), destination, overwrite); });
    }

    // Shares locks_ with the tests, so a lock taken through locks_ counts as this process's own.
    // The base fixture holds locks_, so it is built before family_ and outlives it.
    TableFamily family_{sys::Env::Default(), &locks_};
};

TEST_F(FamilyCopyTest, CopiesEveryFileUnderTheDestinationsBaseName) {
    MakeSource();
    // ReadFamily keys files by extension alone, so NAME.X01 and OTHER.X01 both appear as X01 and
    // two whole families compare with one ==.
    const FamilyBytes source = ReadFamily(dir_.path(), "NAME");
    ASSERT_EQ(CopyHere("NAME", "OTHER", /*overwrite=*/false), DBIERR_NONE);
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), source);
    EXPECT_EQ(ReadFamily(dir_.path(), "NAME"), source);
    // ReadFamily ignores case, so the spelling of the new names needs a check of its own.
    EXPECT_TRUE(std::filesystem::exists(dir_.file("OTHER.DB")));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("OTHER.X01")));
    EXPECT_EQ(CountNamesStartingWith(dir_.path(), "~"), 0);
}

TEST_F(FamilyCopyTest, SourceIsFoundWhateverTheCaseOfItsFiles) {
    // Writes name.DB's counterpart in lower case, name.db, name.px and so on, while the copy below
    // asks for NAME.DB.
    MakeSource("name", /*lower_case_extensions=*/true);
    ASSERT_EQ(CopyHere("NAME.DB", "Other", false), DBIERR_NONE);
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), ReadFamily(dir_.path(), "NAME"));
    // The base is spelled as the caller gave it and the extension as the source file has it: Other
    // plus .db.
    EXPECT_TRUE(std::filesystem::exists(dir_.file("Other.db")));
}

TEST_F(FamilyCopyTest, OverwriteReplacesTheWholeDestinationFamily) {
    MakeSource();
    // The old family has DB, PX, VAL and X09; the source has DB, PX, X01, Y01 and MB. VAL and X09
    // must therefore disappear for the families to compare equal.
    MakeOldDestination();
    ASSERT_EQ(CopyHere("NAME", "other", /*overwrite=*/true), DBIERR_NONE);
    // No stale index of the old table stays beside the new one.
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), ReadFamily(dir_.path(), "NAME"));
    EXPECT_EQ(CountNamesStartingWith(dir_.path(), "~"), 0);
}

TEST_F(FamilyCopyTest, ExistingDestinationWithoutOverwriteIsRefusedAndKept) {
    MakeSource();
    MakeOldDestination();
    const FamilyBytes old = ReadFamily(dir_.path(), "OTHER");
    EXPECT_EQ(CopyHere("NAME", "OTHER", false), DBIERR_TABLEEXISTS);
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), old);
    // Stray files of a table without its .DB are not replaced unasked either.
    std::filesystem::remove(dir_.file("OTHER.DB"));
    // PX, VAL and X09 are still there, so the name is not free, but with no .DB the refusal
    // carries a different code from that of an existing table.
    EXPECT_EQ(CopyHere("NAME", "OTHER", false), DBIERR_FILEEXISTS);
}

TEST_F(FamilyCopyTest, CopyOntoItselfIsRefusedAndLeavesTheTableIntact) {
    MakeSource();
    const FamilyBytes source = ReadFamily(dir_.path(), "NAME");
    // Each spelling comes down to the base NAME, since case and extension do not count. Overwrite
    // is true, so the refusal cannot come from the check for an existing destination.
    for (const char* destination : {"NAME", "name", "Name.db", "NAME.PX"}) {
        SCOPED_TRACE(destination);
        EXPECT_EQ(CopyHere("NAME", destination, true), DBIERR_INVALIDPARAM);
        EXPECT_EQ(ReadFamily(dir_.path(), "NAME"), source);
    }
}

TEST_F(FamilyCopyTest, CopiesIntoAnotherDirectoryAndKnowsTheSameOneUnderAnotherSpelling) {
    MakeSource();
    TempDir elsewhere;
    family_.Copy(dir_.path(), "NAME", elsewhere.path(), "NAME", false);
    EXPECT_EQ(ReadFamily(elsewhere.path(), "NAME"), ReadFamily(dir_.path(), "NAME"));
    // As text, neither the folder nor the base matches the source; comparing plain strings would
    // let the copy replace its own source.
    EXPECT_EQ(CodeOf([&] { family_.Copy(dir_.path(), "NAME", dir_.path() + "/./", "name", true); }),
              DBIERR_INVALIDPARAM);
}

TEST_F(FamilyCopyTest, MissingSourceOrBadNamesAreRefused) {
    MakeOldDestination();
    const FamilyBytes old = ReadFamily(dir_.path(), "OTHER");
    // Overwrite is allowed here, so the missing source has to be noticed before anything of the
    // old destination is touched.
    EXPECT_EQ(CopyHere("NAME", "OTHER", true), DBIERR_NOSUCHTABLE);
    EXPECT_EQ(CopyHere("", "OTHER", true), DBIERR_INVALIDTABLENAME);
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), old);
}

TEST_F(FamilyCopyTest, CopyHonoursOtherProcessesLocksAndGoesOnUnderOurOwn) {
    LockPeer peer;
    MakeSource();
    MakeOldDestination();
    const FamilyBytes old = ReadFamily(dir_.path(), "OTHER");

    // Each peer lock is released before the next is taken, so every refusal has a single cause: a
    // persistent lock on the destination, an open destination, then a persistent lock on the
    // source.
    ASSERT_EQ(peer.Persist(dir_.path(), "OTHER"), DBIERR_NONE);
    EXPECT_EQ(CopyHere("NAME", "OTHER", true), DBIERR_FILELOCKED);
    ASSERT_EQ(peer.Release(dir_.path(), "OTHER"), DBIERR_NONE);
    ASSERT_EQ(peer.Open(dir_.path(), "OTHER"), DBIERR_NONE);
    EXPECT_EQ(CopyHere("NAME", "OTHER", true), DBIERR_FILELOCKED);
    ASSERT_EQ(peer.Close(dir_.path(), "OTHER"), DBIERR_NONE);
    ASSERT_EQ(peer.Persist(dir_.path(), "NAME"), DBIERR_NONE);
    EXPECT_EQ(CopyHere("NAME", "OTHER", true), DBIERR_FILELOCKED);
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), old);
    ASSERT_EQ(peer.Release(dir_.path(), "NAME"), DBIERR_NONE);

    // Another process reading the source does not stop the copy; our own
    // persistent lock on the destination does not either.
    ASSERT_EQ(peer.Open(dir_.path(), "NAME"), DBIERR_NONE);
    locks_.AcquirePersistent(dir_.path(), "OTHER");
    ASSERT_EQ(CopyHere("NAME", "OTHER", true), DBIERR_NONE);
    locks_.ReleasePersistent(dir_.path(), "OTHER");
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), ReadFamily(dir_.path(), "NAME"));
}

TEST_F(FamilyCopyTest, ReadOnlyDestinationIsNotReplacedButReadOnlySourceIsCopied) {
    MakeSource();
    MakeOldDestination();
    const FamilyBytes old = ReadFamily(dir_.path(), "OTHER");
    // Only the index is read-only, not the .DB: one such member is enough to refuse the whole
    // replacement.
    ASSERT_TRUE(sys::Env::Default()->SetReadOnly(dir_.file("OTHER.PX"), true).ok());
    EXPECT_EQ(CopyHere("NAME", "OTHER", true), DBIERR_TABLEREADONLY);
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), old);

    ASSERT_TRUE(sys::Env::Default()->SetReadOnly(dir_.file("NAME.DB"), true).ok());
    sys::FaultEnv env(sys::Env::Default());
    // This second family goes through the failing environment but shares the locks; family_ stays
    // on the default one, so the later copy to THIRD meets no fault.
    TableFamily family(&env, &locks_);
    env.FailNth(sys::FaultOp::kRename, 1);
    EXPECT_NE(CodeOf([&] { family.Copy(dir_.path(), "NAME", dir_.path(), "THIRD", true); }),
              DBIERR_NONE);
    // The failed rename must leave no temporary file behind, even though the source .DB is
    // read-only.
    EXPECT_EQ(CountNamesStartingWith(dir_.path(), "~"), 0);
    ASSERT_EQ(CopyHere("NAME", "THIRD", true), DBIERR_NONE);
    EXPECT_EQ(ReadFamily(dir_.path(), "THIRD"), ReadFamily(dir_.path(), "NAME"));
}

TEST_F(FamilyCopyTest, OwnOpenDestinationIsNotOverwritten) {
    MakeSource();
    MakeOldDestination();
    // Held until the test ends. An open in this process gives DBIERR_TABLEOPEN, where one in
    // another process gives DBIERR_FILELOCKED.
    TableLock open = locks_.AcquireOpen(dir_.path(), "OTHER");
    EXPECT_EQ(CopyHere("NAME", "OTHER", true), DBIERR_TABLEOPEN);
}

TEST_F(FamilyCopyTest, InstallMovesTheStagedFamilyInAndLeavesItToTheCallerWhenRefused) {
    MakeSource();
    MakeOldDestination();
    const FamilyBytes source = ReadFamily(dir_.path(), "NAME");
    const FamilyBytes old = ReadFamily(dir_.path(), "OTHER");
    // NAME plays the staged family. Through all three refusals it must stay whole, because the
    // caller still owns it.
    EXPECT_EQ(CodeOf([&] { family_.Install(dir_.path(), "NAME", "OTHER", false); }),
              DBIERR_TABLEEXISTS);
    EXPECT_EQ(CodeOf([&] { family_.Install(dir_.path(), "NAME", "name", true); }),
              DBIERR_INVALIDPARAM);
    {
        // The inner scope drops this lock before the final install, which would otherwise be
        // refused too.
        TableLock open = locks_.AcquireOpen(dir_.path(), "OTHER");
        EXPECT_EQ(CodeOf([&] { family_.Install(dir_.path(), "NAME", "OTHER", true); }),
                  DBIERR_TABLEOPEN);
    }
    EXPECT_EQ(ReadFamily(dir_.path(), "NAME"), source);
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), old);

    family_.Install(dir_.path(), "NAME", "OTHER", true);
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), source);
    // Unlike a copy, an install uses up its source: the files are moved, so none remain under the
    // old base.
    EXPECT_TRUE(ReadFamily(dir_.path(), "NAME").empty());
    EXPECT_EQ(CountNamesStartingWith(dir_.path(), "~"), 0);
}

// Which operations fail, counted from k. With k = 3, kOnce fails the third, kTwice the third and
// fourth, kFromThenOn the third and all later ones.
enum class Repeat {
    kOnce,
    kTwice,       // that operation and the next: the first undo fails
    kFromThenOn,  // every undo fails too
};

struct FaultCase {
    sys::FaultOp op;
    Repeat repeat;
    // When false, the copy may survive the fault and report success, but the new table must then
    // be complete.
    bool must_fail;  // every such fault makes the copy fail
    const char* name;
};

class FamilyCopyFaultTest : public FamilyTest, public ::testing::WithParamInterface<FaultCase> {};

// Fails the k-th operation of a kind, for every k the copy reaches: each
// outcome is either the complete new table or an error with the old table
// or no table left, never a .DB beside files of another family.
TEST_P(FamilyCopyFaultTest, CopyCutShortLeavesTheOldDestinationOrNone) {
    const FaultCase& c = GetParam();
    MakeSource();
    MakeOldDestination();
    const FamilyBytes source = ReadFamily(dir_.path(), "NAME");
    const FamilyBytes old = ReadFamily(dir_.path(), "OTHER");
    sys::FaultEnv env(sys::Env::Default());
    TableFamily family(&env, &locks_);
    // Has no fixed end: k grows until a copy finishes without meeting its fault. If a copy made 5
    // such operations, rounds 1 to 5 would fail one each and round 6 would run clean and end the
    // loop.
    for (int k = 1;; ++k) {
        SCOPED_TRACE("fault at operation " + std::to_string(k));
        // Each round starts from the old destination again.
        std::filesystem::remove_all(dir_.path());
        // Emptying the folder also removes temporaries that a failed undo left in the previous
        // round, which would spoil this round's counts.
        std::filesystem::create_directory(dir_.path());
        MakeSource();
        MakeOldDestination();
        // The environment is reused, so its counts and faults are cleared before new ones are set;
        // otherwise k would not count from the start of this copy.
        env.Reset();
        env.FailNth(c.op, k, c.repeat == Repeat::kFromThenOn);
        if (c.repeat == Repeat::kTwice) env.FailNth(c.op, k + 1);
        const DBIResult code =
            CodeOf([&] { family.Copy(dir_.path(), "NAME", dir_.path(), "OTHER", true); });
        // Reads the raw files. Opening the table instead would settle an unfinished change and
        // hide what the failure left on disk.
        const FamilyBytes now = ReadFamily(dir_.path(), "OTHER");
        EXPECT_EQ(ReadFamily(dir_.path(), "NAME"), source);
        if (env.fired() == 0) {
            EXPECT_EQ(code, DBIERR_NONE);
            EXPECT_EQ(now, source);
            // Guards against an empty pass: if even the first operation was never hit, the test
            // has exercised nothing.
            ASSERT_GT(k, 1) << "the fault never met the copy";
            break;
        }
        if (c.must_fail) {
            EXPECT_NE(code, DBIERR_NONE);
        }
        // The returned code decides what is expected. After an error, a .DB at the destination
        // must come with exactly the old family; without one, the remaining files are not checked.
        if (code == DBIERR_NONE) {
            EXPECT_EQ(now, source);
        } else if (now.count("DB") != 0) {
            EXPECT_EQ(now, old);
        }
        // After a single failed copy or rename, later operations work again, so the cleanup must
        // be complete. With repeated faults or failing deletes, temporaries may remain.
        if (c.repeat == Repeat::kOnce &&
            (c.op == sys::FaultOp::kCopy || c.op == sys::FaultOp::kRename)) {
            EXPECT_EQ(CountNamesStartingWith(dir_.path(), "~"), 0);
        }
        // Stops a copy that keeps meeting faults from looping forever.
        ASSERT_LT(k, 200);
    }
}

// The last field of each row becomes the test's name suffix, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, FamilyCopyFaultTest,
    ::testing::Values(FaultCase{sys::FaultOp::kCopy, Repeat::kOnce, true, "Copy"},
                      FaultCase{sys::FaultOp::kRename, Repeat::kOnce, true, "Rename"},
                      FaultCase{sys::FaultOp::kRename, Repeat::kTwice, true, "RenameAndFirstUndo"},
                      FaultCase{sys::FaultOp::kRename, Repeat::kFromThenOn, true, "RenameAndUndo"},
                      FaultCase{sys::FaultOp::kDelete, Repeat::kOnce, false, "Delete"},
                      FaultCase{sys::FaultOp::kAny, Repeat::kOnce, false, "Any"},
                      FaultCase{sys::FaultOp::kAny, Repeat::kFromThenOn, false, "AnyFromThenOn"}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

}  // namespace
}  // namespace diduriza::px
