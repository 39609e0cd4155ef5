/*
 * Checks the Windows-style file calls against real files in a temporary folder: names match in any
 * case, failures come back as FALSE or an invalid handle, and GetLastError gives the reason. Each
 * test sets up its files through the Env, calls the Windows functions, then reads the result back
 * through the Env. GetLastError is read straight after the call it belongs to, because a later
 * call may replace it. Handle tests also follow the file pointer, which reads, writes and seeks
 * all move.
 */
#include "system/win/file_ops.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "system/env.h"
#include "system/fault_env.h"
#include "system/win/file_handle.h"
#include "system/win/win_env.h"
#include "tests/system/file_test_fixture.h"

namespace diduriza::win {
namespace {

using FileOpsTest = sys::testing::FileTest;

TEST_F(FileOpsTest, DeleteFileFindsAnyCaseAndRefusesReadOnly) {
    Put("Index.PX", "i");
    EXPECT_TRUE(DeleteFile(dir_.file("INDEX.px")));
    EXPECT_FALSE(env_->Exists(dir_.file("Index.PX")));
    // The name is gone in every case now, so the second delete has to report a missing file rather
    // than succeed quietly.
    EXPECT_FALSE(DeleteFile(dir_.file("INDEX.px")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    Put("Kept.VAL", "v");
    ASSERT_TRUE(env_->SetReadOnly(dir_.file("Kept.VAL"), true).ok());
    // The read-only attribute alone blocks the delete, and the file keeps its content.
    EXPECT_FALSE(DeleteFile(dir_.file("kept.val")));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Get("Kept.VAL"), "v");
}

TEST_F(FileOpsTest, CopyFileOverwritesOnlyWhenAsked) {
    Put("A.DB", "new");
    Put("B.DB", "old");
    // The last argument means "fail if it exists": TRUE protects B.DB, FALSE replaces it. With no
    // file at the destination, as for C.DB below, TRUE copies normally.
    EXPECT_FALSE(CopyFile(dir_.file("a.db"), dir_.file("b.db"), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Get("B.DB"), "old");
    EXPECT_TRUE(CopyFile(dir_.file("a.db"), dir_.file("b.db"), FALSE));
    EXPECT_EQ(Get("B.DB"), "new");
    EXPECT_TRUE(CopyFile(dir_.file("A.DB"), dir_.file("C.DB"), TRUE));
    EXPECT_EQ(Get("C.DB"), "new");
}

TEST_F(FileOpsTest, CopyFileOntoItselfFailsAndKeepsTheFile) {
    Put("Self.DB", "precious");
    // Both names lead to one file. A copy that emptied its destination before reading the source
    // would destroy the data, so this must be noticed even when the names differ in case.
    EXPECT_FALSE(CopyFile(dir_.file("Self.DB"), dir_.file("SELF.db"), FALSE));
    EXPECT_FALSE(CopyFile(dir_.file("Self.DB"), dir_.file("Self.DB"), FALSE));
    EXPECT_EQ(Get("Self.DB"), "precious");
}

TEST_F(FileOpsTest, CopyFileKeepsTheReadOnlyAttribute) {
    Put("Ro.DB", "r");
    ASSERT_TRUE(env_->SetReadOnly(dir_.file("Ro.DB"), true).ok());
    ASSERT_TRUE(CopyFile(dir_.file("Ro.DB"), dir_.file("Copy.DB"), TRUE));
    sys::DirEntry entry;
    ASSERT_TRUE(env_->Stat(dir_.file("Copy.DB"), &entry).ok());
    // The attribute travels with the content, although the copy was made as a new file.
    EXPECT_TRUE(entry.read_only);
    // ... so a second copy onto it is refused, as on Windows.
    EXPECT_FALSE(CopyFile(dir_.file("Ro.DB"), dir_.file("Copy.DB"), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileOpsTest, FailuresOfTheFileLayerBecomeFalse) {
    Put("S.DB", "s");
    sys::FaultEnv fault(env_);
    // While this object lives, the Windows calls go through the fault wrapper. env_ still points
    // to the plain Env, so Put and Get are not affected.
    sys::ScopedEnv use_fault(&fault);
    fault.FailNth(sys::FaultOp::kCopy, 1, false, sys::StatusCode::kDiskFull);
    EXPECT_FALSE(CopyFile(dir_.file("S.DB"), dir_.file("T.DB"), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    // The copy rule has already fired, so a new one is armed for the delete.
    fault.FailNth(sys::FaultOp::kDelete, 1);
    EXPECT_FALSE(DeleteFile(dir_.file("S.DB")));
    EXPECT_EQ(Get("S.DB"), "s");
}

// The damage commands: open for writing without denying others, seek, write.
TEST_F(FileOpsTest, SharedWriteOverwritesBytesInPlace) {
    Put("Table.DB", "0123456789ABCDEF");
    // Another user holds the file open for reading and writing meanwhile.
    std::unique_ptr<sys::File> other;
    ASSERT_TRUE(env_->Open(dir_.file("Table.DB"), sys::OpenMode::kReadWrite, &other).ok());

    HANDLE file =
        CreateFile(dir_.file("table.db"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The pointer starts at 7, the 3 bytes written move it to 10, and seeking back 2 from there
    // gives 8.
    EXPECT_EQ(SetFilePointer(file, 7, nullptr, FILE_BEGIN), 7u);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "!!!", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_CURRENT), 8u);
    // A target before the start of the file is refused with an error of its own.
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    char byte;
    DWORD read = 0;
    EXPECT_FALSE(ReadFile(file, &byte, 1, &read, nullptr));  // opened for writing only
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(file));
    // Closing removes the handle, so a second close is reported as an invalid handle.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Get("Table.DB"), "0123456!!!ABCDEF");
    // The same command twice gives the same file.
    file = CreateFile(dir_.file("TABLE.DB"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The pointer belongs to the handle; the new one needs its own seek to reach the same bytes.
    SetFilePointer(file, 7, nullptr, FILE_BEGIN);
    EXPECT_TRUE(WriteFile(file, "!!!", 3, &written, nullptr));
    CloseHandle(file);
    EXPECT_EQ(Get("Table.DB"), "0123456!!!ABCDEF");
}

TEST_F(FileOpsTest, SharedWriteRefusesMissingAndReadOnlyFiles) {
    // OPEN_EXISTING must not create the file, which the Exists check below confirms on disk.
    EXPECT_EQ(CreateFile(dir_.file("none.px"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(env_->Exists(dir_.file("none.px")));

    Put("Ro.PX", "abc");
    ASSERT_TRUE(env_->SetReadOnly(dir_.file("Ro.PX"), true).ok());
    // The refusal comes at the open, before any write could touch the content.
    EXPECT_EQ(CreateFile(dir_.file("ro.px"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Get("Ro.PX"), "abc");

    // 99 is no known creation mode and is rejected as a bad parameter.
    EXPECT_EQ(CreateFile(dir_.file("x"), GENERIC_WRITE, 0, nullptr, 99, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // TRUNCATE_EXISTING needs a file to empty; when there is none, it must fail without making
    // one.
    EXPECT_EQ(CreateFile(dir_.file("x"), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(env_->Exists(dir_.file("x")));
}

TEST_F(FileOpsTest, HandleReadsAndWritesWithTheFilePointer) {
    HANDLE file = CreateFile(dir_.file("New.Txt"), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(file, "hello", 5, &n, nullptr));
    // Distance 0 from the end returns the file's length, 5, and places the next write as an
    // append.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 5u);
    EXPECT_TRUE(WriteFile(file, " world", 6, &n, nullptr));
    LONG high = 0;
    // The high half of the position comes back through the pointer; it is 0 for a file this small.
    EXPECT_EQ(SetFilePointer(file, 1, &high, FILE_BEGIN), 1u);
    EXPECT_EQ(high, 0);
    char buffer[16] = {};
    // Asking for 16 bytes from position 1 of an 11-byte file still succeeds, and n tells that 10
    // arrived. Callers must use n, not the size they asked for.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "ello world");
    EXPECT_TRUE(CloseHandle(file));
    // CREATE_NEW treats a name that differs only in case as taken.
    EXPECT_EQ(CreateFile(dir_.file("NEW.TXT"), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

}  // namespace
}  // namespace diduriza::win
