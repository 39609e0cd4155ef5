// Thousands of randomly damaged copies of sample families (random bytes,
// truncation, zeroed and swapped blocks, huge counts), each opened, read
// through every index, value by value, and checked for integrity: every one
// ends in success or an EngineError, never a crash, a hang or another
// exception. A fixed seed keeps every run the same; the work is bounded by
// the number of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "paradox/integrity.h"
#include "paradox/table.h"
#include "tests/paradox/truth/damage.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::truth;

// kHugeWord writes a large 16- or 32-bit value somewhere: counts, lengths and
// offsets that point far past the file, against unbounded allocation.
enum class Damage { kRandomBytes, kTruncate, kZeroBlock, kSwapBlocks, kHugeWord, kCount };

// Damages bytes in place; block-sized damage uses the table's block size when
// the file is long enough, else 1 KiB.
std::string Damaged(const std::string& original, SplitMix& random, Damage kind, size_t block) {
    std::string bytes = original;
    if (bytes.empty()) return bytes;
    switch (kind) {
        case Damage::kRandomBytes: {
            size_t count = 1 + random.Below(16);
            for (size_t i = 0; i < count; ++i) {
                bytes[random.Below(bytes.size())] = static_cast<char>(random.Below(256));
            }
            break;
        }
        case Damage::kTruncate:
            bytes.resize(random.Below(bytes.size()));
            break;
        case Damage::kZeroBlock: {
            size_t blocks = std::max<size_t>(1, bytes.size() / block);
            size_t start = random.Below(blocks) * block;
            for (size_t i = start; i < std::min(bytes.size(), start + block); ++i) bytes[i] = 0;
            break;
        }
        case Damage::kSwapBlocks: {
            size_t blocks = bytes.size() / block;
            if (blocks < 2) break;
            size_t a = random.Below(blocks), b = random.Below(blocks);
            for (size_t i = 0; i < block; ++i)
                std::swap(bytes[a * block + i], bytes[b * block + i]);
            break;
        }
        case Damage::kHugeWord: {
            size_t at = random.Below(bytes.size());
            static const unsigned char kPatterns[][4] = {{0xFF, 0xFF, 0xFF, 0x7F},
                                                         {0xFF, 0xFF, 0xFF, 0xFF},
                                                         {0xFF, 0x7F, 0, 0},
                                                         {0, 0, 0, 0x80}};
            const unsigned char* pattern = kPatterns[random.Below(4)];
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<char>(pattern[i]);
            break;
        }
        case Damage::kCount:
            break;
    }
    return bytes;
}

struct RandomCase {
    std::string name;
    std::string table;
    int cases;
};

void PrintTo(const RandomCase& c, std::ostream* os) {
    *os << c.name;
}

class RandomDamageTest : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomDamageTest, EveryDamagedCopyEndsInSuccessOrEngineError) {
    const RandomCase& c = GetParam();
    testing::TempDir dir;
    FamilyCopy family(testing::SamplePath(c.table), dir.path());
    OpenOptions options = family.Options({"123"});
    std::vector<std::string> indexes = IndexNames(family.db_path(), options);
    size_t block = static_cast<size_t>(Table::Open(family.db_path(), options)->Info().block_size);
    std::vector<std::string> extensions = family.Extensions();

    SplitMix random(0x5EED0000u + static_cast<uint64_t>(c.cases));
    int refused_at_open = 0, read = 0, silent_checks = 0;
    for (int n = 0; n < c.cases; ++n) {
        // Mostly one damaged file, sometimes two.
        size_t files = 1 + (random.Below(4) == 0 ? 1 : 0);
        std::string what;
        for (size_t f = 0; f < files; ++f) {
            const std::string& extension = extensions[random.Below(extensions.size())];
            auto kind = static_cast<Damage>(random.Below(static_cast<size_t>(Damage::kCount)));
            family.Replace(extension, Damaged(family.Original(extension), random, kind, block));
            what += extension + " damage " + std::to_string(static_cast<int>(kind)) + "; ";
        }
        SCOPED_TRACE(c.table + " case " + std::to_string(n) + ": " + what);
        ReadOutcome outcome = ReadEverything(family.db_path(), options, indexes);
        (outcome.open_refused ? refused_at_open : read)++;
        try {
            // The check and the refusals agree: damage that stops an open or
            // an index is a problem the check lists.
            IntegrityReport report = CheckIntegrity(family.db_path(), options);
            bool refused = outcome.open_refused || !outcome.index_refused.empty();
            if (refused && report.ok() && ++silent_checks <= 10) {
                ADD_FAILURE() << "refused (code 0x" << std::hex
                              << (outcome.open_refused ? *outcome.open_refused
                                                       : outcome.index_refused.begin()->second)
                              << std::dec << "), but the integrity check finds no problem";
            }
        } catch (const EngineError& e) {
            // Only when the check cannot run at all (the .DB unreadable).
            ExpectWellFormedRefusal(e);
        }
        family.Restore();
    }
    // The damage must reach both outcomes, or the test proves little.
    RecordProperty("refused_at_open", refused_at_open);
    RecordProperty("read", read);
    EXPECT_GT(refused_at_open, 0);
    EXPECT_GT(read, 0);
    EXPECT_EQ(silent_checks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, RandomDamageTest,
    ::testing::Values(RandomCase{"customer", "radstudio-10.4-dbdemos/customer.db", 800},
                      RandomCase{"custoly", "radstudio-10.4-dbdemos/custoly.db", 300},
                      RandomCase{"reservat", "radstudio-10.4-dbdemos/reservat.db", 300},
                      RandomCase{"parts", "radstudio-10.4-dbdemos/parts.db", 300},
                      RandomCase{"typsammlung", "pxlib-testdata-2003/TypSammlung.DB", 800},
                      RandomCase{"states", "paradoxdriver-testdata/areas/STATES.DB", 200},
                      RandomCase{"areacodes", "paradoxdriver-testdata/db/AREACODES.DB", 300},
                      RandomCase{"memo", "paradoxdriver-testdata/fields/memo.db", 200},
                      RandomCase{"graphic240", "paradoxdriver-testdata/fields/graphic240.db", 200},
                      RandomCase{"encrypted", "paradoxdriver-testdata/encrypt/encrypted.db", 200},
                      RandomCase{"komment", "python-pxlib-fixtures/KOMMENT.DB", 500},
                      RandomCase{"joins_c", "paradoxdriver-testdata/joins/C.DB", 200}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace diduriza::px
