// A failing file layer: whichever operation fails, reading a family either
// gives exactly what an undisturbed read gives or an EngineError; it never
// passes off a failed read as data.
#include <gtest/gtest.h>

#include "paradox/table.h"
#include "system/fault_env.h"
#include "tests/paradox/engine_fixture.h"

namespace diduriza::px {
namespace {

// Every row of every order of the table, blobs included.
std::string DumpAll(const std::string& db, sys::Env* env) {
    OpenOptions options;
    options.env = env;
    auto table = Table::Open(db, options);
    std::string out;
    for (const IndexInfo& index : table->Indexes()) {
        table->SelectIndex(index.primary ? "" : index.name);
        auto c = table->OpenCursor();
        out += "index " + index.name + "\n";
        for (bool ok = c->First(); ok; ok = c->Next()) out += c->CanonicalRow() + "\n";
    }
    return out;
}

class EngineReadFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(EngineReadFaults, EveryFailureIsAnErrorOrChangesNothing) {
    const std::string db = testing::SamplePath(GetParam());
    const std::string expected = DumpAll(db, sys::Env::Default());
    sys::FaultEnv env(sys::Env::Default());
    int errors = 0;
    for (int k = 1;; ++k) {
        env.Reset();
        env.FailNth(sys::FaultOp::kAny, k);
        std::string got;
        bool failed = false;
        try {
            got = DumpAll(db, &env);
        } catch (const EngineError&) {
            failed = true;
        }
        if (env.fired() == 0) {
            EXPECT_FALSE(failed);
            EXPECT_EQ(got, expected);
            break;
        }
        if (failed) {
            ++errors;
        } else {
            EXPECT_EQ(got, expected) << "fault at operation " << k;
        }
        ASSERT_LT(k, 100000);
    }
    EXPECT_GT(errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, EngineReadFaults,
                         ::testing::Values("radstudio-10.4-dbdemos/customer.db",
                                           "paradoxdriver-testdata/db/CUSTOMER.DB",
                                           "radstudio-10.4-dbdemos/items.db"));

}  // namespace
}  // namespace diduriza::px
