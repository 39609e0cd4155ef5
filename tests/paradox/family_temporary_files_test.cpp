// Temporary files of bulk writers: a dead writer's go with the next open of
// a table in their folder; a live writer's, this process's own and files of
// other names stay. So do the hidden writes of staged files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "paradox/family/staged_family.h"
#include "paradox/family/temporary_files.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

namespace fs = std::filesystem;

void Touch(const std::string& path) {
    std::ofstream(path) << "rows";
}

// A table T of one key field, whose open settles the folder.
void CreateT(const std::string& dir) {
    TableDescription d;
    d.fields = {{"Id", FieldType::kLong}};
    d.key_fields = 1;
    CreateTable(dir, "T", d);
}

TEST(TemporaryFiles, ADeadWritersFilesGoWithTheNextOpenAndNothingElseDoes) {
    testing::TempDir dir;
    CreateT(dir.path());
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool held;  // a writer holds it
        bool goes;
    };
    const Case cases[] = {
        {"~DDZ999999_1.TMP", false, true},
        {"~ddz999999_22.tmp", false, true},
        {"~DDZ999998_1.TMP", true, false},
        {"~DDZ" + self + "_7.TMP", false, false},
        {"~DDZ999999_.TMP", false, false},
        {"~DDZ_1.TMP", false, false},
        {"~DDZ99x9_1.TMP", false, false},
        {"~DDZ999999_1.TXT", false, false},
        {"NOTES.TMP", false, false},
    };
    std::vector<std::unique_ptr<sys::File>> holds;
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        Touch(path);
        if (!c.held) continue;
        std::unique_ptr<sys::File> file;
        ASSERT_TRUE(sys::Env::Default()->Open(path, sys::OpenMode::kReadWrite, &file).ok());
        ASSERT_TRUE(HoldTemporaryFile(file.get()).ok());
        holds.push_back(std::move(file));
    }
    Table::Open(dir.file("T.DB"));
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(dir.file(c.name)), !c.goes) << c.name;
    }
    // Once its writer lets go, the held one goes too.
    holds.clear();
    Table::Open(dir.file("T.DB"));
    EXPECT_FALSE(fs::exists(dir.file("~DDZ999998_1.TMP")));
}

// A staged .VAL once went through a whole-file write, whose hidden temporary
// a killed writer left: it goes once no journal of its token is left; a
// live change's, and other hidden names, stay.
TEST(TemporaryFiles, AStagedFilesHiddenWriteGoesWithItsChange) {
    testing::TempDir dir;
    CreateT(dir.path());
    auto live = std::make_unique<StagedFamily>(sys::Env::Default(), dir.path(), "T");
    const std::string live_write = ".~" + live->base() + ".VAL.4242.tmp";
    const struct {
        std::string name;
        bool goes;
    } cases[] = {
        {".~~DZS0000AAAA.VAL.4242.tmp", true},
        {".~~dzs0000AAAA.val.17.tmp", true},
        {live_write, false},
        {".~~DZS0000AAAA.VAL.42x.tmp", false},
        {".~~DZS0000AAAA.VAL.tmp", false},
        {".~NOTES.TXT.4242.tmp", false},
        {"~DZS0000AAAA.VAL.4242.tmp", false},
    };
    for (const auto& c : cases) Touch(dir.file(c.name));
    Table::Open(dir.file("T.DB"));
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(dir.file(c.name)), !c.goes) << c.name;
    }
    live.reset();
    Table::Open(dir.file("T.DB"));
    EXPECT_FALSE(fs::exists(dir.file(live_write)));
}

TEST(TemporaryFiles, TheNamesAreNewAndInTheFolder) {
    testing::TempDir dir;
    const std::string a = TemporaryFileName(sys::Env::Default(), dir.path());
    Touch(a);
    const std::string b = TemporaryFileName(sys::Env::Default(), dir.path());
    EXPECT_NE(a, b);
    EXPECT_EQ(fs::path(b).parent_path(), fs::path(dir.path()));
    EXPECT_FALSE(fs::exists(b));
}

}  // namespace
}  // namespace diduriza::px
