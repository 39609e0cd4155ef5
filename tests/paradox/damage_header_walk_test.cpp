// Every byte of the headers (file header and block headers) of a family's
// table and index files changed in turn: the engine either refuses the copy (at open or when the
// index is selected) with an EngineError, or reads exactly the values of the intact table.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "paradox/table.h"
#include "tests/paradox/truth/damage.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::truth;

struct WalkCase {
    std::string name;
    std::string table;  // relative to the samples
    std::vector<std::string> passwords = {};
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

// Header size as the file states it (u16 LE at 0x02), bounded by the file.
size_t HeaderSize(const std::string& bytes) {
    if (bytes.size() < 4) return bytes.size();
    size_t size =
        static_cast<unsigned char>(bytes[2]) | (static_cast<unsigned char>(bytes[3]) << 8);
    return std::min(size, bytes.size());
}

// The header up to its last non-zero byte; the zero padding after it gets
// one change per byte instead of three, which keeps the walk quick.
size_t UsedPart(const std::string& bytes, size_t header) {
    size_t used = header;
    while (used > 0 && bytes[used - 1] == 0) --used;
    return used;
}

// The .DB and its index files (.PX, .Xnn/.Ynn, .XGn/.YGn); not .MB or .VAL.
bool IsTableOrIndexFile(const std::string& extension) {
    return extension == ".db" || extension == ".px" ||
           (extension.size() == 4 && (extension[1] == 'x' || extension[1] == 'y'));
}

// Where two readings first differ, for the failure message.
std::string FirstDifference(const Rows& got, const Rows& intact) {
    if (got.size() != intact.size()) {
        return std::to_string(got.size()) + " rows instead of " + std::to_string(intact.size());
    }
    for (size_t r = 0; r < got.size(); ++r) {
        for (size_t f = 0; f < got[r].size() && f < intact[r].size(); ++f) {
            if (got[r][f] != intact[r][f]) {
                return "record " + std::to_string(r) + " field " + std::to_string(f) + ": " +
                       got[r][f] + " instead of " + intact[r][f];
            }
        }
        if (got[r].size() != intact[r].size())
            return "record " + std::to_string(r) + ": field count";
    }
    return "";
}

// A copy of the family and how the intact table reads, per case.
class HeaderWalkTest : public ::testing::TestWithParam<WalkCase> {
  protected:
    void SetUp() override {
        family_ = std::make_unique<FamilyCopy>(testing::SamplePath(GetParam().table), dir_.path());
        options_ = family_->Options(GetParam().passwords);
        intact_ =
            ReadEverything(family_->db_path(), options_, IndexNames(family_->db_path(), options_));
        ASSERT_FALSE(intact_.open_refused);
        // An index the intact table already refuses (a stale one) is left out.
        for (const auto& [index, rows] : intact_.rows) indexes_.push_back(index);
        encrypted_ = Table::Open(family_->db_path(), options_)->Info().encrypted;
    }

    // One byte of one file changed: the copy must be refused or read as intact.
    void ExpectRefusedOrHarmless(const std::string& extension, size_t offset, unsigned char value) {
        std::string damaged = family_->Original(extension);
        if (offset >= damaged.size() || static_cast<unsigned char>(damaged[offset]) == value)
            return;
        damaged[offset] = static_cast<char>(value);
        family_->Replace(extension, damaged);
        ReadOutcome outcome = ReadEverything(family_->db_path(), options_, indexes_);
        family_->Restore();
        if (outcome.open_refused) return;
        for (const auto& [index, rows] : outcome.rows) {
            std::string difference = FirstDifference(rows, intact_.rows.at(index));
            if (difference.empty() || ++failures_ > 40) continue;
            std::ostringstream where;
            where << std::hex << "0x" << offset << " = 0x" << int{value};
            ADD_FAILURE() << GetParam().table << " " << extension << " offset " << where.str()
                          << ": opens, and index '" << index << "' reads " << difference;
        }
    }

    testing::TempDir dir_;
    std::unique_ptr<FamilyCopy> family_;
    OpenOptions options_;
    ReadOutcome intact_;
    std::vector<std::string> indexes_;
    bool encrypted_ = false;
    int failures_ = 0;
};

std::vector<unsigned char> ChangesOf(unsigned char byte) {
    return {static_cast<unsigned char>(byte ^ 0xFF), 0, '!'};
}

TEST_P(HeaderWalkTest, EveryChangedHeaderByteIsRefusedOrHarmless) {
    for (const std::string& extension : family_->Extensions()) {
        if (!IsTableOrIndexFile(extension)) continue;
        const std::string& original = family_->Original(extension);
        size_t header = HeaderSize(original);
        size_t used = UsedPart(original, header);
        for (size_t offset = 0; offset < header; ++offset) {
            const auto byte = static_cast<unsigned char>(original[offset]);
            std::vector<unsigned char> values =
                offset < used ? ChangesOf(byte) : std::vector<unsigned char>{'!'};
            for (unsigned char value : values) ExpectRefusedOrHarmless(extension, offset, value);
        }
    }
    EXPECT_EQ(failures_, 0);
}

// The 6-byte header of every block (next, previous, offset of the last
// record) of the table and its index files, changed byte by byte. The cipher
// of an encrypted .DB moves its block header bytes elsewhere in the block
// (and damage there is record damage no reader can see), so such a .DB is
// left out.
TEST_P(HeaderWalkTest, EveryChangedBlockHeaderByteIsRefusedOrHarmless) {
    for (const std::string& extension : family_->Extensions()) {
        if (!IsTableOrIndexFile(extension) || (encrypted_ && extension == ".db")) continue;
        const std::string& original = family_->Original(extension);
        if (original.size() < 6) continue;
        size_t header = HeaderSize(original);
        size_t block = static_cast<unsigned char>(original[5]) * size_t{1024};
        if (block == 0) continue;
        for (size_t start = header; start + 6 <= original.size(); start += block) {
            for (size_t offset = start; offset < start + 6; ++offset) {
                for (unsigned char value :
                     ChangesOf(static_cast<unsigned char>(original[offset]))) {
                    ExpectRefusedOrHarmless(extension, offset, value);
                }
            }
        }
    }
    EXPECT_EQ(failures_, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, HeaderWalkTest,
    ::testing::Values(WalkCase{"customer_level5", "radstudio-10.4-dbdemos/customer.db"},
                      WalkCase{"parts_level4", "radstudio-10.4-dbdemos/parts.db"},
                      WalkCase{"states_level3", "paradoxdriver-testdata/areas/STATES.DB"},
                      WalkCase{"typsammlung_level7", "pxlib-testdata-2003/TypSammlung.DB"},
                      WalkCase{"memo_with_mb", "paradoxdriver-testdata/fields/memo.db"},
                      WalkCase{
                          "encrypted", "paradoxdriver-testdata/encrypt/encrypted.db", {"123"}}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace diduriza::px
