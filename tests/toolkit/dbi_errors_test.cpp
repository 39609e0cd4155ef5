#include "toolkit/dbi_errors.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <type_traits>

// The engine functions' declarations beside the plain names: one definition
// of the result type and the codes serves both.
#include "engines/idapi.h"
#include "system/env.h"

namespace {

std::set<std::string> CodeNamesIn(const std::string& relative_path) {
    std::string text;
    const std::string path = std::string(DIDURIZA_TESTDATA_DIR) + "/../../" + relative_path;
    diduriza::sys::Status s =
        diduriza::sys::ReadFileToString(diduriza::sys::Env::Default(), path, &text);
    EXPECT_TRUE(s.ok()) << s.ToString();
    std::set<std::string> names;
    const std::regex name("DBIERR_[A-Z0-9_]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name);
         it != std::sregex_iterator(); ++it) {
        names.insert(it->str());
    }
    return names;
}

// Toolkit users write the plain names; a code the engine gains must be
// among them too.
TEST(DbiErrorsTest, EveryEngineCodeHasItsPlainName) {
    std::set<std::string> engine = CodeNamesIn("paradox/errors.h");
    std::set<std::string> plain = CodeNamesIn("toolkit/dbi_errors.h");
    ASSERT_GT(engine.size(), 100u);
    for (const std::string& code : engine) EXPECT_EQ(plain.count(code), 1u) << code;
    EXPECT_EQ(DBIERR_TABLEREADONLY, diduriza::px::DBIERR_TABLEREADONLY);
}

TEST(DbiErrorsTest, TheEngineDeclarationsShareTheResultTypeAndCodes) {
    static_assert(std::is_same_v<DBIResult, diduriza::px::DBIResult>);
    static_assert(std::is_same_v<decltype(&DbiCopyTable),
                                 DBIResult (*)(hDBIDb, BOOL, const char*, const char*,
                                               const char*)>);
    EXPECT_EQ(&DBIERR_NONE, &diduriza::px::DBIERR_NONE);
}

}  // namespace
