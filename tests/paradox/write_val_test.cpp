// A batch copy keeps the source's validity file, its stamp moved to the new
// table's, so that the copy opens and keeps its checks and lookups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "paradox/integrity.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

// Binary mode keeps every byte at its file offset, which the stamp check relies on. A file that
// cannot be opened gives an empty string, not an error.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Extensions keep the case given here, so on a case-sensitive file system later paths must spell
// them alike. copy_file throws if the sample is missing or the target exists.
void CopySample(const testing::TempDir& dir, const std::string& base,
                std::initializer_list<const char*> extensions) {
    for (const char* ext : extensions) {
        std::filesystem::copy_file(
            testing::SamplePath("radstudio-10.4-dbdemos/" + base + "." + ext),
            dir.file(base + "." + ext));
    }
}

TEST(WriteVal, BatchCopyInstallsTheValidityFileWithTheNewTablesStamp) {
    testing::TempDir dir;
    CopySample(dir, "customer", {"db", "px", "xg0", "yg0", "VAL"});
    auto source = Table::Open(dir.file("customer.db"));
    BatchCopy(*source, dir.path(), "COPY");

    const std::string val = Bytes(dir.file("COPY.VAL"));
    const std::string original = Bytes(dir.file("customer.VAL"));
    ASSERT_EQ(val.size(), original.size());
    // Byte 0 is left out because it holds the stamp, the one byte that may differ from the
    // source's file.
    EXPECT_EQ(val.substr(1), original.substr(1));
    EXPECT_EQ(val[0], Bytes(dir.file("COPY.DB"))[0x2E]);  // the table's stamp
    EXPECT_NO_THROW(Table::Open(dir.file("COPY.DB")));
    EXPECT_TRUE(CheckIntegrity(dir.file("COPY.DB")).problems.empty());
}

TEST(WriteVal, ATableWithoutValidityFileGivesACopyWithoutOne) {
    testing::TempDir dir;
    // No VAL is copied in, so the source opens without one.
    CopySample(dir, "country", {"db", "px"});
    auto source = Table::Open(dir.file("country.db"));
    BatchCopy(*source, dir.path(), "COPY");
    // Shows that a copy was made, so the missing COPY.VAL below means something.
    EXPECT_TRUE(std::filesystem::exists(dir.file("COPY.DB")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("COPY.VAL")));
}

}  // namespace
}  // namespace diduriza::px
