// The check compares each secondary index with the records as two sorted
// streams. On damaged copies of sample families it must list, for every
// index, exactly what a walk of the entries one by one (the index order a
// cursor loads) lists, in the same order; and a budget small enough to make
// its sorts spill to files must change nothing and leave no file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "paradox/bytes.h"
#include "paradox/integrity.h"
#include "paradox/secondary_index.h"
#include "paradox/table_impl.h"
#include "system/fault_env.h"
#include "tests/paradox/truth/damage.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::truth;

struct Sample {
    std::string table;      // relative to the samples
    std::string extension;  // the X file damaged, lower case
};

void PrintTo(const Sample& s, std::ostream* os) {
    *os << s.table << " " << s.extension;
}

// Maintained (XG of a keyed table) and position-layout indexes, single and composite.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = {
        {"radstudio-10.4-dbdemos/customer.db", ".xg0"},
        {"radstudio-10.4-dbdemos/items.db", ".x03"},
        {"radstudio-10.4-dbdemos/items.db", ".xg0"},
        {"radstudio-10.4-dbdemos/parts.db", ".x02"},
        {"radstudio-10.4-dbdemos/reservat.db", ".x03"},
        {"paradoxdriver-testdata/db/CUSTOMER.DB", ".x06"},
        {"paradoxdriver-testdata/db/AREACODES.DB", ".xg0"},
    };
    return samples;
}

std::vector<std::string> Lines(const std::vector<Problem>& problems) {
    std::vector<std::string> lines;
    for (const Problem& p : problems) lines.push_back(p.ToString());
    return lines;
}

// What the walk of each index's entries one by one lists, and the files
// of the indexes.
std::vector<std::string> EntryWalk(const std::string& db, const OpenOptions& options,
                                   std::set<std::string>* index_files) {
    Findings open;
    Table::Impl t(db, options, &open);
    Findings walk;
    for (const IndexInfo& index : t.indexes) {
        if (index.primary) continue;
        (void)LoadSecondaryOrder(t.env, index, *t.db, t.chain, t.PrimaryStamp(), &walk);
    }
    for (const Problem& p : walk.problems()) index_files->insert(p.file);
    return Lines(walk.problems());
}

bool NoTemporaryFile(const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".TMP") return false;
    }
    return true;
}

class IntegrityEntries : public ::testing::TestWithParam<Sample> {};

TEST_P(IntegrityEntries, ListWhatAWalkOfTheEntriesListsAtAnyBudget) {
    const Sample& s = GetParam();
    testing::TempDir dir;
    FamilyCopy family(testing::SamplePath(s.table), dir.path());
    ASSERT_TRUE(family.Has(s.extension));
    const std::string original = family.Original(s.extension);
    const size_t header = GetU16LE(original, 2);
    ASSERT_LT(header, original.size());
    SplitMix random(0xC0FFEE ^ original.size());
    int damaged = 0;
    for (int round = 0; round < 40; ++round) {
        // A few rounds damage the records instead: keys out of order make
        // the check sort the records too.
        const bool records = round % 5 == 4;
        const std::string& source = records ? family.Original(".db") : original;
        const size_t first = records ? GetU16LE(source, 2) : header;
        std::string bytes = source;
        const size_t data = bytes.size() - first;
        // Bytes changed, or a stretch copied over another: entries naming
        // no record, another's record, fields that differ, keys out of order.
        if (round % 2 == 0) {
            for (size_t i = 0, n = 1 + random.Below(6); i < n; ++i)
                bytes[first + random.Below(data)] = static_cast<char>(random.Below(256));
        } else {
            const size_t length = 1 + random.Below(std::min<size_t>(data, 48));
            const size_t from = first + random.Below(data - length + 1);
            const size_t to = first + random.Below(data - length + 1);
            bytes.replace(to, length, source.substr(from, length));
        }
        family.Restore();
        family.Replace(records ? ".db" : s.extension, bytes);

        std::set<std::string> index_files;
        std::vector<std::string> walk;
        try {
            walk = EntryWalk(family.db_path(), family.Options(), &index_files);
        } catch (const EngineError&) {
            continue;  // the table itself does not open
        }
        const IntegrityReport report = CheckIntegrity(family.db_path(), family.Options());
        std::vector<std::string> listed;
        for (const Problem& p : report.problems) {
            if (index_files.count(p.file) > 0) listed.push_back(p.ToString());
        }
        EXPECT_EQ(listed, walk) << "round " << round;
        damaged += walk.empty() ? 0 : 1;

        // Sorts of a few entries at a time, through files beside the table.
        const IntegrityReport spilled =
            CheckIntegrity(family.db_path(), family.Options(), /*memory_budget=*/4 << 10);
        EXPECT_EQ(Lines(spilled.problems), Lines(report.problems)) << "round " << round;
        EXPECT_TRUE(NoTemporaryFile(dir.path()));
    }
    EXPECT_GT(damaged, 5) << "too few rounds reached the entries";
}

INSTANTIATE_TEST_SUITE_P(Samples, IntegrityEntries, ::testing::ValuesIn(Samples()));

// A sort's file that cannot be written stops the check (it cannot run), and
// takes every file of the sort with it. A sound index is proved without a
// sort, so one entry is damaged to send the check to its sorted join.
TEST(IntegrityEntriesSpill, AFailedWriteStopsTheCheckAndLeavesNoFile) {
    testing::TempDir dir;
    FamilyCopy family(testing::SamplePath("radstudio-10.4-dbdemos/items.db"), dir.path());
    std::string x = family.Original(".x03");
    x[GetU16LE(x, 2) + 6 + 2 * GetU16LE(x, 0) + 1] ^= 0x01;  // the third entry's indexed field
    family.WriteToDisk(".x03", x);
    const IntegrityReport damaged = CheckIntegrity(family.db_path(), {}, 4 << 10);
    ASSERT_FALSE(damaged.ok());
    for (const Problem& p : damaged.problems) EXPECT_EQ(DBIERR_INDEXCORRUPT, p.code) << p.ToString();
    sys::FaultEnv env(sys::Env::Default());
    OpenOptions options;
    options.env = &env;
    for (int k = 1;; ++k) {
        env.Reset();
        env.FailNth(sys::FaultOp::kWrite, k);
        try {
            const IntegrityReport report = CheckIntegrity(family.db_path(), options, 4 << 10);
            EXPECT_FALSE(env.fired()) << "write " << k << " failed unnoticed";
            EXPECT_EQ(Lines(report.problems), Lines(damaged.problems));
            EXPECT_GT(k, 2) << "the check wrote no spill file";
            break;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), DBIERR_WRITEERR) << "write " << k;
        }
        EXPECT_TRUE(NoTemporaryFile(dir.path())) << "write " << k;
        ASSERT_LT(k, 1000);
    }
    EXPECT_TRUE(NoTemporaryFile(dir.path()));
}

}  // namespace
}  // namespace diduriza::px
