// TTable::BatchMove: batCopy through the engine's table copy; the other
// modes through the bulk merge when the move is large and row by row else
// (or when the merge declines: its result would differ from the row path's).
#include <optional>

#include "paradox/edit/row_move.h"
#include "paradox/errors.h"
#include "paradox/write/batch_merge.h"
#include "paradox/write/record_copy.h"
#include "paradox/write/table_writer.h"
#include "system/scope_guard.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/exceptions.h"
#include "toolkit/field_values.h"
#include "toolkit/table.h"

namespace px = diduriza::px;

namespace {

using Row = std::vector<px::Value>;

// From this many source rows on, a move rewrites the destination in bulk:
// below it the row path's cost per row is smaller than a whole rewrite.
constexpr uint32_t kBulkMoveRows = 256;

// The source row as one of the destination: fields matched by position, the
// destination's fields without a counterpart left null.
Row DestinationRow(const px::Cursor& source, int source_fields,
                   const std::vector<px::FieldInfo>& fields) {
    Row row;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (static_cast<int>(i) >= source_fields) {
            row.push_back(px::Value::Null(fields[i].type));
            continue;
        }
        const px::Value value = CallEngine([&] { return source.Field(static_cast<int>(i)); });
        try {
            row.push_back(ConvertValue(fields[i], value));
        } catch (const EDBEngineError&) {
            throw;
        } catch (const EDatabaseError& e) {
            // A value the engine read that the destination cannot take (a
            // number of a damaged row that is no finite number) is the move's
            // refusal of that row, an engine failure like every other the
            // move raises.
            throw EDBEngineError(px::DBIERR_INVALIDPARAM,
                                 {"Field: " + fields[i].name, e.Message()});
        }
    }
    return row;
}

px::MoveMode MoveModeOf(TBatchMode mode) {
    switch (mode) {
        case batUpdate:
            return px::MoveMode::kUpdate;
        case batAppendUpdate:
            return px::MoveMode::kAppendUpdate;
        case batDelete:
            return px::MoveMode::kDelete;
        default:
            return px::MoveMode::kAppend;
    }
}

// The canonical rows of the source rows of the given numbers (ascending,
// 0-based in the source's order).
std::vector<std::string> SourceRows(px::Table& from, const std::vector<uint64_t>& numbers) {
    std::vector<std::string> rows;
    if (numbers.empty()) return rows;
    std::unique_ptr<px::Cursor> cursor = from.OpenCursor();
    uint64_t at = 0;
    size_t next = 0;
    for (bool ok = cursor->First(); ok && next < numbers.size(); ok = cursor->Next(), ++at) {
        if (numbers[next] == at) {
            rows.push_back(cursor->CanonicalRow());
            ++next;
        }
    }
    return rows;
}

// The move itself, on the open source and the closed destination.
TBatchMoveResult MoveRows(px::Table& from, const std::string& directory, const std::string& name,
                          const std::string& path, const px::OpenOptions& open_options,
                          TBatchMode mode, const px::RowsReadProgress& progress) {
    TBatchMoveResult result;
    if (mode == batCopy) {
        px::CreateOptions options;
        options.replace = true;
        options.on_rows_read = progress;
        const px::WriteResult written = px::BatchCopy(from, directory, name, options);
        result.moved = static_cast<int>(written.records);
        result.key_violations = static_cast<int>(written.key_violations.size());
        result.skipped_indexes = written.skipped_indexes;
        result.invalid_rows = static_cast<int>(written.invalid_rows.size());
        return result;
    }
    const px::TableInfo destination = px::Table::Open(path, open_options)->Info();
    const std::vector<px::FieldInfo>& fields = destination.fields;
    const int source_fields = static_cast<int>(from.Info().fields.size());
    const px::RecordCopy copy(from.Info(), destination);
    std::unique_ptr<px::Cursor> cursor;
    bool started = false;
    px::RowsReadCounter counter(progress, from.Info().record_count);
    const px::RowSource rows = [&](Row* row) {
        const bool ok = started ? cursor->Next() : cursor->First();
        started = true;
        if (ok) counter.Step();
        if (ok) *row = DestinationRow(*cursor, source_fields, fields);
        return ok;
    };
    // For the merge: a row of the destination's layout goes as its bytes.
    const px::RecordOrRowSource records = [&](Row* row, std::string* record) {
        if (!copy.applies()) {
            record->clear();
            return rows(row);
        }
        const bool ok = started ? cursor->Next() : cursor->First();
        started = true;
        if (!ok) return false;
        counter.Step();
        const std::string& bytes = CallEngine([&]() -> const std::string& {
            return cursor->RecordBytes();
        });
        if (copy.Copies(bytes)) {
            *record = bytes;
        } else {
            record->clear();
            *row = DestinationRow(*cursor, source_fields, fields);
        }
        return true;
    };
    const auto from_the_start = [&] {
        cursor = from.OpenCursor();
        started = false;
        counter.Restart();
    };
    px::MoveOptions options;
    options.open = open_options;
    from_the_start();
    std::optional<px::MoveResult> moved;
    if (cursor->RecordCount() >= kBulkMoveRows) {
        try {
            moved = px::MergeRecords(directory, name, MoveModeOf(mode), records, options);
        } catch (const px::MergeDeclined&) {
            from_the_start();
        }
    }
    if (!moved) moved = px::MoveRowsOneByOne(directory, name, MoveModeOf(mode), rows, options);
    result.moved = static_cast<int>(moved->moved);
    result.key_violations = static_cast<int>(moved->refused.size());
    result.refused_rows = SourceRows(from, moved->refused);
    return result;
}

}  // namespace

TBatchMoveResult TTable::BatchMove(TTable& source, TBatchMode mode) {
    if (&source == this || source.TablePath() == TablePath()) {
        throw EDatabaseError("A table cannot be moved into itself");
    }
    std::string directory, name;
    SplitTablePath(&directory, &name);
    const std::string path = TablePath();
    const bool source_was_active = source.Active();
    source.Open();
    source.CheckBrowseMode();
    const bool was_active = Active();
    Close();
    TBatchMoveResult result;
    {
        // The move's failure is the one to report; a destination that does
        // not open again stays closed.
        const diduriza::sys::OnFailure restore([&] {
            if (!source_was_active) source.Close();
            if (was_active) Open();
        });
        result = CallEngine(
            [&] {
                return MoveRows(*source.table_, directory, name, path, EngineOptions(), mode,
                                on_batch_move_progress_);
            });
    }
    if (!source_was_active) source.Close();
    if (was_active) Open();
    return result;
}
