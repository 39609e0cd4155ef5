/*
 * Provides the SQL function paradox_tables, which lists a folder's tables with their figures and
 * condition. Tables gets the paths from FolderTables and has Describe turn each into one row, so a
 * table the engine refuses still appears, with StateOf giving the state word for the refusal.
 * RegisterTablesFunction ties the column list to Tables, and both must keep the same order of
 * cells.
 */
#include "sql/tables_function.h"

#include <memory>

#include "paradox/errors.h"
#include "paradox/table.h"
#include "sql/engine_message.h"
#include "sql/folder_tables.h"
#include "sql/rows_function.h"
#include "sql/table_arguments.h"
#include "system/path.h"

namespace diduriza::sql {
namespace {

// What a refusal says of the table.
std::string StateOf(px::DBIResult code) {
    // The high byte of the code picks the group: 0x2F01 >> 8 is 0x2F, so "damaged". The invalid
    // password code is tested by itself in the default branch.
    switch (code >> 8) {
        case 0x23:  // corrupt data, index, blob or validity file
        case 0x2F:  // index out of date, validity file invalid
            return "damaged";
        case 0x28:
            return "locked";
        case 0x29:
            return "password required";
        default:
            return code == px::DBIERR_INVALIDPASSWORD ? "password required" : "unreadable";
    }
}

// Gives nine cells in every case, in the order of the CREATE TABLE text below. Only EngineError is
// handled here; any other exception ends the whole listing.
Row Describe(const std::string& path, const px::OpenOptions& options) {
    std::string directory, name;
    sys::SplitPath(path, &directory, &name);
    std::string state = "sound", message;
    std::unique_ptr<px::Table> table;
    try {
        table = px::Table::Open(path, options);
    } catch (const px::EngineError& failure) {
        state = StateOf(failure.code());
        message = ErrorMessage(failure);
        try {
            // State and message keep the first failure even when this second open succeeds. If it
            // fails too, table stays null and the figures become NULL.
            table = px::Table::OpenStructure(path, options);  // the header's figures still
        } catch (const px::EngineError&) {
        }
    }
    Row row;
    row.emplace_back(name);
    row.emplace_back(path);
    if (table) {
        const px::TableInfo& info = table->Info();
        // As the tool shows it: 30 is "3.0", 70 "7.0".
        row.emplace_back(std::to_string(info.level / 10) + "." + std::to_string(info.level % 10));
        row.emplace_back(static_cast<int64_t>(info.record_count));
    } else {
        row.emplace_back(Cell());
        row.emplace_back(Cell());
    }
    row.emplace_back(state);
    row.emplace_back(message.empty() ? Cell() : Cell(message));
    if (table) {
        const px::TableInfo& info = table->Info();
        row.emplace_back(static_cast<int64_t>(info.effective_code_page));
        row.emplace_back(static_cast<int64_t>(info.keyed ? 1 : 0));
        row.emplace_back(static_cast<int64_t>(info.encrypted ? 1 : 0));
    } else {
        // Stands for code_page, keyed and encrypted, so the row keeps its full width.
        row.insert(row.end(), 3, Cell());
    }
    return row;
}

std::vector<Row> Tables(const std::string& argument) {
    px::OpenOptions options;
    // Read once per call, so every table of the listing is tried with the same passwords.
    options.passwords = DefaultPasswords();
    std::vector<Row> rows;
    for (const std::string& path : FolderTables(argument)) rows.push_back(Describe(path, options));
    return rows;
}

}  // namespace

int RegisterTablesFunction(sqlite3* db) {
    return RegisterRowsFunction(
        db, {"paradox_tables",
             "CREATE TABLE x(name TEXT, path TEXT, level TEXT, records INTEGER, state TEXT, "
             "message TEXT, code_page INTEGER, keyed INTEGER, encrypted INTEGER)",
             Tables});
}

}  // namespace diduriza::sql
