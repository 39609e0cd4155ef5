/*
 * Rows are pulled from the source one at a time and turned into an insert, update or delete on a
 * single table editor, which commits each before the next is read. The mode and a key lookup
 * choose the operation. Key violations are collected by row number; any other error ends the
 * batch.
 */
#include "paradox/edit/row_move.h"

#include <optional>

#include "paradox/edit/table_editor.h"
#include "paradox/family_name.h"
#include "system/path.h"

namespace diduriza::px {

namespace {

using Row = std::vector<Value>;

// One row into the destination; true when it changed the destination.
// KEYVIOL when its key is taken (append).
bool MoveRow(TableEditor& editor, MoveMode mode, const Row& row, int key_fields) {
    if (mode == MoveMode::kAppend) {
        editor.Insert(row);
        return true;
    }
    // The key is the row's leading key_fields values, so the caller checks the row's length first.
    const std::optional<uint64_t> found = editor.Find(Row(row.begin(), row.begin() + key_fields));
    if (mode == MoveMode::kDelete) {
        if (found) editor.Delete(*found);
        return found.has_value();
    }
    if (found) {
        editor.Update(*found, row);
        return true;
    }
    // No record has this key: update mode skips the row, and the mode left inserts it.
    if (mode == MoveMode::kUpdate) return false;
    editor.Insert(row);
    return true;
}

}  // namespace

MoveResult MoveRowsOneByOne(const std::string& directory, const std::string& name, MoveMode mode,
                            const RowSource& rows, const MoveOptions& options) {
    const TableLocation at = TableLocation::In(directory, name);
    const std::string path = at.MainFile();
    // The batch is one writer from its first row to its last: no other
    // change comes between the editor's reading and its rows.
    const WriteLock write = LockManager::Instance().AcquireWrite(at.Directory(), at.base);
    std::unique_ptr<TableEditor> editor = TableEditor::Open(path, options.open);
    const int key_fields = editor->Info().key_field_count;
    if (mode != MoveMode::kAppend && key_fields == 0) {
        throw EngineError(DBIERR_NOTINDEXED,
                          {"Table: " + path, "this batch mode needs a keyed destination"});
    }
    const size_t fields = editor->Info().fields.size();
    MoveResult result;
    Row row;
    // Counts every source row, from 0, including rows that change nothing; if the third is
    // refused, 2 is recorded.
    for (uint64_t number = 0; rows(&row); ++number) {
        if (row.size() != fields) {
            throw EngineError(
                DBIERR_INVALIDPARAM,
                {"Table: " + path, "a row of " + std::to_string(row.size()) + " values for " +
                                       std::to_string(fields) + " fields"});
        }
        try {
            if (MoveRow(*editor, mode, row, key_fields)) ++result.moved;
        } catch (const EngineError& error) {
            // The editor raises KEYVIOL before it changes anything, so it stays usable for the
            // next row.
            if (error.code() != DBIERR_KEYVIOL) throw;
            result.refused.push_back(number);
        }
    }
    return result;
}

}  // namespace diduriza::px
