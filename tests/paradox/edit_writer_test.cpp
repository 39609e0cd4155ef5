// The editor's file writer: queued pieces land where they belong, those that
// meet end to end in one write, and a failed write leaves nothing queued.
#include <gtest/gtest.h>

#include <string>

#include "paradox/cipher.h"
#include "paradox/edit/family_file_writer.h"
#include "paradox/errors.h"
#include "system/env.h"
#include "system/fault_env.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using sys::FaultOp;

constexpr uint32_t kHeader = 16;

std::string Block(char c) {
    return std::string(8, c);
}

std::string Contents(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(sys::ReadFileToString(sys::Env::Default(), path, &bytes).ok());
    return bytes;
}

TEST(EditWriter, AdjacentPiecesGoDownInOneWrite) {
    testing::TempDir dir;
    sys::FaultEnv env(sys::Env::Default());
    FamilyFileWriter writer(&env, dir.file("T.DB"), true);
    env.Reset();
    // Queued out of order; the header meets block 1, block 1 meets block 2,
    // block 4 stands alone.
    writer.QueueBlock(kHeader, 2, Block('b'), 0);
    writer.QueueBlock(kHeader, 4, Block('d'), 0);
    writer.Queue(0, std::string(kHeader, 'H'));
    writer.QueueBlock(kHeader, 1, Block('a'), 0);
    writer.Flush();
    EXPECT_EQ(env.count(FaultOp::kWrite), 2);
    EXPECT_EQ(Contents(dir.file("T.DB")), std::string(kHeader, 'H') + Block('a') + Block('b') +
                                              std::string(8, '\0') + Block('d'));

    // Nothing stays queued: a second flush writes nothing.
    writer.Flush();
    EXPECT_EQ(env.count(FaultOp::kWrite), 2);
}

TEST(EditWriter, AnEncryptedBlockIsWrittenEncryptedWithItsNumber) {
    testing::TempDir dir;
    FamilyFileWriter writer(sys::Env::Default(), dir.file("T.DB"), true);
    constexpr uint32_t kKey = 0x12345678;
    writer.Queue(0, std::string(kHeader, 'H'));
    writer.QueueBlock(kHeader, 1, Block('a'), kKey);
    writer.QueueBlock(kHeader, 2, Block('b'), kKey);
    writer.Flush();
    std::string one = Block('a'), two = Block('b');
    EncryptBlock(kKey, 1, &one);
    EncryptBlock(kKey, 2, &two);
    EXPECT_EQ(Contents(dir.file("T.DB")), std::string(kHeader, 'H') + one + two);
}

TEST(EditWriter, AFailedFlushReportsTheErrorAndKeepsNothingQueued) {
    testing::TempDir dir;
    sys::FaultEnv env(sys::Env::Default());
    FamilyFileWriter writer(&env, dir.file("T.DB"), true);
    writer.QueueBlock(kHeader, 1, Block('a'), 0);
    writer.QueueBlock(kHeader, 3, Block('c'), 0);
    env.Reset();
    env.FailNth(FaultOp::kWrite, 2);
    EXPECT_THROW(writer.Flush(), EngineError);
    env.Reset();
    writer.Flush();
    EXPECT_EQ(env.count(FaultOp::kWrite), 0);
}

}  // namespace
}  // namespace diduriza::px
