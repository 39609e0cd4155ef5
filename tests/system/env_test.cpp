#include "system/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/system/file_test_fixture.h"

namespace diduriza::sys {
namespace {

class EnvTest : public testing::FileTest {
  protected:
    std::set<std::string> Names() {
        std::vector<DirEntry> entries;
        EXPECT_TRUE(env_->List(dir_.path(), &entries).ok());
        std::set<std::string> names;
        for (const auto& e : entries) names.insert(e.name);
        return names;
    }
};

TEST_F(EnvTest, ExistingNameIsFoundWhateverItsCase) {
    Put("Orders.DB", "rows");
    ASSERT_TRUE(env_->CreateDirectory(dir_.file("Data")).ok());
    Put("Data/Sub.Px", "index");
    for (const char* spelling : {"Orders.DB", "ORDERS.DB", "orders.db", "oRdErS.dB"}) {
        EXPECT_TRUE(env_->Exists(dir_.file(spelling))) << spelling;
        std::string actual;
        ASSERT_TRUE(env_->Resolve(dir_.file(spelling), &actual).ok()) << spelling;
        EXPECT_EQ(actual, dir_.file("Orders.DB"));
        EXPECT_EQ(Get(spelling), "rows");
    }
    std::string actual;
    ASSERT_TRUE(env_->Resolve(dir_.file("DATA/SUB.PX"), &actual).ok());
    EXPECT_EQ(actual, dir_.file("Data/Sub.Px"));
    EXPECT_FALSE(env_->Exists(dir_.file("Orders.D")));
    Status missing = env_->Resolve(dir_.file("nothing.db"), &actual);
    EXPECT_EQ(missing.code(), StatusCode::kNotFound);
    EXPECT_NE(missing.message().find("nothing.db"), std::string::npos);
}

TEST_F(EnvTest, ExactSpellingWinsOverACaseVariant) {
    // Through the Env the second name would find the first; make both directly.
    std::ofstream(dir_.file("a.db")) << "lower";
    std::ofstream(dir_.file("A.DB")) << "upper";
    EXPECT_EQ(Get("A.DB"), "upper");
    EXPECT_EQ(Get("a.db"), "lower");
}

TEST_F(EnvTest, NewFileGetsTheCaseGivenInAResolvedFolder) {
    ASSERT_TRUE(env_->CreateDirectory(dir_.file("Tables")).ok());
    Put("TABLES/NewOne.Db", "x");
    EXPECT_EQ(Names(), std::set<std::string>{"Tables"});
    std::vector<DirEntry> entries;
    ASSERT_TRUE(env_->List(dir_.file("tables"), &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "NewOne.Db");
    EXPECT_EQ(entries[0].size, 1u);
    // Creating an existing name in another case replaces it, no twin appears.
    Put("tables/NEWONE.DB", "yy");
    ASSERT_TRUE(env_->List(dir_.file("tables"), &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "NewOne.Db");
    EXPECT_EQ(Get("Tables/NewOne.Db"), "yy");
}

TEST_F(EnvTest, TrailingDotsOfACreatedNameAreDropped) {
    Put("BASE...", "d");
    EXPECT_EQ(Names(), std::set<std::string>{"BASE"});
    EXPECT_EQ(Get("base."), "d");
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->Open(dir_.file("..."), OpenMode::kCreate, &file).code(),
              StatusCode::kInvalidArgument);
}

TEST_F(EnvTest, OpenModes) {
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->Open(dir_.file("x"), OpenMode::kRead, &file).code(), StatusCode::kNotFound);
    EXPECT_EQ(env_->Open(dir_.file("x"), OpenMode::kReadWrite, &file).code(),
              StatusCode::kNotFound);
    ASSERT_TRUE(env_->Open(dir_.file("X"), OpenMode::kCreateNew, &file).ok());
    ASSERT_TRUE(file->WriteAt(0, "abc", 3).ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(env_->Open(dir_.file("x"), OpenMode::kCreateNew, &file).code(), StatusCode::kExists);
    ASSERT_TRUE(env_->Open(dir_.file("x"), OpenMode::kOpenOrCreate, &file).ok());
    uint64_t size = 0;
    ASSERT_TRUE(file->Size(&size).ok());
    EXPECT_EQ(size, 3u);
    ASSERT_TRUE(env_->Open(dir_.file("x"), OpenMode::kCreate, &file).ok());
    ASSERT_TRUE(file->Size(&size).ok());
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(env_->Open(dir_.path(), OpenMode::kRead, &file).code(), StatusCode::kAccessDenied);
}

TEST_F(EnvTest, FileReadWriteTruncate) {
    std::unique_ptr<File> file;
    ASSERT_TRUE(env_->Open(dir_.file("f"), OpenMode::kCreate, &file).ok());
    ASSERT_TRUE(file->WriteAt(10, "hello", 5).ok());
    char buffer[32];
    size_t got = 0;
    ASSERT_TRUE(file->ReadAt(8, buffer, sizeof buffer, &got).ok());
    ASSERT_EQ(got, 7u);
    EXPECT_EQ(std::string(buffer, got), std::string("\0\0hello", 7));
    ASSERT_TRUE(file->ReadAt(100, buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(file->Truncate(12).ok());
    uint64_t size = 0;
    ASSERT_TRUE(file->Size(&size).ok());
    EXPECT_EQ(size, 12u);
    ASSERT_TRUE(file->Sync().ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_TRUE(file->Close().ok());
    EXPECT_FALSE(file->WriteAt(0, "x", 1).ok());
}

TEST_F(EnvTest, LocksConflictBetweenOpenFilesOfOneProcess) {
    Put("PDOXUSRS.LCK", "");
    std::unique_ptr<File> a, b;
    ASSERT_TRUE(env_->Open(dir_.file("pdoxusrs.lck"), OpenMode::kReadWrite, &a).ok());
    ASSERT_TRUE(env_->Open(dir_.file("PDOXUSRS.LCK"), OpenMode::kReadWrite, &b).ok());
    ASSERT_TRUE(a->Lock(100, 1, true).ok());
    EXPECT_EQ(b->Lock(100, 1, false).code(), StatusCode::kLocked);
    EXPECT_EQ(b->Lock(100, 1, true).code(), StatusCode::kLocked);
    EXPECT_TRUE(b->Lock(101, 1, true).ok());
    ASSERT_TRUE(a->Unlock(100, 1).ok());
    EXPECT_TRUE(b->Lock(100, 1, false).ok());
    EXPECT_TRUE(a->Lock(100, 1, false).ok());  // shared locks coexist
    EXPECT_EQ(a->Lock(0, 0, true).code(), StatusCode::kInvalidArgument);
    std::unique_ptr<File> reader;
    ASSERT_TRUE(env_->Open(dir_.file("PDOXUSRS.LCK"), OpenMode::kRead, &reader).ok());
    EXPECT_EQ(reader->Lock(500, 1, true).code(), StatusCode::kAccessDenied);
    EXPECT_TRUE(reader->Lock(500, 1, false).ok());
    ASSERT_TRUE(b->Close().ok());  // locks go with the file
    EXPECT_TRUE(a->Lock(100, 2, true).ok());
}

// What the engine relies on: another process's request for a held byte is refused.
TEST_F(EnvTest, LocksKeepOtherProcessesAway) {
    Put("PDOXUSRS.LCK", "");
    std::unique_ptr<File> held;
    ASSERT_TRUE(env_->Open(dir_.file("PDOXUSRS.LCK"), OpenMode::kReadWrite, &held).ok());
    ASSERT_TRUE(held->Lock(7, 1, true).ok());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::unique_ptr<File> other;
        if (!env_->Open(dir_.file("pdoxusrs.lck"), OpenMode::kReadWrite, &other).ok()) _exit(10);
        if (other->Lock(7, 1, false).code() != StatusCode::kLocked) _exit(11);
        if (!other->Lock(8, 1, true).ok()) _exit(12);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(EnvTest, DeleteAndRename) {
    Put("Old.DB", "1");
    Put("Other.DB", "2");
    EXPECT_EQ(env_->Rename(dir_.file("old.db"), dir_.file("OTHER.db")).code(), StatusCode::kExists);
    ASSERT_TRUE(env_->Rename(dir_.file("old.db"), dir_.file("New.DB")).ok());
    EXPECT_EQ(Names(), (std::set<std::string>{"New.DB", "Other.DB"}));
    ASSERT_TRUE(env_->Rename(dir_.file("new.db"), dir_.file("NEW.DB")).ok());  // case only
    EXPECT_EQ(Names(), (std::set<std::string>{"NEW.DB", "Other.DB"}));
    ASSERT_TRUE(env_->Delete(dir_.file("other.DB")).ok());
    EXPECT_EQ(Names(), std::set<std::string>{"NEW.DB"});
    EXPECT_EQ(env_->Delete(dir_.file("other.DB")).code(), StatusCode::kNotFound);
}

TEST_F(EnvTest, ReplaceTakesTheExistingSpellingAndRefusesReadOnly) {
    Put("Aliases.INI", "old");
    Put("new.tmp", "new");
    ASSERT_TRUE(env_->Replace(dir_.file("new.tmp"), dir_.file("ALIASES.ini")).ok());
    EXPECT_EQ(Names(), std::set<std::string>{"Aliases.INI"});
    EXPECT_EQ(Get("Aliases.INI"), "new");
    Put("other", "x");
    ASSERT_TRUE(env_->SetReadOnly(dir_.file("Aliases.INI"), true).ok());
    EXPECT_EQ(env_->Replace(dir_.file("other"), dir_.file("aliases.ini")).code(),
              StatusCode::kAccessDenied);
    EXPECT_EQ(Get("Aliases.INI"), "new");
    ASSERT_TRUE(env_->Replace(dir_.file("other"), dir_.file("Fresh")).ok());
    EXPECT_EQ(Get("Fresh"), "x");
}

TEST_F(EnvTest, ReadOnlyFileRefusesDeleteAndWrite) {
    Put("RO.DB", "keep");
    ASSERT_TRUE(env_->SetReadOnly(dir_.file("ro.db"), true).ok());
    DirEntry entry;
    ASSERT_TRUE(env_->Stat(dir_.file("RO.db"), &entry).ok());
    EXPECT_TRUE(entry.read_only);
    EXPECT_EQ(entry.name, "RO.DB");
    EXPECT_EQ(env_->Delete(dir_.file("ro.db")).code(), StatusCode::kAccessDenied);
    std::unique_ptr<File> file;
    EXPECT_EQ(env_->Open(dir_.file("ro.db"), OpenMode::kReadWrite, &file).code(),
              StatusCode::kAccessDenied);
    EXPECT_EQ(WriteStringToFile(env_, dir_.file("ro.db"), "lost").code(),
              StatusCode::kAccessDenied);
    EXPECT_EQ(Get("RO.DB"), "keep");
    ASSERT_TRUE(env_->SetReadOnly(dir_.file("ro.db"), false).ok());
    EXPECT_TRUE(env_->Delete(dir_.file("ro.db")).ok());
}

TEST_F(EnvTest, CopyRefusesItselfAndHonoursOverwrite) {
    Put("Src.DB", "source");
    Put("Dst.DB", "old");
    EXPECT_EQ(env_->Copy(dir_.file("src.db"), dir_.file("DST.DB"), false).code(),
              StatusCode::kExists);
    EXPECT_EQ(Get("Dst.DB"), "old");
    ASSERT_TRUE(env_->Copy(dir_.file("src.db"), dir_.file("DST.DB"), true).ok());
    EXPECT_EQ(Get("Dst.DB"), "source");
    ASSERT_TRUE(env_->Copy(dir_.file("SRC.DB"), dir_.file("Fresh.DB"), false).ok());
    EXPECT_EQ(Get("Fresh.DB"), "source");

    // The same file under another case, and under a hard link.
    ASSERT_EQ(link(dir_.file("Src.DB").c_str(), dir_.file("Alias.DB").c_str()), 0);
    for (const char* same : {"SRC.DB", "Src.DB", "alias.db"}) {
        Status s = env_->Copy(dir_.file("Src.DB"), dir_.file(same), true);
        EXPECT_FALSE(s.ok()) << same;
        EXPECT_EQ(Get("Src.DB"), "source") << same;
    }
    EXPECT_EQ(env_->Copy(dir_.file("none.db"), dir_.file("x.db"), true).code(),
              StatusCode::kNotFound);
}

}  // namespace
}  // namespace diduriza::sys
