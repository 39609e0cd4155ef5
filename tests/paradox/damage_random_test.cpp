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

    SplitMix random(0x5EED0000u + static_cast<uint64_t>(c.cases));
    int refused_at_open = 0, read = 0, silent_checks = 0;
    for (int n = 0; n < c.cases; ++n) {
        const FamilyDamage damage = RandomFamilyDamage(family, random, block);
        for (const auto& [extension, bytes] : damage.files) family.Replace(extension, bytes);
        const std::string& what = damage.what;
        SCOPED_TRACE(c.table + " case " + std::to_string(n) + ": " + what);
        ReadOutcome outcome = ReadEverything(family.db_path(), options, indexes);
        (outcome.open_refused ? refused_at_open : read)++;
        try {
            // The check and the refusals agree: damage that stops an open or
            // an index is a problem the check lists (a notice for an index
            // the engine does not maintain, which is rebuilt when selected).
            IntegrityReport report = CheckIntegrity(family.db_path(), options);
            bool refused = outcome.open_refused || !outcome.index_refused.empty();
            if (refused && report.ok() && report.notices.empty() && ++silent_checks <= 10) {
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
