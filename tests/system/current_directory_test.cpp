/*
 * Checks the Windows-style current directory calls against real folders on disk, in the string
 * form and the buffer form. The directory belongs to the whole process, so the fixture saves it
 * before each test and restores it after.
 */
#include "system/win/current_directory.h"

#include <gtest/gtest.h>

#include <string>

#include "system/env.h"
#include "system/win/win_env.h"
#include "tests/support/temp_dir.h"

namespace diduriza::win {
namespace {

using diduriza::testing::TempDir;

// Puts the process's current directory back when the test ends.
class CurrentDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = GetCurrentDirectory(); }
    // Runs before dir_ is destroyed, so the process has left the temporary folder by the time it
    // is removed.
    void TearDown() override { ASSERT_TRUE(SetCurrentDirectory(saved_)); }
    std::string saved_;
    TempDir dir_;
};

TEST_F(CurrentDirectoryTest, SetFindsTheFolderWhateverItsCase) {
    ASSERT_TRUE(sys::Env::Default()->CreateDirectory(dir_.file("Work")).ok());
    ASSERT_TRUE(SetCurrentDirectory(dir_.file("WORK")));
    EXPECT_EQ(GetCurrentDirectory(), dir_.file("Work"));
    // Relative names now start there.
    ASSERT_TRUE(sys::WriteStringToFile(sys::Env::Default(), "Here.DB", "h").ok());
    EXPECT_TRUE(sys::Env::Default()->Exists(dir_.file("Work/here.db")));

    EXPECT_FALSE(SetCurrentDirectory(dir_.file("Nowhere")));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A file in place of a folder gives another error than a missing name, and neither failure
    // moves the current directory.
    EXPECT_FALSE(SetCurrentDirectory(dir_.file("Work/Here.DB")));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetCurrentDirectory(), dir_.file("Work"));
}

TEST_F(CurrentDirectoryTest, BufferFormFollowsWindowsLengthRules) {
    ASSERT_TRUE(SetCurrentDirectory(dir_.path()));
    const std::string current = dir_.path();
    const auto length = static_cast<DWORD>(current.size());
    // For a path of 20 characters, a buffer that is too small gives 21, which counts the NUL;
    // success gives 20, which does not.
    EXPECT_EQ(GetCurrentDirectory(0, nullptr), length + 1);
    std::string small(length, 'x');
    EXPECT_EQ(GetCurrentDirectory(length, small.data()), length + 1);  // no room for the NUL
    EXPECT_EQ(small, std::string(length, 'x'));
    char buffer[4096];
    EXPECT_EQ(GetCurrentDirectory(sizeof buffer, buffer), length);
    EXPECT_EQ(std::string(buffer), current);
}

}  // namespace
}  // namespace diduriza::win
