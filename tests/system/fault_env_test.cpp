/*
 * Drives a fault-injecting Env wrapped around the default one and checks which operations fail,
 * how often, and what is left on disk. Tests arm one rule on the wrapper, run work through it or
 * through a File it opened, then compare the returned Status with the wrapper's counters. Arming
 * comes before the work, and Reset clears the counters between rounds of a loop. File contents are
 * read back through the unwrapped Env, so these checks neither use up a fault nor add to a count.
 */
#include "system/fault_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/system/file_test_fixture.h"

namespace diduriza::sys {
namespace {

class FaultEnvTest : public testing::FileTest {
  protected:
    // googletest builds a new fixture for each test, so the counters and rules start empty every
    // time.
    FaultEnv fault_{Env::Default()};
};

// Writes three records one by one: the unit of work for the fault loops.
Status WriteThreeRecords(Env* env, const std::string& path) {
    std::unique_ptr<File> file;
    if (Status s = env->Open(path, OpenMode::kCreate, &file); !s.ok()) return s;
    for (int i = 0; i < 3; ++i) {
        const std::string record = "record" + std::to_string(i) + ";";
        // Each record is 8 bytes ("record0;"), so the offsets are 0, 8 and 16. This works because
        // i has one digit; a longer record would make the offsets overlap or leave gaps.
        if (Status s = file->WriteAt(static_cast<uint64_t>(i) * record.size(), record.data(),
                                     record.size());
            !s.ok()) {
            return s;
        }
    }
    // Sync and Close pass on their own Status, since a fault in either must reach the caller. On
    // the early returns the unique_ptr disposes of the file, and no close error is reported from
    // there.
    if (Status s = file->Sync(); !s.ok()) return s;
    return file->Close();
}

TEST_F(FaultEnvTest, FailsTheNthWriteOnceOnly) {
    // The first write lands, the second fails, and the helper returns before it tries the third.
    fault_.FailNth(FaultOp::kWrite, 2);
    Status s = WriteThreeRecords(&fault_, dir_.file("t"));
    EXPECT_EQ(s.code(), StatusCode::kIoError);
    EXPECT_NE(s.message().find(dir_.file("t")), std::string::npos);
    EXPECT_EQ(fault_.fired(), 1);
    // The failed write is counted too: one that passed and one that did not.
    EXPECT_EQ(fault_.count(FaultOp::kWrite), 2);
    EXPECT_EQ(Get("t"), "record0;");
    // The rule was for one write only.
    EXPECT_TRUE(WriteThreeRecords(&fault_, dir_.file("t")).ok());
    // The counters run on over both calls: 2 writes before plus 3 now make 5, while the spent rule
    // leaves fired at 1.
    EXPECT_EQ(fault_.fired(), 1);
    EXPECT_EQ(fault_.count(FaultOp::kWrite), 5);
    EXPECT_EQ(fault_.count(FaultOp::kOpen), 2);
    EXPECT_EQ(fault_.count(FaultOp::kAny), 9);  // 3 until the fault, then 6
}

TEST_F(FaultEnvTest, PersistentFaultAndDiskFull) {
    // Unlike FailNth with its defaults, this rule stays armed: write 2 and every later write fail
    // until Disarm.
    fault_.FailWritesWithDiskFull(2);
    std::unique_ptr<File> file;
    ASSERT_TRUE(fault_.Open(dir_.file("d"), OpenMode::kCreate, &file).ok());
    EXPECT_TRUE(file->WriteAt(0, "a", 1).ok());
    EXPECT_EQ(file->WriteAt(1, "b", 1).code(), StatusCode::kDiskFull);
    EXPECT_EQ(file->WriteAt(1, "b", 1).code(), StatusCode::kDiskFull);
    // A full disk fails writes only; Sync still passes under the same rule.
    EXPECT_TRUE(file->Sync().ok());
    fault_.Disarm();
    EXPECT_TRUE(file->WriteAt(1, "b", 1).ok());
    // Disarm drops the rule but keeps the tally of the two faults that fired.
    EXPECT_EQ(fault_.fired(), 2);
}

TEST_F(FaultEnvTest, ShortWriteLeavesAPrefix) {
    // Write 1 puts 4 of its 8 bytes on disk and still reports failure, so a caller cannot take the
    // error to mean that nothing was written.
    fault_.CutWriteShort(1, 4);
    std::unique_ptr<File> file;
    ASSERT_TRUE(fault_.Open(dir_.file("s"), OpenMode::kCreate, &file).ok());
    EXPECT_FALSE(file->WriteAt(0, "abcdefgh", 8).ok());
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(Get("s"), "abcd");
}

TEST_F(FaultEnvTest, EveryKindCanFail) {
    ASSERT_TRUE(WriteStringToFile(Env::Default(), dir_.file("f"), "x").ok());
    struct Case {
        FaultOp op;
        std::function<Status()> run;
    };
    std::unique_ptr<File> file;
    // Opened through the wrapper before any rule is armed, so that the file cases below have a
    // working handle whose calls can be failed.
    ASSERT_TRUE(fault_.Open(dir_.file("f"), OpenMode::kReadWrite, &file).ok());
    std::string text;
    DirEntry entry;
    std::vector<DirEntry> entries;
    char byte;
    size_t got;
    uint64_t size;
    const Case cases[] = {
        {FaultOp::kOpen, [&] { return ReadFileToString(&fault_, dir_.file("f"), &text); }},
        {FaultOp::kRead, [&] { return file->ReadAt(0, &byte, 1, &got); }},
        {FaultOp::kSize, [&] { return file->Size(&size); }},
        {FaultOp::kTruncate, [&] { return file->Truncate(0); }},
        {FaultOp::kSync, [&] { return file->Sync(); }},
        {FaultOp::kLock, [&] { return file->Lock(0, 1, true); }},
        {FaultOp::kResolve, [&] { return fault_.Resolve(dir_.file("F"), &text); }},
        {FaultOp::kStat, [&] { return fault_.Stat(dir_.file("f"), &entry); }},
        {FaultOp::kStat, [&] {
             // SameFile is counted as kStat, which is why that kind has two cases.
             bool same;
             return fault_.SameFile(dir_.file("f"), dir_.file("F"), &same);
         }},
        {FaultOp::kList, [&] { return fault_.List(dir_.path(), &entries); }},
        {FaultOp::kCopy, [&] { return fault_.Copy(dir_.file("f"), dir_.file("g"), true); }},
        {FaultOp::kRename, [&] { return fault_.Rename(dir_.file("f"), dir_.file("h")); }},
        {FaultOp::kDelete, [&] { return fault_.Delete(dir_.file("f")); }},
        {FaultOp::kCreateDirectory, [&] { return fault_.CreateDirectory(dir_.file("sub")); }},
        {FaultOp::kSetReadOnly, [&] { return fault_.SetReadOnly(dir_.file("f"), true); }},
        {FaultOp::kSyncDirectory, [&] { return fault_.SyncDirectory(dir_.path()); }},
        {FaultOp::kCanonicalDirectory, [&] { return fault_.CanonicalDirectory(dir_.path(), &text); }},
        {FaultOp::kCurrentDirectory, [&] { return fault_.GetCurrentDirectory(&text); }},
        {FaultOp::kCurrentDirectory, [&] { return fault_.SetCurrentDirectory(dir_.path()); }},
        {FaultOp::kClose, [&] { return file->Close(); }},
    };
    for (const Case& c : cases) {
        // Without the Reset, fired would add up over the cases, and the second case of a kind that
        // appears twice would no longer be call 1.
        fault_.Reset();
        // kAccessDenied differs from the kIoError that FailNth gives by default, so a match shows
        // that the chosen code came through unchanged.
        fault_.FailNth(c.op, 1, false, StatusCode::kAccessDenied);
        EXPECT_EQ(c.run().code(), StatusCode::kAccessDenied) << static_cast<int>(c.op);
        EXPECT_EQ(fault_.fired(), 1) << static_cast<int>(c.op);
    }
    EXPECT_TRUE(Env::Default()->Exists(dir_.file("f")));  // nothing reached the disk
    // Exists has only a bool to answer with and asks through Resolve, so a failed Resolve reads as
    // "not there" although the file exists.
    fault_.FailNth(FaultOp::kResolve, 1);
    EXPECT_FALSE(fault_.Exists(dir_.file("f")));
    // The clock and the process number pass through, uncounted and never failed.
    fault_.Reset();
    // This rule would fail any counted call, which makes it a strict check that the two calls
    // below bypass the counters.
    fault_.FailNth(FaultOp::kAny, 1, /*persistent=*/true);
    EXPECT_EQ(fault_.ProcessId(), Env::Default()->ProcessId());
    EXPECT_GT(fault_.NowMicros(), 0u);
    EXPECT_EQ(fault_.count(FaultOp::kAny), 0);
}

// The loop the wrapper exists for: fail operation k of any kind, k = 1, 2, ...
// until the work runs through; every failure must be reported, never hidden.
TEST_F(FaultEnvTest, FaultLoopOverEveryOperation) {
    int k = 1;
    for (;; ++k) {
        // Stops the loop if the work never gets through without a fault.
        ASSERT_LT(k, 100);
        fault_.Reset();
        fault_.FailNth(FaultOp::kAny, k);
        Status s = WriteThreeRecords(&fault_, dir_.file("loop"));
        // No fault fired, so k has passed the last operation and this run was undisturbed; it must
        // succeed.
        if (fault_.fired() == 0) {
            ASSERT_TRUE(s.ok()) << s.ToString();
            break;
        }
        EXPECT_FALSE(s.ok()) << "fault " << k << " went unreported";
    }
    EXPECT_EQ(k, 7);  // open, three writes, sync, close: six operations
    EXPECT_EQ(Get("loop"), "record0;record1;record2;");
}

// A whole-file write that fails at any step leaves the old file as it was
// and no temporary file behind.
TEST_F(FaultEnvTest, FailedWholeFileWriteKeepsTheOldFile) {
    // Stored in upper case but rewritten below in lower case, so the replacement must also find
    // the existing file whatever its case.
    Put("ALIASES.INI", "[DBDEMOS]\r\nPATH=/data\r\n");
    int k = 1;
    for (;; ++k) {
        ASSERT_LT(k, 50);
        fault_.Reset();
        fault_.FailNth(FaultOp::kAny, k, false, StatusCode::kDiskFull);
        const Status s = WriteStringToFile(&fault_, dir_.file("aliases.ini"), "[NEW]\r\n");
        if (fault_.fired() == 0) {
            ASSERT_TRUE(s.ok()) << s.ToString();
            break;
        }
        EXPECT_FALSE(s.ok()) << "fault " << k;
        EXPECT_EQ(Get("ALIASES.INI"), "[DBDEMOS]\r\nPATH=/data\r\n") << "fault " << k;
        std::vector<DirEntry> entries;
        ASSERT_TRUE(env_->List(dir_.path(), &entries).ok());
        // The folder held one file at the start, so a second entry could only be a leftover of the
        // failed write.
        EXPECT_EQ(entries.size(), 1u) << "temporary file left after fault " << k;
    }
    // At least three separate steps were failed, so the checks in the loop did run.
    EXPECT_GT(k, 3);
    EXPECT_EQ(Get("ALIASES.INI"), "[NEW]\r\n");
}

}  // namespace
}  // namespace diduriza::sys
