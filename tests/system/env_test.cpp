/*
 * Checks what callers may expect of an Env: names found whatever their case, open modes, locks,
 * renames, copies and canonical paths. EnvFixture picks the Env and gives each test an empty
 * folder, and the tests reach it through small helpers that take names relative to that folder.
 * The EnvTest cases run once on disk and once in memory, so both must behave alike; PosixEnvTest
 * holds those that need links, modes, another process or files made around the Env. One last test
 * looks at the lifetime of a memory Env's files.
 */
#include "system/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "system/mem_env.h"
#include "tests/support/temp_dir.h"

namespace diduriza::sys {
namespace {

enum class EnvKind { kPosix, kMemory };

// A fresh folder on the Env under test: a temporary one on disk, or one of a
// new memory Env.
class EnvFixture : public ::testing::Test {
  protected:
    // Must run before any other helper, as env_ and root_ are unset until then. The ASSERT leaves
    // only this function, but a fatal failure during SetUp keeps gtest from running the test body.
    void Use(EnvKind kind) {
        if (kind == EnvKind::kPosix) {
            disk_ = std::make_unique<diduriza::testing::TempDir>();
            root_ = disk_->path();
            env_ = Env::Default();
        } else {
            memory_ = std::make_unique<MemEnv>();
            env_ = memory_.get();
            root_ = "/Work";
            ASSERT_TRUE(env_->CreateDirectory(root_).ok());
        }
    }
    const std::string& root() const { return root_; }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    // A failed ASSERT returns from Put alone: the test is marked as failed but goes on after the
    // call.
    void Put(const std::string& name, const std::string& data) {
        const Status s = WriteStringToFile(env_, Path(name), data);
        ASSERT_TRUE(s.ok()) << s.ToString();
    }
    // EXPECT and not ASSERT, since gtest's ASSERT needs a function returning void; after a failed
    // read the test goes on with whatever data holds.
    std::string Get(const std::string& name) {
        std::string data;
        const Status s = ReadFileToString(env_, Path(name), &data);
        EXPECT_TRUE(s.ok()) << s.ToString();
        return data;
    }
    // A set, so that the order in which List gives the entries does not matter. Folders are among
    // the names.
    std::set<std::string> Names() {
        std::vector<DirEntry> entries;
        EXPECT_TRUE(env_->List(root(), &entries).ok());
        std::set<std::string> names;
        for (const auto& e : entries) names.insert(e.name);
        return names;
    }

    // Not owned through this pointer: it is either what Env::Default() gives or the MemEnv held by
    // memory_.
    Env* env_ = nullptr;

  private:
    std::unique_ptr<diduriza::testing::TempDir> disk_;
    std::unique_ptr<MemEnv> memory_;
    std::string root_;
};

// The cases every Env must pass alike, run on the POSIX and the memory Env.
class EnvTest : public EnvFixture, public ::testing::WithParamInterface<EnvKind> {
  protected:
    void SetUp() override { Use(GetParam()); }
};

// The last argument names the variants, so a failure reads as Envs/EnvTest.OpenModes/Memory and
// not as a bare index.
INSTANTIATE_TEST_SUITE_P(Envs, EnvTest, ::testing::Values(EnvKind::kPosix, EnvKind::kMemory),
                         [](const ::testing::TestParamInfo<EnvKind>& each) {
                             return each.param == EnvKind::kPosix ? "Posix" : "Memory";
                         });

// What only a disk shows: files made around the Env, other processes, links.
class PosixEnvTest : public EnvFixture {
  protected:
    void SetUp() override { Use(EnvKind::kPosix); }
};

TEST_P(EnvTest, ExistingNameIsFoundWhateverItsCase) {
    Put("Orders.DB", "rows");
    ASSERT_TRUE(env_->CreateDirectory(Path("Data")).ok());
    Put("Data/Sub.Px", "index");
    for (const char* spelling : {"Orders.DB", "ORDERS.DB", "orders.db", "oRdErS.dB"}) {
        EXPECT_TRUE(env_->Exists(Path(spelling))) << spelling;
        std::string actual;
        ASSERT_TRUE(env_->Resolve(Path(spelling), &actual).ok()) << spelling;
        // Resolve gives the spelling the file was created with, not the one asked for.
        EXPECT_EQ(actual, Path("Orders.DB"));
        EXPECT_EQ(Get(spelling), "rows");
    }
    std::string actual;
    // Each part of the path is matched without regard to case, the folder as well as the file.
    ASSERT_TRUE(env_->Resolve(Path("DATA/SUB.PX"), &actual).ok());
    EXPECT_EQ(actual, Path("Data/Sub.Px"));
    // A mere beginning of an existing name is no match.
    EXPECT_FALSE(env_->Exists(Path("Orders.D")));
    Status missing = env_->Resolve(Path("nothing.db"), &actual);
    EXPECT_EQ(missing.code(), StatusCode::kNotFound);
    // The message has to name the file, so that an error shown to a user says which one is
    // missing.
    EXPECT_NE(missing.message().find("nothing.db"), std::string::npos);
}

TEST_F(PosixEnvTest, ExactSpellingWinsOverACaseVariant) {
    // Through the Env the second name would find the first; make both directly.
    std::ofstream(Path("a.db")) << "lower";
    // Needs a disk that tells case apart; elsewhere this would overwrite the first file. Each
    // temporary stream closes at the end of its statement, so the bytes are there before the reads
    // below.
    std::ofstream(Path("A.DB")) << "upper";
    EXPECT_EQ(Get("A.DB"), "upper");
    EXPECT_EQ(Get("a.db"), "lower");
}

TEST_P(EnvTest, NewFileGetsTheCaseGivenInAResolvedFolder) {
    ASSERT_TRUE(env_->CreateDirectory(Path("Tables")).ok());
    // The folder exists and is found as "Tables"; the file does not, so its name is stored just as
    // written here.
    Put("TABLES/NewOne.Db", "x");
    EXPECT_EQ(Names(), std::set<std::string>{"Tables"});
    std::vector<DirEntry> entries;
    ASSERT_TRUE(env_->List(Path("tables"), &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "NewOne.Db");
    EXPECT_EQ(entries[0].size, 1u);
    // Creating an existing name in another case replaces it, no twin appears.
    Put("tables/NEWONE.DB", "yy");
    ASSERT_TRUE(env_->List(Path("tables"), &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "NewOne.Db");
    EXPECT_EQ(Get("Tables/NewOne.Db"), "yy");
}

TEST_P(EnvTest, TrailingDotsOfACreatedNameAreDropped) {
    Put("BASE...", "d");
    EXPECT_EQ(Names(), std::set<std::string>{"BASE"});
    // The dots are dropped on lookup too: "base." finds "BASE".
    EXPECT_EQ(Get("base."), "d");
    std::unique_ptr<File> file;
    // Nothing is left of a name made of dots alone, so it is refused before a file can be made.
    EXPECT_EQ(env_->Open(Path("..."), OpenMode::kCreate, &file).code(),
              StatusCode::kInvalidArgument);
}

TEST_P(EnvTest, OpenModes) {
    std::unique_ptr<File> file;
    // Neither kRead nor kReadWrite creates a file; the next three modes do, each in its own way.
    EXPECT_EQ(env_->Open(Path("x"), OpenMode::kRead, &file).code(), StatusCode::kNotFound);
    EXPECT_EQ(env_->Open(Path("x"), OpenMode::kReadWrite, &file).code(),
              StatusCode::kNotFound);
    ASSERT_TRUE(env_->Open(Path("X"), OpenMode::kCreateNew, &file).ok());
    ASSERT_TRUE(file->WriteAt(0, "abc", 3).ok());
    ASSERT_TRUE(file->Close().ok());
    // The name is taken although it was created as "X": kCreateNew compares without case as well.
    EXPECT_EQ(env_->Open(Path("x"), OpenMode::kCreateNew, &file).code(), StatusCode::kExists);
    ASSERT_TRUE(env_->Open(Path("x"), OpenMode::kOpenOrCreate, &file).ok());
    uint64_t size = 0;
    ASSERT_TRUE(file->Size(&size).ok());
    // kOpenOrCreate keeps the 3 bytes of an existing file, while kCreate below empties it to 0.
    EXPECT_EQ(size, 3u);
    ASSERT_TRUE(env_->Open(Path("x"), OpenMode::kCreate, &file).ok());
    ASSERT_TRUE(file->Size(&size).ok());
    EXPECT_EQ(size, 0u);
    // A folder cannot be opened as a file, not even for reading.
    EXPECT_EQ(env_->Open(root(), OpenMode::kRead, &file).code(), StatusCode::kAccessDenied);
}

TEST_P(EnvTest, FileReadWriteTruncate) {
    std::unique_ptr<File> file;
    ASSERT_TRUE(env_->Open(Path("f"), OpenMode::kCreate, &file).ok());
    // Writing past the end fills the gap: 5 bytes at offset 10 make a file of 15, the first 10 of
    // them zeros.
    ASSERT_TRUE(file->WriteAt(10, "hello", 5).ok());
    char buffer[32];
    size_t got = 0;
    ASSERT_TRUE(file->ReadAt(8, buffer, sizeof buffer, &got).ok());
    // From offset 8 there are 15 - 8 = 7 bytes left of the 32 asked for: two zeros and "hello". A
    // short read is a success, as is one wholly past the end, which gets 0.
    ASSERT_EQ(got, 7u);
    // The length is given because the literal begins with a zero byte, where a plain C string
    // would end.
    EXPECT_EQ(std::string(buffer, got), std::string("\0\0hello", 7));
    ASSERT_TRUE(file->ReadAt(100, buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(file->Truncate(12).ok());
    uint64_t size = 0;
    ASSERT_TRUE(file->Size(&size).ok());
    EXPECT_EQ(size, 12u);
    ASSERT_TRUE(file->Sync().ok());
    ASSERT_TRUE(file->Close().ok());
    // Closing twice is allowed, but a closed file takes no more writes.
    EXPECT_TRUE(file->Close().ok());
    EXPECT_FALSE(file->WriteAt(0, "x", 1).ok());
}

TEST_P(EnvTest, LocksConflictBetweenOpenFilesOfOneProcess) {
    Put("PDOXUSRS.LCK", "");
    std::unique_ptr<File> a, b;
    ASSERT_TRUE(env_->Open(Path("pdoxusrs.lck"), OpenMode::kReadWrite, &a).ok());
    ASSERT_TRUE(env_->Open(Path("PDOXUSRS.LCK"), OpenMode::kReadWrite, &b).ok());
    // Locks must belong to the open file and not to the process: classic POSIX record locks would
    // let b take the same byte, as one process does not conflict with itself.
    ASSERT_TRUE(a->Lock(100, 1, true).ok());
    EXPECT_EQ(b->Lock(100, 1, false).code(), StatusCode::kLocked);
    EXPECT_EQ(b->Lock(100, 1, true).code(), StatusCode::kLocked);
    // The byte next to a locked one is free, so ranges are compared exactly.
    EXPECT_TRUE(b->Lock(101, 1, true).ok());
    ASSERT_TRUE(a->Unlock(100, 1).ok());
    EXPECT_TRUE(b->Lock(100, 1, false).ok());
    EXPECT_TRUE(a->Lock(100, 1, false).ok());  // shared locks coexist
    // An empty range is an error. In fcntl a length of 0 means up to the end of the file, which
    // must not slip through.
    EXPECT_EQ(a->Lock(0, 0, true).code(), StatusCode::kInvalidArgument);
    std::unique_ptr<File> reader;
    ASSERT_TRUE(env_->Open(Path("PDOXUSRS.LCK"), OpenMode::kRead, &reader).ok());
    // An exclusive lock needs a file open for writing. The refusal is kAccessDenied and not
    // kLocked, so a caller does not take it for a lock held by someone else.
    EXPECT_EQ(reader->Lock(500, 1, true).code(), StatusCode::kAccessDenied);
    EXPECT_TRUE(reader->Lock(500, 1, false).ok());
    ASSERT_TRUE(b->Close().ok());  // locks go with the file
    // Covers 100, which a holds shared and b held shared too, and 101, which b held exclusively:
    // it succeeds only if Close gave back both of b's locks.
    EXPECT_TRUE(a->Lock(100, 2, true).ok());
}

// What the engine relies on: another process's request for a held byte is refused.
TEST_F(PosixEnvTest, LocksKeepOtherProcessesAway) {
    Put("PDOXUSRS.LCK", "");
    std::unique_ptr<File> held;
    ASSERT_TRUE(env_->Open(Path("PDOXUSRS.LCK"), OpenMode::kReadWrite, &held).ok());
    ASSERT_TRUE(held->Lock(7, 1, true).ok());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must leave by _exit: returning would run the rest of gtest in it, and TempDir's
    // destructor would remove the folder the parent still uses. Its exit code tells which step
    // failed: 10 the open, 11 the held byte, 12 the free one.
    if (child == 0) {
        std::unique_ptr<File> other;
        if (!env_->Open(Path("pdoxusrs.lck"), OpenMode::kReadWrite, &other).ok()) _exit(10);
        if (other->Lock(7, 1, false).code() != StatusCode::kLocked) _exit(11);
        if (!other->Lock(8, 1, true).ok()) _exit(12);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_P(EnvTest, DeleteAndRename) {
    Put("Old.DB", "1");
    Put("Other.DB", "2");
    // Rename does not overwrite: a target that exists in any case is refused, and both files stay.
    // Replace is the call that overwrites.
    EXPECT_EQ(env_->Rename(Path("old.db"), Path("OTHER.db")).code(), StatusCode::kExists);
    ASSERT_TRUE(env_->Rename(Path("old.db"), Path("New.DB")).ok());
    EXPECT_EQ(Names(), (std::set<std::string>{"New.DB", "Other.DB"}));
    // Here the target's name finds the source itself, which must not count as an existing file in
    // the way.
    ASSERT_TRUE(env_->Rename(Path("new.db"), Path("NEW.DB")).ok());  // case only
    EXPECT_EQ(Names(), (std::set<std::string>{"NEW.DB", "Other.DB"}));
    ASSERT_TRUE(env_->Delete(Path("other.DB")).ok());
    EXPECT_EQ(Names(), std::set<std::string>{"NEW.DB"});
    EXPECT_EQ(env_->Delete(Path("other.DB")).code(), StatusCode::kNotFound);
}

TEST_P(EnvTest, SyncDirectoryFindsTheFolderWhateverItsCaseAndRefusesAFile) {
    ASSERT_TRUE(env_->CreateDirectory(Path("Data")).ok());
    Put("Data/T.DB", "1");
    EXPECT_TRUE(env_->SyncDirectory(Path("DATA")).ok());
    EXPECT_TRUE(env_->SyncDirectory(root()).ok());
    EXPECT_EQ(env_->SyncDirectory(Path("Missing")).code(), StatusCode::kNotFound);
    // A file is refused, though the test leaves open with which code.
    EXPECT_FALSE(env_->SyncDirectory(Path("Data/T.DB")).ok());
}

TEST_P(EnvTest, ReplaceTakesTheExistingSpellingAndRefusesReadOnly) {
    Put("Aliases.INI", "old");
    Put("new.tmp", "new");
    ASSERT_TRUE(env_->Replace(Path("new.tmp"), Path("ALIASES.ini")).ok());
    // The new bytes take over the old name as it was spelled, and the source's name is gone.
    EXPECT_EQ(Names(), std::set<std::string>{"Aliases.INI"});
    EXPECT_EQ(Get("Aliases.INI"), "new");
    Put("other", "x");
    ASSERT_TRUE(env_->SetReadOnly(Path("Aliases.INI"), true).ok());
    // On POSIX, rename asks for rights on the folder and not on the file replaced, so the Env has
    // to look at the read-only state itself.
    EXPECT_EQ(env_->Replace(Path("other"), Path("aliases.ini")).code(),
              StatusCode::kAccessDenied);
    EXPECT_EQ(Get("Aliases.INI"), "new");
    ASSERT_TRUE(env_->Replace(Path("other"), Path("Fresh")).ok());
    EXPECT_EQ(Get("Fresh"), "x");
}

TEST_P(EnvTest, ReadOnlyFileRefusesDeleteAndWrite) {
    Put("RO.DB", "keep");
    ASSERT_TRUE(env_->SetReadOnly(Path("ro.db"), true).ok());
    DirEntry entry;
    ASSERT_TRUE(env_->Stat(Path("RO.db"), &entry).ok());
    EXPECT_TRUE(entry.read_only);
    EXPECT_EQ(entry.name, "RO.DB");
    // Deleting, like renaming, does not depend on the file's own mode in POSIX, so this refusal
    // too is the Env's doing.
    EXPECT_EQ(env_->Delete(Path("ro.db")).code(), StatusCode::kAccessDenied);
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->Open(Path("ro.db"), OpenMode::kReadWrite, &file).code(),
              StatusCode::kAccessDenied);
    EXPECT_EQ(WriteStringToFile(env_, Path("ro.db"), "lost").code(),
              StatusCode::kAccessDenied);
    // The refused write must not have emptied the file on its way.
    EXPECT_EQ(Get("RO.DB"), "keep");
    ASSERT_TRUE(env_->SetReadOnly(Path("ro.db"), false).ok());
    EXPECT_TRUE(env_->Delete(Path("ro.db")).ok());
}

TEST_P(EnvTest, CopyRefusesItselfAndHonoursOverwrite) {
    Put("Src.DB", "source");
    Put("Dst.DB", "old");
    EXPECT_EQ(env_->Copy(Path("src.db"), Path("DST.DB"), false).code(),
              StatusCode::kExists);
    EXPECT_EQ(Get("Dst.DB"), "old");
    ASSERT_TRUE(env_->Copy(Path("src.db"), Path("DST.DB"), true).ok());
    EXPECT_EQ(Get("Dst.DB"), "source");
    ASSERT_TRUE(env_->Copy(Path("SRC.DB"), Path("Fresh.DB"), false).ok());
    EXPECT_EQ(Get("Fresh.DB"), "source");
    // Copying a file onto itself with overwrite could empty it before it is read. Both the same
    // spelling and another one must be recognised, and the bytes must survive.
    for (const char* same : {"SRC.DB", "Src.DB"}) {
        Status s = env_->Copy(Path("Src.DB"), Path(same), true);
        EXPECT_FALSE(s.ok()) << same;
        EXPECT_EQ(Get("Src.DB"), "source") << same;
    }
    EXPECT_EQ(env_->Copy(Path("none.db"), Path("x.db"), true).code(), StatusCode::kNotFound);
}

TEST_P(EnvTest, SameFileSeesOneFileUnderEveryName) {
    Put("One.DB", "1");
    Put("Two.DB", "2");
    ASSERT_TRUE(env_->CreateDirectory(Path("Sub")).ok());
    bool same = false;
    ASSERT_TRUE(env_->SameFile(Path("one.db"), Path("ONE.DB"), &same).ok());
    EXPECT_TRUE(same);
    // The path goes through a folder and back, in another case: what is compared is the file
    // reached, not the text.
    ASSERT_TRUE(env_->SameFile(Path("one.db"), Path("./sub/../One.DB"), &same).ok());
    EXPECT_TRUE(same);
    ASSERT_TRUE(env_->SameFile(Path("one.db"), Path("two.db"), &same).ok());
    EXPECT_FALSE(same);
    EXPECT_EQ(env_->SameFile(Path("one.db"), Path("none.db"), &same).code(), StatusCode::kNotFound);
}

TEST_F(PosixEnvTest, CopyRefusesAHardLinkToItself) {
    Put("Src.DB", "source");
    // Two unlike names for one file: comparing resolved paths would not notice it, so the copy
    // must compare the files themselves.
    ASSERT_EQ(link(Path("Src.DB").c_str(), Path("Alias.DB").c_str()), 0);
    bool linked = false;
    ASSERT_TRUE(env_->SameFile(Path("src.db"), Path("alias.db"), &linked).ok());
    EXPECT_TRUE(linked);
    for (const char* same : {"alias.db", "ALIAS.DB"}) {
        Status s = env_->Copy(Path("Src.DB"), Path(same), true);
        EXPECT_FALSE(s.ok()) << same;
        EXPECT_EQ(Get("Src.DB"), "source") << same;
    }
}

// A copy made anew takes its source's mode; one over an existing file keeps
// that file's, as do files given another's permissions.
TEST_F(PosixEnvTest, CopiesOverAFileKeepItsMode) {
    const auto mode = [&](const char* name) {
        // When stat fails the result is 07777, which no mode cut down to 0777 can equal, so a
        // missing file fails the comparison.
        struct stat st {};
        return ::stat(Path(name).c_str(), &st) == 0 ? (st.st_mode & 0777) : 07777u;
    };
    Put("Src.DB", "source");
    Put("Kept.DB", "old");
    Put("Made.PX", "new");
    // Both modes are set outright, so the umask of the run plays no part.
    ASSERT_EQ(::chmod(Path("Src.DB").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(Path("Kept.DB").c_str(), 0600), 0);
    ASSERT_TRUE(env_->Copy(Path("Src.DB"), Path("kept.db"), true).ok());
    EXPECT_EQ(Get("Kept.DB"), "source");
    EXPECT_EQ(mode("Kept.DB"), 0600u);
    ASSERT_TRUE(env_->Copy(Path("Src.DB"), Path("New.DB"), false).ok());
    EXPECT_EQ(mode("New.DB"), 0644u);
    // Gives the second file the mode of the first, 0600 here.
    ASSERT_TRUE(env_->CopyPermissions(Path("kept.db"), Path("made.px")).ok());
    EXPECT_EQ(mode("Made.PX"), 0600u);
    EXPECT_EQ(env_->CopyPermissions(Path("none.db"), Path("Made.PX")).code(), StatusCode::kNotFound);
}

TEST_P(EnvTest, LocksSplitAndGiveBackPartsOfARange) {
    Put("L", "");
    std::unique_ptr<File> a, b;
    ASSERT_TRUE(env_->Open(Path("L"), OpenMode::kReadWrite, &a).ok());
    ASSERT_TRUE(env_->Open(Path("l"), OpenMode::kReadWrite, &b).ok());
    ASSERT_TRUE(a->Lock(10, 10, true).ok());
    // Of 10 to 19, a keeps 10 to 13 and 16 to 19. The checks below take the hole and then try the
    // byte on either side of it.
    ASSERT_TRUE(a->Unlock(14, 2).ok());  // a hole in the middle
    EXPECT_TRUE(b->Lock(14, 2, true).ok());
    EXPECT_EQ(b->Lock(13, 1, false).code(), StatusCode::kLocked);
    EXPECT_EQ(b->Lock(16, 1, false).code(), StatusCode::kLocked);
    ASSERT_TRUE(a->Lock(10, 4, false).ok());  // own exclusive range turned shared
    EXPECT_TRUE(b->Lock(10, 1, false).ok());
    // Turning 10 to 13 into a shared range must leave the other piece, 16 to 19, exclusive.
    EXPECT_EQ(b->Lock(19, 1, false).code(), StatusCode::kLocked);
    a.reset();  // a file dropped without Close gives its locks back too
    // The whole range, with the parts b already holds itself, can be taken once nothing of a's is
    // left.
    EXPECT_TRUE(b->Lock(10, 10, true).ok());
}

TEST_P(EnvTest, AnOpenFileKeepsItsBytesWhenDeleted) {
    Put("Gone.DB", "bytes");
    std::unique_ptr<File> open;
    ASSERT_TRUE(env_->Open(Path("gone.db"), OpenMode::kRead, &open).ok());
    ASSERT_TRUE(env_->Delete(Path("GONE.DB")).ok());
    // The name goes at once, while the bytes stay readable through the file opened before, as with
    // unlink on POSIX.
    EXPECT_FALSE(env_->Exists(Path("Gone.DB")));
    char buffer[8];
    size_t got = 0;
    ASSERT_TRUE(open->ReadAt(0, buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(std::string(buffer, got), "bytes");
    EXPECT_FALSE(open->WriteAt(0, "x", 1).ok());  // opened for reading
}

TEST_P(EnvTest, CanonicalDirectorySpellsOnePlaceOnce) {
    ASSERT_TRUE(env_->CreateDirectory(Path("Data")).ok());
    Put("Data/T.DB", "t");
    std::string data;
    ASSERT_TRUE(env_->CanonicalDirectory(Path("Data"), &data).ok());
    EXPECT_EQ(data.front(), '/');
    // Case, doubled and trailing slashes, "." and ".." all have to come out as one string, so
    // callers can compare folders by text.
    for (const char* spelling : {"DATA", "data/", "Data/../data", "./data/.", "data//"}) {
        std::string canonical;
        ASSERT_TRUE(env_->CanonicalDirectory(Path(spelling), &canonical).ok()) << spelling;
        EXPECT_EQ(canonical, data) << spelling;
    }
    std::string canonical;
    // Despite its name the call takes a file's path too.
    ASSERT_TRUE(env_->CanonicalDirectory(Path("data/t.db"), &canonical).ok());
    EXPECT_EQ(canonical, data + "/T.DB");
    // A part that does not exist yet is kept as given.
    ASSERT_TRUE(env_->CanonicalDirectory(Path("DATA/New/x/.."), &canonical).ok());
    // "DATA" becomes the existing "Data", "New" stays as written, and "x/.." cancels out although
    // there is no "x".
    EXPECT_EQ(canonical, data + "/New");
}

TEST_P(EnvTest, TheCurrentDirectoryAnchorsRelativePaths) {
    ASSERT_TRUE(env_->CreateDirectory(Path("Data")).ok());
    Put("Data/T.DB", "t");
    std::string before;
    ASSERT_TRUE(env_->GetCurrentDirectory(&before).ok());
    ASSERT_TRUE(env_->SetCurrentDirectory(Path("DATA")).ok());
    std::string now, data;
    EXPECT_TRUE(env_->GetCurrentDirectory(&now).ok());
    ASSERT_TRUE(env_->CanonicalDirectory(Path("Data"), &data).ok());
    // Compared with the canonical path, as the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(now, data);
    EXPECT_TRUE(env_->Exists("t.db"));
    std::string relative;
    EXPECT_TRUE(ReadFileToString(env_, "./T.db", &relative).ok());
    EXPECT_EQ(relative, "t");
    // A file cannot become the current directory.
    EXPECT_FALSE(env_->SetCurrentDirectory(Path("Data/T.DB")).ok());
    EXPECT_EQ(env_->SetCurrentDirectory(Path("None")).code(), StatusCode::kNotFound);
    // Put back before the fixture removes the folder, so the current directory does not point to a
    // place that is gone.
    ASSERT_TRUE(env_->SetCurrentDirectory(before).ok());
}

TEST_P(EnvTest, ClockAndProcessNumberAreThoseOfTheSystem) {
    const auto system_now = static_cast<uint32_t>(time(nullptr));
    const uint32_t now = env_->NowSeconds();
    // Allows for two clocks read at slightly different moments: with the system at 1000, the Env
    // may say 999 to 1005.
    EXPECT_LE(system_now, now + 1);
    EXPECT_LE(now, system_now + 5);
    EXPECT_EQ(env_->ProcessId(), static_cast<uint64_t>(getpid()));
}

TEST(MemEnvTest, FilesOutliveTheirEnvAndEnvsShareNothing) {
    // Declared outside the block, so it lives on after the MemEnv that opened it.
    std::unique_ptr<File> kept;
    {
        MemEnv env;
        ASSERT_TRUE(env.Open("/K.DB", OpenMode::kCreate, &kept).ok());
        ASSERT_TRUE(kept->WriteAt(0, "kept", 4).ok());
        MemEnv other;
        // A second MemEnv starts empty, and the disk has not seen the file either.
        EXPECT_FALSE(other.Exists("/K.DB"));
        EXPECT_FALSE(Env::Default()->Exists("/K.DB"));
    }
    char buffer[4];
    size_t got = 0;
    // The Env is destroyed by now, so the open file must keep its bytes alive by itself.
    ASSERT_TRUE(kept->ReadAt(0, buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(std::string(buffer, got), "kept");
    EXPECT_TRUE(kept->Close().ok());
}

}  // namespace
}  // namespace diduriza::sys
