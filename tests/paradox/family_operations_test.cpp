// Listing, deleting and renaming a table family.
#include <gtest/gtest.h>

#include <set>

#include "paradox/errors.h"
#include "paradox/family/table_family.h"
#include "paradox/lock/lock_key.h"
#include "system/fault_env.h"
#include "tests/paradox/family_fixture.h"
#include "tests/paradox/lock_peer.h"

namespace diduriza::px {
namespace {

using namespace diduriza::testing;

// Exercises listing, deleting and renaming a table's files in the fixture's directory and compares
// the disk before and after. MakeSource lays down the family NAME, ReadFamily or Names takes a
// snapshot, and CodeOf turns a refusal into a result code to compare. Locks held by this process
// come from the fixture's locks_, those of another holder from a LockPeer. Disk faults come from a
// FaultEnv, which needs a TableFamily of its own built on it.
std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class FamilyOperationsTest : public FamilyTest {
  protected:
    // Neighbours whose names a careless match would take for the family.
    void MakeNeighbours() {
        // NAMES.DB and NAME2.DB catch a prefix match that forgets the dot, and the bare NAME one
        // that ignores a missing extension. Each file holds its own name as content, so a test can
        // tell later that it was not overwritten.
        for (const char* name : {"NAMES.DB", "NAME2.DB", "OTHER.DB", "NAME"}) {
            WriteBytes(dir_.file(name), name);
        }
        // Fits the pattern NAME.* but is a directory, so a match on names alone would list it.
        std::filesystem::create_directory(dir_.file("NAME.DIR"));
        locks_.AcquirePersistent(dir_.path(), "LOCKFILE");  // makes the lock file
        locks_.ReleasePersistent(dir_.path(), "LOCKFILE");
    }

    // Shares locks_ with the tests, so a lock taken through locks_ is one that Delete and Rename
    // run into.
    TableFamily family_{sys::Env::Default(), &locks_};
};

TEST_F(FamilyOperationsTest, ListFindsEveryMemberWhateverItsCaseAndNothingElse) {
    MakeSource();
    MakeNeighbours();
    WriteBytes(dir_.file("name.val"), "checks");
    std::set<std::string> listed;
    // The table is asked for in mixed case and with its extension; the names that come back are
    // spelled as on disk, hence name.val in lower case below.
    for (const FamilyMember& file : family_.List(dir_.path(), "Name.db")) listed.insert(file.name);
    EXPECT_EQ(listed, (std::set<std::string>{"NAME.DB", "NAME.PX", "NAME.X01", "NAME.Y01",
                                             "NAME.MB", "name.val"}));
}

TEST_F(FamilyOperationsTest, LockFilesAreNeverFamilyMembers) {
    // These tables share their base names with the .LCK files below, so matching by base name
    // alone would delete the lock files along with the tables.
    WriteBytes(dir_.file("PDOXUSRS.DB"), "a table of that name");
    WriteBytes(dir_.file("PARADOX.DB"), "and one of that name");
    locks_.AcquirePersistent(dir_.path(), "PDOXUSRS");
    // The original engine's files, left unlocked by a program that ended.
    WriteBytes(dir_.file("PDOXUSRS.LCK"), "");
    WriteBytes(dir_.file("PARADOX.LCK"), "");
    family_.Delete(dir_.path(), "PDOXUSRS");
    family_.Delete(dir_.path(), "PARADOX");
    // Both .DB files are gone, so the persistent lock this process still holds on PDOXUSRS did not
    // stop its deletion.
    EXPECT_EQ(Names(dir_.path()),
              (std::set<std::string>{kLockFileName, "PDOXUSRS.LCK", "PARADOX.LCK"}));
    locks_.ReleasePersistent(dir_.path(), "PDOXUSRS");
}

TEST_F(FamilyOperationsTest, DeleteRemovesTheFamilyAndNothingElse) {
    MakeNeighbours();
    // Taken once the lock file exists but before MakeSource, so it is exactly the set Delete must
    // leave behind, lock file included.
    const std::set<std::string> before = Names(dir_.path());
    MakeSource();
    WriteBytes(dir_.file("name.val"), "checks");
    family_.Delete(dir_.path(), "name");
    EXPECT_EQ(Names(dir_.path()), before);
    EXPECT_EQ(ReadBytes(dir_.file("NAMES.DB")), "NAMES.DB");
}

TEST_F(FamilyOperationsTest, DeleteOfAMissingTableTouchesNothing) {
    // An index without its .DB is not a table: Delete must report that none exists and leave the
    // stray file alone.
    WriteBytes(dir_.file("NAME.PX"), "stray index");
    EXPECT_EQ(CodeOf([&] { family_.Delete(dir_.path(), "NAME"); }), DBIERR_NOSUCHTABLE);
    EXPECT_TRUE(std::filesystem::exists(dir_.file("NAME.PX")));
    EXPECT_EQ(CodeOf([&] { family_.Delete(dir_.file("nowhere"), "NAME"); }), DBIERR_INVALIDDIR);
}

TEST_F(FamilyOperationsTest, DeleteIsRefusedWhileTheTableIsInUse) {
    LockPeer peer;
    MakeSource();
    const FamilyBytes source = ReadFamily(dir_.path(), "NAME");
    ASSERT_EQ(peer.Open(dir_.path(), "NAME"), DBIERR_NONE);
    // A lock held by the peer gives DBIERR_FILELOCKED, while an open table in this process gives
    // DBIERR_TABLEOPEN further down.
    EXPECT_EQ(CodeOf([&] { family_.Delete(dir_.path(), "NAME"); }), DBIERR_FILELOCKED);
    ASSERT_EQ(peer.Close(dir_.path(), "NAME"), DBIERR_NONE);
    {
        // The block ends this lock's life; without it the final Delete would be refused as well.
        TableLock open = locks_.AcquireOpen(dir_.path(), "NAME");
        EXPECT_EQ(CodeOf([&] { family_.Delete(dir_.path(), "NAME"); }), DBIERR_TABLEOPEN);
    }
    EXPECT_EQ(ReadFamily(dir_.path(), "NAME"), source);
    // Succeeds only if neither refused attempt left a lock of its own behind.
    family_.Delete(dir_.path(), "NAME");
    EXPECT_TRUE(ReadFamily(dir_.path(), "NAME").empty());
}

TEST_F(FamilyOperationsTest, RenameIsRefusedWhileAnotherProcessHoldsEitherName) {
    LockPeer peer;
    MakeSource();
    const FamilyBytes source = ReadFamily(dir_.path(), "NAME");
    // Rename has to claim both names. MOVED has no files here, yet a lock on it alone must stop
    // the rename.
    for (const char* held : {"NAME", "MOVED"}) {
        SCOPED_TRACE(held);
        ASSERT_EQ(peer.Persist(dir_.path(), held), DBIERR_NONE);
        EXPECT_EQ(CodeOf([&] { family_.Rename(dir_.path(), "NAME", "MOVED"); }), DBIERR_FILELOCKED);
        ASSERT_EQ(peer.Release(dir_.path(), held), DBIERR_NONE);
    }
    EXPECT_EQ(ReadFamily(dir_.path(), "NAME"), source);
    EXPECT_TRUE(ReadFamily(dir_.path(), "MOVED").empty());
}

TEST_F(FamilyOperationsTest, DeleteOfATableWithAReadOnlyFileDeletesNothing) {
    MakeSource();
    const FamilyBytes source = ReadFamily(dir_.path(), "NAME");
    // The protected file is an index, not the .DB, so Delete must find it before removing the
    // first file; otherwise part of the family would already be gone.
    ASSERT_TRUE(sys::Env::Default()->SetReadOnly(dir_.file("NAME.X01"), true).ok());
    EXPECT_EQ(CodeOf([&] { family_.Delete(dir_.path(), "NAME"); }), DBIERR_TABLEREADONLY);
    EXPECT_EQ(ReadFamily(dir_.path(), "NAME"), source);
}

TEST_F(FamilyOperationsTest, DeleteCutShortLeavesNoTableThatOpens) {
    MakeSource();
    sys::FaultEnv env(sys::Env::Default());
    TableFamily family(&env, &locks_);
    // The first delete goes through and the second fails. Since the .DB must be gone afterwards,
    // an order that leaves it for later fails here.
    env.FailNth(sys::FaultOp::kDelete, 2);
    EXPECT_EQ(CodeOf([&] { family.Delete(dir_.path(), "NAME"); }), DBIERR_FILEDELETEFAIL);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("NAME.DB")));
}

TEST_F(FamilyOperationsTest, RenameMovesTheWholeFamily) {
    MakeSource();
    MakeNeighbours();
    const FamilyBytes source = ReadFamily(dir_.path(), "NAME");
    family_.Rename(dir_.path(), "NAME", "Moved");
    // The snapshots are keyed by extension, not by full file name, so one taken under the new name
    // can equal one taken under the old.
    EXPECT_EQ(ReadFamily(dir_.path(), "MOVED"), source);
    EXPECT_TRUE(ReadFamily(dir_.path(), "NAME").empty());
    EXPECT_TRUE(std::filesystem::exists(dir_.file("Moved.DB")));
    EXPECT_EQ(ReadBytes(dir_.file("NAMES.DB")), "NAMES.DB");
    // A change of case only.
    family_.Rename(dir_.path(), "MOVED", "moved");
    // Old and new name differ only in case, so the check for an existing destination must not
    // mistake the table itself for an obstacle.
    EXPECT_TRUE(std::filesystem::exists(dir_.file("moved.DB")));
    EXPECT_EQ(ReadFamily(dir_.path(), "MOVED"), source);
}

TEST_F(FamilyOperationsTest, RenameOntoAnExistingTableIsRefused) {
    MakeSource();
    MakeOldDestination();
    const FamilyBytes source = ReadFamily(dir_.path(), "NAME");
    const FamilyBytes old = ReadFamily(dir_.path(), "OTHER");
    // The destination is on disk as OTHER, so the clash must be found whatever the case.
    EXPECT_EQ(CodeOf([&] { family_.Rename(dir_.path(), "NAME", "other"); }), DBIERR_TABLEEXISTS);
    EXPECT_EQ(CodeOf([&] { family_.Rename(dir_.path(), "MISSING", "NEW"); }), DBIERR_NOSUCHTABLE);
    EXPECT_EQ(ReadFamily(dir_.path(), "NAME"), source);
    EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), old);
}

// A rename that fails at any step leaves the table under its old name, or
// no table under either name; never a .DB beside part of its family.
TEST_F(FamilyOperationsTest, RenameCutShortLeavesOneWholeTableOrNone) {
    MakeSource();
    const FamilyBytes source = ReadFamily(dir_.path(), "NAME");
    sys::FaultEnv env(sys::Env::Default());
    TableFamily family(&env, &locks_);
    // With false, a single rename fails and later ones, such as those of an undo, can still work;
    // with true, they fail too, so an undo by renaming cannot succeed.
    for (const bool from_then_on : {false, true}) {
        // Has no upper bound because the number of renames is not known here: if the operation
        // makes n, the faults at 1 to n fire and k = n + 1 runs through and breaks out.
        for (int k = 1;; ++k) {
            SCOPED_TRACE("fault at rename " + std::to_string(k) +
                         (from_then_on ? " and every later one" : ""));
            // Each round starts from a fresh family, since the previous fault may have left none.
            std::filesystem::remove_all(dir_.path());
            std::filesystem::create_directory(dir_.path());
            MakeSource();
            env.Reset();
            env.FailNth(sys::FaultOp::kRename, k, from_then_on);
            const DBIResult code = CodeOf([&] { family.Rename(dir_.path(), "NAME", "MOVED"); });
            const FamilyBytes old_name = ReadFamily(dir_.path(), "NAME");
            const FamilyBytes new_name = ReadFamily(dir_.path(), "MOVED");
            if (env.fired() == 0) {
                EXPECT_EQ(code, DBIERR_NONE);
                EXPECT_EQ(new_name, source);
                break;
            }
            EXPECT_NE(code, DBIERR_NONE);
            EXPECT_EQ(new_name.count("DB"), 0u);
            // No .DB under the old name is an accepted outcome; one that is there must have its
            // whole family beside it, byte for byte.
            if (old_name.count("DB") != 0) {
                EXPECT_EQ(old_name, source);
            }
            // Ends the test if a fault still fires at the fiftieth rename, instead of looping
            // forever.
            ASSERT_LT(k, 50);
        }
    }
}

}  // namespace
}  // namespace diduriza::px
