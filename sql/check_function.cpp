/*
 * Runs the engine's integrity check over one table or a whole folder and hands the findings to
 * SQLite as rows. RegisterCheckFunction names Check as the function that answers a query; Check
 * sends each path through CheckTable, which appends to one shared vector. The cells are pushed in
 * the order of the declared columns, file, block, record, code, text, so the two must change
 * together.
 */
#include "sql/check_function.h"

#include <cstdio>

#include "paradox/integrity.h"
#include "sql/engine_message.h"
#include "sql/folder_tables.h"
#include "sql/rows_function.h"
#include "sql/table_arguments.h"

namespace diduriza::sql {
namespace {

std::string HexCode(px::DBIResult code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    return text;
}

// Rows are appended only after CheckIntegrity has returned, so a table whose check throws leaves
// no half list behind.
void CheckTable(const std::string& path, std::vector<Row>* rows) {
    px::OpenOptions options;
    options.passwords = DefaultPasswords();
    const px::IntegrityReport report = px::CheckIntegrity(path, options);
    for (const px::Problem& p : report.problems) {
        Row row;
        row.emplace_back(p.file);
        // Block 0 and a negative record number become empty cells, while record 0 stays a number.
        row.emplace_back(p.block == 0 ? Cell() : Cell(static_cast<int64_t>(p.block)));
        row.emplace_back(p.record < 0 ? Cell() : Cell(p.record));
        row.emplace_back(HexCode(p.code));
        row.emplace_back(p.what);
        rows->push_back(std::move(row));
    }
}

std::vector<Row> Check(const std::string& argument) {
    std::vector<Row> rows;
    if (!IsFolder(argument)) {
        CheckTable(ResolveTable(argument), &rows);
        return rows;
    }
    // In a folder a table that cannot be checked is one row, and the others go on.
    for (const std::string& path : FolderTables(argument)) {
        try {
            // Only EngineError is caught here; another exception ends the whole listing.
            CheckTable(path, &rows);
        } catch (const px::EngineError& failure) {
            Row row;
            row.emplace_back(path);
            row.emplace_back(Cell());
            row.emplace_back(Cell());
            row.emplace_back(HexCode(failure.code()));
            row.emplace_back("cannot be checked: " + ErrorMessage(failure));
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace

int RegisterCheckFunction(sqlite3* db) {
    return RegisterRowsFunction(
        db, {"paradox_check", "CREATE TABLE x(file TEXT, block INTEGER, record INTEGER, code TEXT, text TEXT)",
             Check});
}

}  // namespace diduriza::sql
