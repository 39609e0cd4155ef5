/*
 * The tests write through TextFile and compare the exact bytes left on disk, CR LF included, so a
 * lost, doubled or reordered piece shows. A file object goes through AssignFile, then Rewrite or
 * Append, then writing, then CloseFile, and a failing step is expected to surface as EInOutError
 * with IsOpen() telling the state afterwards. For faults the object is built on a FaultEnv that
 * wraps the default Env, while the checks read the file back through the default Env and so never
 * meet an injected fault.
 */
#include "toolkit/text_file.h"

#include <gtest/gtest.h>

#include <string>

#include "system/env.h"
#include "system/fault_env.h"
#include "toolkit/exceptions.h"
#include "tests/support/temp_dir.h"

namespace {

using diduriza::sys::Env;
using diduriza::sys::FaultEnv;
using diduriza::sys::FaultOp;
using diduriza::sys::Status;
using diduriza::sys::StatusCode;
using diduriza::testing::TempDir;

// Reads through Env::Default(), not through a test's FaultEnv, so an armed fault is not used up by
// the check itself. A failed read marks the test as failed and still returns, so the caller's
// comparison runs too.
std::string Contents(const std::string& path) {
    std::string contents;
    Status s = diduriza::sys::ReadFileToString(Env::Default(), path, &contents);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return contents;
}

TEST(TextFileTest, RewriteCreatesAndLinesEndWithCrLf) {
    TempDir dir;
    TextFile log;
    AssignFile(log, dir.file("Errorlog.txt"));
    Rewrite(log);
    Writeln(log, "******************************************");
    Writeln(log, "Number of Errors: 1");
    // Writeln without text writes a bare CR LF, which is why the expected contents end in two
    // pairs.
    Writeln(log);
    Flush(log);
    CloseFile(log);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(Contents(dir.file("Errorlog.txt")),
              "******************************************\r\nNumber of Errors: 1\r\n\r\n");
}

TEST(TextFileTest, AppendKeepsWhatIsThereAndRewriteEmptiesIt) {
    TempDir dir;
    const std::string path = dir.file("log.txt");
    ASSERT_TRUE(diduriza::sys::WriteStringToFile(Env::Default(), path, "old\r\n").ok());
    TextFile log;
    log.AssignFile(path);
    log.Append();
    log.Writeln("new");
    log.CloseFile();
    EXPECT_EQ(Contents(path), "old\r\nnew\r\n");
    // The same object is opened again without a new AssignFile: the assigned name outlasts
    // CloseFile.
    log.Append();
    log.Write("more");
    log.CloseFile();  // closing flushes
    EXPECT_EQ(Contents(path), "old\r\nnew\r\nmore");
    // Rewrite must cut the 14 bytes written so far, or the tail of the old text would follow the 6
    // bytes of "only\r\n".
    log.Rewrite();
    log.Writeln("only");
    log.CloseFile();
    EXPECT_EQ(Contents(path), "only\r\n");
}

TEST(TextFileTest, OutputLargerThanTheBufferArrivesWhole) {
    TempDir dir;
    const std::string path = dir.file("big.txt");
    std::string expected;
    TextFile file;
    file.AssignFile(path);
    file.Rewrite();
    // The lines come to 20890 bytes: 2000 times 7 for "line " and CR LF, plus 6890 digits. There
    // is no Flush in between, so the buffer has to empty itself along the way and CloseFile has to
    // write the rest.
    for (int i = 0; i < 2000; ++i) {
        std::string line = "line " + std::to_string(i);
        file.Writeln(line);
        expected += line + "\r\n";
    }
    file.CloseFile();
    EXPECT_EQ(Contents(path), expected);
}

TEST(TextFileTest, DestructorClosesAndFlushes) {
    TempDir dir;
    {
        // The inner scope ends the object's life before the file is read; neither Flush nor
        // CloseFile is called, so only the destructor can have written the line.
        TextFile file;
        file.AssignFile(dir.file("t.txt"));
        file.Rewrite();
        file.Writeln("kept");
    }
    EXPECT_EQ(Contents(dir.file("t.txt")), "kept\r\n");
}

TEST(TextFileTest, OpenFailuresRaiseInOutError) {
    TempDir dir;
    const std::string read_only = dir.file("ro.txt");
    ASSERT_TRUE(diduriza::sys::WriteStringToFile(Env::Default(), read_only, "x\r\n").ok());
    ASSERT_TRUE(Env::Default()->SetReadOnly(read_only, true).ok());
    struct Case {
        const char* what;
        std::string path;
        bool append;
        int error;
    };
    const Case cases[] = {
        {"missing directory, create", dir.file("no/such/log.txt"), false, kIoFileNotFound},
        {"missing directory, append", dir.file("no/such/log.txt"), true, kIoFileNotFound},
        {"missing file, append", dir.file("absent.txt"), true, kIoFileNotFound},
        {"read-only file, create", read_only, false, kIoAccessDenied},
        {"read-only file, append", read_only, true, kIoAccessDenied},
    };
    for (const Case& c : cases) {
        TextFile file;
        file.AssignFile(c.path);
        try {
            // Either call is expected to throw. The next line uses ADD_FAILURE, which does not
            // leave the test, so the remaining cases still run.
            c.append ? file.Append() : file.Rewrite();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode(), c.error) << c.what;
            // The message has to name the place that failed: the path is cut at its last slash, so
            // for ".../no/such/log.txt" the text ".../no/such" is searched for.
            EXPECT_NE(e.Message().find(c.path.substr(0, c.path.rfind('/'))), std::string::npos)
                << c.what << ": " << e.Message();
        }
        EXPECT_FALSE(file.IsOpen()) << c.what;
    }
    // Neither refused opening may have touched the file; Rewrite in particular must fail before it
    // empties anything.
    EXPECT_EQ(Contents(read_only), "x\r\n");
    ASSERT_TRUE(Env::Default()->SetReadOnly(read_only, false).ok());
}

// A text file just created through a fault-injecting file layer.
class FaultyTextFileTest : public ::testing::Test {
protected:
    // The file is created before a test arms a fault, so faults strike only the writes, flushes
    // and closes that follow.
    void SetUp() override {
        file.AssignFile(dir.file("log.txt"));
        file.Rewrite();
    }
    // The order of these members matters: they are destroyed from last to first, so file, which
    // holds a pointer to env, goes while env and the directory still exist.
    TempDir dir;
    FaultEnv env{Env::Default()};
    TextFile file{&env};
};

TEST_F(FaultyTextFileTest, FullDiskReachesTheCallerAtFlushAndAtClose) {
    env.FailWritesWithDiskFull();
    file.Writeln("lost");
    try {
        file.Flush();
        FAIL() << "flush on a full disk succeeded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), kIoDiskFull);
    }
    // The disk is still full here, so a Flush that does not throw shows that the failed one
    // dropped its buffered text instead of keeping it for another try.
    EXPECT_NO_THROW(file.Flush());  // nothing is left to write a second time
    file.Writeln("lost too");
    // New text is waiting again, so CloseFile has to flush it and meets the same full disk.
    EXPECT_THROW(file.CloseFile(), EInOutError);
    EXPECT_FALSE(file.IsOpen());  // closed although the flush failed
}

// Every file operation of an append-and-close, failed in turn: each fault
// reaches the caller, and what reached the file is a prefix of the record.
TEST(TextFileTest, EachFaultOfAnAppendIsRaised) {
    TempDir dir;
    const std::string path = dir.file("log.txt");
    const std::string record = "first line\r\nsecond line\r\n";
    FaultEnv env(Env::Default());
    // Round k fails the k-th operation. The loop has no fixed end: it stops at the first k beyond
    // the last operation, when no fault fires.
    for (int k = 1;; ++k) {
        ASSERT_TRUE(diduriza::sys::WriteStringToFile(Env::Default(), path, "old\r\n").ok());
        // Each round starts from a fresh file and a reset env, since fired() is read below as the
        // result of this round alone.
        env.Reset();
        env.FailNth(FaultOp::kAny, k);
        bool raised = false;
        try {
            // The object lives inside the try block, so its destructor has run, after a fault as
            // well, before the contents are read.
            TextFile file(&env);
            file.AssignFile(path);
            file.Append();
            file.Writeln("first line");
            file.Writeln("second line");
            file.CloseFile();
        } catch (const EInOutError&) {
            raised = true;
        }
        std::string contents = Contents(path);
        // No fault fired, so this was an undisturbed run and the whole record must be there. A k
        // above 1 proves that at least one earlier round did hit an operation.
        if (env.fired() == 0) {
            EXPECT_FALSE(raised);
            EXPECT_EQ(contents, "old\r\n" + record);
            EXPECT_GT(k, 1);
            break;
        }
        EXPECT_TRUE(raised) << "fault " << k << " was not reported";
        // This has to be an ASSERT: with fewer than 5 bytes, size() - 5 on the next line would
        // wrap around and compare() would throw for a start past the end.
        ASSERT_EQ(contents.compare(0, 5, "old\r\n"), 0) << k;
        // Compares what follows "old\r\n" with as many bytes of the record. Contents of
        // "old\r\nfirst" are 10 bytes long, so 5 bytes, "first", are compared with the record's
        // first 5.
        EXPECT_EQ(record.compare(0, contents.size() - 5, contents, 5), 0) << k;
        // Keeps the loop from running forever should every round report a fired fault.
        ASSERT_LT(k, 100);
    }
}

TEST_F(FaultyTextFileTest, FailedCloseIsReported) {
    // Nothing has been written since Rewrite, so the error comes from closing itself and not from
    // a flush.
    env.FailNth(FaultOp::kClose, 1);
    EXPECT_THROW(file.CloseFile(), EInOutError);
    EXPECT_FALSE(file.IsOpen());
}

TEST(TextFileTest, MisuseRaisesInOutError) {
    TempDir dir;
    TextFile file;
    EXPECT_THROW(file.Rewrite(), EInOutError);  // no name assigned
    file.AssignFile(dir.file("x.txt"));
    EXPECT_THROW(file.Writeln("x"), EInOutError);  // not open
    EXPECT_THROW(file.CloseFile(), EInOutError);
    file.Rewrite();
    // A new name is refused while the file is open; CloseFile has to come first.
    EXPECT_THROW(file.AssignFile(dir.file("y.txt")), EInOutError);  // open
    file.CloseFile();
}

}  // namespace
