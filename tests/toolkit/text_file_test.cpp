#include "platform/toolkit/text_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/system/env.h"
#include "platform/toolkit/exceptions.h"
#include "tests/support/temp_dir.h"

namespace {

using diduriza::sys::DirEntry;
using diduriza::sys::Env;
using diduriza::sys::File;
using diduriza::sys::OpenMode;
using diduriza::sys::Status;
using diduriza::sys::StatusCode;
using diduriza::testing::TempDir;

std::string Contents(const std::string& path) {
    std::string contents;
    Status s = diduriza::sys::ReadFileToString(Env::Default(), path, &contents);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return contents;
}

// A file whose writes fail once the disk is "full".
class FullDiskFile : public File {
  public:
    FullDiskFile(std::unique_ptr<File> base, bool fail_close)
        : base_(std::move(base)), fail_close_(fail_close) {}
    Status ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
        return base_->ReadAt(offset, buffer, n, got);
    }
    Status WriteAt(uint64_t, const void*, size_t) override {
        return Status::Error(StatusCode::kDiskFull, "no space left on device");
    }
    Status Size(uint64_t* size) override { return base_->Size(size); }
    Status Truncate(uint64_t size) override { return base_->Truncate(size); }
    Status Sync() override { return base_->Sync(); }
    Status Close() override {
        Status s = base_->Close();
        if (fail_close_) return Status::Error(StatusCode::kIoError, "close failed");
        return s;
    }
    Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
        return base_->Lock(offset, length, exclusive);
    }
    Status Unlock(uint64_t offset, uint64_t length) override {
        return base_->Unlock(offset, length);
    }

  private:
    std::unique_ptr<File> base_;
    bool fail_close_;
};

// The real file layer, except that files it opens cannot be written.
class FullDiskEnv : public Env {
  public:
    bool fail_close = false;
    int opened = 0;

    Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
        std::unique_ptr<File> base;
        Status s = base_->Open(path, mode, &base);
        if (!s.ok()) return s;
        ++opened;
        *file = std::make_unique<FullDiskFile>(std::move(base), fail_close);
        return s;
    }
    Status Resolve(const std::string& path, std::string* actual) override {
        return base_->Resolve(path, actual);
    }
    bool Exists(const std::string& path) override { return base_->Exists(path); }
    Status Stat(const std::string& path, DirEntry* entry) override {
        return base_->Stat(path, entry);
    }
    Status List(const std::string& dir, std::vector<DirEntry>* entries) override {
        return base_->List(dir, entries);
    }
    Status Delete(const std::string& path) override { return base_->Delete(path); }
    Status Rename(const std::string& from, const std::string& to) override {
        return base_->Rename(from, to);
    }
    Status Copy(const std::string& from, const std::string& to, bool overwrite) override {
        return base_->Copy(from, to, overwrite);
    }
    Status CreateDirectory(const std::string& path) override {
        return base_->CreateDirectory(path);
    }
    Status SetReadOnly(const std::string& path, bool read_only) override {
        return base_->SetReadOnly(path, read_only);
    }

  private:
    Env* base_ = Env::Default();
};

TEST(TextFileTest, RewriteCreatesAndLinesEndWithCrLf) {
    TempDir dir;
    TextFile log;
    AssignFile(log, dir.file("Errorlog.txt"));
    Rewrite(log);
    Writeln(log, "******************************************");
    Writeln(log, "Number of Errors: 1");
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
    log.Append();
    log.Write("more");
    log.CloseFile();  // closing flushes
    EXPECT_EQ(Contents(path), "old\r\nnew\r\nmore");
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
            c.append ? file.Append() : file.Rewrite();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode(), c.error) << c.what;
            EXPECT_NE(e.Message().find(c.path.substr(0, c.path.rfind('/'))), std::string::npos)
                << c.what << ": " << e.Message();
        }
        EXPECT_FALSE(file.IsOpen()) << c.what;
    }
    EXPECT_EQ(Contents(read_only), "x\r\n");
    ASSERT_TRUE(Env::Default()->SetReadOnly(read_only, false).ok());
}

TEST(TextFileTest, FullDiskReachesTheCallerAtFlushAndAtClose) {
    TempDir dir;
    FullDiskEnv env;
    TextFile file(&env);
    file.AssignFile(dir.file("log.txt"));
    file.Rewrite();
    file.Writeln("lost");
    try {
        file.Flush();
        FAIL() << "flush on a full disk succeeded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), kIoDiskFull);
    }
    EXPECT_NO_THROW(file.Flush());  // nothing is left to write a second time
    file.Writeln("lost too");
    EXPECT_THROW(file.CloseFile(), EInOutError);
    EXPECT_FALSE(file.IsOpen());  // closed although the flush failed
}

TEST(TextFileTest, FailedCloseIsReported) {
    TempDir dir;
    FullDiskEnv env;
    env.fail_close = true;
    TextFile file(&env);
    file.AssignFile(dir.file("log.txt"));
    file.Rewrite();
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
    EXPECT_THROW(file.AssignFile(dir.file("y.txt")), EInOutError);  // open
    file.CloseFile();
}

}  // namespace
