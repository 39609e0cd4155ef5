// Every byte of the headers of a family's table and index files changed in turn: the engine
// either refuses the copy (at open or when the index is selected) with an
// EngineError, or reads exactly the values of the intact table.
#include <gtest/gtest.h>

#include <cstdint>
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

class HeaderWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(HeaderWalkTest, EveryChangedHeaderByteIsRefusedOrHarmless) {
    testing::TempDir dir;
    FamilyCopy family(testing::SamplePath(GetParam().table), dir.path());
    OpenOptions options = family.Options(GetParam().passwords);
    ReadOutcome intact =
        ReadEverything(family.db_path(), options, IndexNames(family.db_path(), options));
    ASSERT_FALSE(intact.open_refused);
    // An index the intact table already refuses (a stale one) is left out.
    std::vector<std::string> indexes;
    for (const auto& [index, rows] : intact.rows) indexes.push_back(index);

    int failures = 0;
    for (const std::string& extension : family.Extensions()) {
        if (!IsTableOrIndexFile(extension)) continue;
        const std::string& original = family.Original(extension);
        size_t header = HeaderSize(original);
        size_t used = UsedPart(original, header);
        for (size_t offset = 0; offset < header; ++offset) {
            const auto byte = static_cast<unsigned char>(original[offset]);
            std::vector<unsigned char> values = {'!'};
            if (offset < used) values = {static_cast<unsigned char>(byte ^ 0xFF), 0, '!'};
            for (unsigned char changed : values) {
                if (changed == byte) continue;
                std::string damaged = original;
                damaged[offset] = static_cast<char>(changed);
                family.Replace(extension, damaged);
                ReadOutcome outcome = ReadEverything(family.db_path(), options, indexes);
                family.Restore();
                if (outcome.open_refused) continue;
                for (const auto& [index, rows] : outcome.rows) {
                    std::string difference = FirstDifference(rows, intact.rows.at(index));
                    if (difference.empty()) continue;
                    if (++failures <= 40) {
                        std::ostringstream where;
                        where << std::hex << "0x" << offset << " = 0x" << int{changed};
                        ADD_FAILURE()
                            << GetParam().table << " " << extension << " offset " << where.str()
                            << ": opens, and index '" << index << "' reads " << difference;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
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
