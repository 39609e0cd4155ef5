// TTable::BatchMove: batCopy through the engine's table copy, the other modes
// row by row through a table editor on the destination.
#include "paradox/edit/table_editor.h"
#include "paradox/write/table_writer.h"
#include "platform/toolkit/engine_error_conversion.h"
#include "platform/toolkit/exceptions.h"
#include "platform/toolkit/field_values.h"
#include "platform/toolkit/table.h"

namespace px = diduriza::px;

namespace {

using Row = std::vector<px::Value>;

// The source row as one of the destination: fields matched by position, the
// destination's fields without a counterpart left null.
Row DestinationRow(const px::Cursor& source, int source_fields,
                   const std::vector<px::FieldInfo>& fields) {
    Row row;
    for (size_t i = 0; i < fields.size(); ++i) {
        // With 3 source fields and 5 destination fields, positions 3 and 4 become typed nulls;
        // source fields beyond the destination's count are not read.
        if (static_cast<int>(i) >= source_fields) {
            row.push_back(px::Value::Null(fields[i].type));
            continue;
        }
        const px::Value value = CallEngine([&] { return source.Field(static_cast<int>(i)); });
        row.push_back(ConvertValue(fields[i], value));
    }
    return row;
}

// The key is the leading key_fields values, so row must be in destination order and at least that
// long; DestinationRow gives one value per destination field.
Row KeyOf(const Row& row, int key_fields) {
    return Row(row.begin(), row.begin() + key_fields);
}

// One source row into the destination; true when it changed the destination.
bool MoveRow(px::TableEditor& editor, TBatchMode mode, const Row& row, int key_fields) {
    // No lookup on append: a duplicate key shows up as an error from Insert, which MoveRows
    // counts.
    if (mode == batAppend) {
        editor.Insert(row);
        return true;
    }
    const std::optional<uint64_t> found = editor.Find(KeyOf(row, key_fields));
    if (mode == batDelete) {
        if (found) editor.Delete(*found);
        return found.has_value();
    }
    if (found) {
        editor.Update(*found, row);
        return true;
    }
    // No row has this key: batUpdate skips the source row, the remaining mode inserts it.
    if (mode == batUpdate) return false;
    editor.Insert(row);
    return true;
}

// The move itself, on the open source and the closed destination.
TBatchMoveResult MoveRows(px::Table& from, const std::string& directory, const std::string& name,
                          const std::string& path, const px::OpenOptions& open_options,
                          TBatchMode mode) {
    TBatchMoveResult result;
    if (mode == batCopy) {
        px::CreateOptions options;
        options.replace = true;
        const px::WriteResult written = px::BatchCopy(from, directory, name, options);
        result.moved = static_cast<int>(written.records);
        // A copy's key violations are only counted here; refused_rows is filled by the row-by-row
        // modes alone.
        result.key_violations = static_cast<int>(written.key_violations.size());
        result.skipped_indexes = written.skipped_indexes;
        return result;
    }
    std::unique_ptr<px::TableEditor> editor = px::TableEditor::Open(path, open_options);
    const int key_fields = editor->Info().key_field_count;
    // The modes other than append look rows up by key; with a key_field_count of 0, KeyOf would
    // give an empty key.
    if (mode != batAppend && key_fields == 0) {
        throw px::EngineError(px::DBIERR_NOTINDEXED,
                              {"Table: " + path, "this batch mode needs a keyed destination"});
    }
    const std::vector<px::FieldInfo> fields = editor->Info().fields;
    const int source_fields = static_cast<int>(from.Info().fields.size());
    std::unique_ptr<px::Cursor> rows = from.OpenCursor();
    for (bool ok = rows->First(); ok; ok = rows->Next()) {
        // Outside the try, so a failure to read or convert a field ends the move instead of
        // counting as a key violation.
        const Row row = DestinationRow(*rows, source_fields, fields);
        try {
            if (MoveRow(*editor, mode, row, key_fields)) ++result.moved;
        } catch (const px::EngineError& error) {
            if (error.code() != px::DBIERR_KEYVIOL) throw;
            ++result.key_violations;
            // The refused row is taken from the source cursor, not from the row converted for the
            // destination.
            result.refused_rows.push_back(rows->CanonicalRow());
        }
    }
    return result;
}

}  // namespace

TBatchMoveResult TTable::BatchMove(TTable& source, TBatchMode mode) {
    // The pointer test catches the same object, the path test two objects that name the same
    // table.
    if (&source == this || source.TablePath() == TablePath()) {
        throw EDatabaseError("A table cannot be moved into itself");
    }
    std::string directory, name;
    SplitTablePath(&directory, &name);
    const std::string path = TablePath();
    // Read before Open, which leaves an already open source as it is, so that the exits below
    // close only a source opened here.
    const bool source_was_active = source.Active();
    source.Open();
    source.CheckBrowseMode();
    // Taken before Close, after which Active() no longer tells; MoveRows then reaches the
    // destination by its path.
    const bool was_active = Active();
    Close();
    TBatchMoveResult result;
    try {
        result = CallEngine(
            [&] { return MoveRows(*source.table_, directory, name, path, EngineOptions(), mode); });
    } catch (...) {
        if (!source_was_active) source.Close();
        // The move's failure is the one to report; a destination that does
        // not open again stays closed.
        if (was_active) {
            try {
                Open();
            } catch (const EDatabaseError&) {
            }
        }
        // The inner catch has ended by now, so this rethrows the move's exception, not the one
        // from Open.
        throw;
    }
    if (!source_was_active) source.Close();
    if (was_active) Open();
    return result;
}
