// --json of info and salvage: one JSON document with the values the lines
// give, read back by SQLite's own JSON functions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

// json_extract(document, path) as text; "<invalid>" when the document is not JSON.
std::string Extract(const std::string& document, const std::string& path) {
    // Each call has its own empty database, so nothing carries over from one document to the next.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT json_valid(?1), json_extract(?1, ?2)", -1, &statement,
                                 nullptr),
              SQLITE_OK);
    // SQLITE_STATIC makes no copies; both strings belong to the caller and outlive the statement.
    sqlite3_bind_text(statement, 1, document.data(), static_cast<int>(document.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    std::string value = "<invalid>";
    // For malformed text json_extract raises an error, so the step gives no row and the value
    // stays "<invalid>".
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1) {
        const unsigned char* text = sqlite3_column_text(statement, 1);
        // A path that is not in the document and a JSON null both come back as SQL NULL. The text
        // belongs to the statement, so it is copied before the statement is finalized.
        value = text == nullptr ? "<null>" : reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
    return value;
}

TEST_F(ToolTest, InfoAndSalvageGiveTheirLinesAsJson) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    const auto info = RunTool({"info", table("customer.db"), "--json"});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    struct Case {
        const char* path;
        const char* value;
    };
    // Everything is compared as text, so "55" fits a JSON number as well as a string. Indexes
    // count from 0, which makes field[12] the last of the 13 fields.
    for (const Case& c : {Case{"$.records", "55"}, Case{"$.keyed", "1"}, Case{"$.level", "5.0"},
                          Case{"$.fields", "13"}, Case{"$.field[0].name", "CustNo"},
                          Case{"$.field[12].type", "timestamp"}, Case{"$.primarykey[0]", "CustNo"},
                          Case{"$.index[0].name", "(primary)"}, Case{"$.sortorder[0]", "0x00"}})
        EXPECT_EQ(Extract(info.out, c.path), c.value) << c.path << "\n" << info.out;

    const auto salvage =
        RunTool({"salvage", table("customer.db"), "--out", dir_.file("salvaged"), "--json"});
    ASSERT_EQ(salvage.exit_code, 0) << salvage.err;
    // All 55 records that info reports must be kept, with no key violation and no problem, since
    // the table is an undamaged copy.
    for (const Case& c : {Case{"$.kept", "55"}, Case{"$.keyviol", "0"}, Case{"$.problem", "0"}})
        EXPECT_EQ(Extract(salvage.out, c.path), c.value) << c.path << "\n" << salvage.out;
    // The salvaged table keeps its file name inside the folder given with --out.
    EXPECT_EQ(Extract(salvage.out, "$.table"), dir_.file("salvaged/customer.db"));
}

}  // namespace
}  // namespace diduriza::testing
