// A rebuild whose reads (or opens) fail: a blob file that cannot be read is no damaged
// blob, so the rebuild ends with the error and the damaged table stays,
// rather than a success whose memos were emptied.
#include <filesystem>

#include "paradox/bytes.h"
#include "paradox/write/table_writer.h"
#include "system/env.h"
#include "system/fault_env.h"
#include "tests/paradox/engine_fixture.h"
#include "tests/support/killing_env.h"
#include "tests/support/sanitizers.h"
#include "tests/tutility/tutility_fixture.h"

namespace diduriza::testing {
namespace {

// Every call in turn; under the sanitizers every 7th.
constexpr int kStride = kUnderSanitizers ? 7 : 1;

class RebuildReadFaultsTest : public TUtilityTest,
                              public ::testing::WithParamInterface<sys::FaultOp> {};

uint64_t RowCount(const std::string& db) {
    return Rows(db, "").size();
}

TEST_P(RebuildReadFaultsTest, AFailedReadEndsTheRebuildAndNeverEmptiesABlob) {
    // A keyed table of two blocks whose memos lie in the .MB, in both kinds
    // of its blocks (small ones share a block, large ones have their own).
    TempDir source, work;
    px::TableDescription d;
    d.fields = {{"Id", px::FieldType::kLong}, {"Notes", px::FieldType::kMemo, 20}};
    d.key_fields = 1;
    d.block_size = 1024;
    int n = 0;
    px::WriteTable(source.path(), "NOTES", d, [&](std::vector<px::Value>* row) {
        if (n == 60) return false;
        ++n;
        *row = {px::Value::Integer(px::FieldType::kLong, n),
                px::Value::Text(std::string(n % 4 == 0 ? 5000 : 40 + n, 'a' + n % 26))};
        return true;
    });
    const std::string sample = source.file("NOTES.DB");
    const std::string db = work.file("NOTES.DB");
    // The second record written over by the first: the rebuild keeps one,
    // the other goes to the key violations with its memo read back.
    const auto by_address = RowsByAddress(sample, "");
    const std::string first = by_address.at({1, 0}), second = by_address.at({1, 1});
    std::multiset<std::string> after = Rows(sample, "");
    after.erase(after.find(second));
    Descriptor desc;
    ASSERT_EQ(Describe(sample, nullptr, &desc), 0);
    const auto damage = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
            std::filesystem::remove(entry.path());
        }
        for (const char* extension : {"DB", "MB", "PX"}) {
            std::filesystem::copy_file(Member(sample, extension),
                                       work.file(std::string("NOTES.") + extension));
        }
        const std::string bytes = ReadBytes(db);
        const size_t record = px::GetU16LE(bytes, 0), slot = px::GetU16LE(bytes, 2) + 6;
        Patch(db, slot + record, bytes.substr(slot, record));
    };
    damage();
    const std::string damaged = ReadBytes(db);
    std::filesystem::current_path(work.path());

    KillingEnv no_syncs(sys::Env::Default(), 0);  // the syncs only slow the runs down
    sys::FaultEnv env(&no_syncs);
    int failed = 0, rebuilt = 0;
    for (int k = 1;; k += kStride) {
        SCOPED_TRACE("call " + std::to_string(k) + " fails");
        damage();
        DBIResult result;
        {
            const sys::ScopedEnv installed(&env);
            env.Reset();
            env.FailNth(GetParam(), k);
            result = Rebuild(db.c_str(), &desc.desc);
            env.Disarm();
        }
        if (result == 0) {
            // Done: every row whole, no blob given up.
            ++rebuilt;
            ASSERT_EQ(Rows(db, ""), after);
            ASSERT_EQ(Rows(work.file("KEYVIOL.DB"), ""), std::multiset<std::string>{first});
            ASSERT_EQ(RowCount(work.file("PROBLEM.DB")), 0u);
        } else {
            // Failed: the damaged table as it was, or (a read after the new
            // one took its place) the whole new one.
            ++failed;
            if (ReadBytes(db) != damaged) {
                ASSERT_EQ(Rows(db, ""), after);
            }
        }
        if (env.fired() == 0) {
            ASSERT_EQ(result, 0);
            break;
        }
    }
    RecordProperty("faults", failed + rebuilt);
    EXPECT_GT(failed, 0);
}

// Reads, and the opens before them (the blob file opened by the salvage).
INSTANTIATE_TEST_SUITE_P(Calls, RebuildReadFaultsTest,
                         ::testing::Values(sys::FaultOp::kRead, sys::FaultOp::kOpen),
                         [](const ::testing::TestParamInfo<sys::FaultOp>& p) {
                             return p.param == sys::FaultOp::kRead ? "Read" : "Open";
                         });

}  // namespace
}  // namespace diduriza::testing
