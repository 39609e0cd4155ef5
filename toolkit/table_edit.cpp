// Editing an open table: the record being edited lives in edit_row_, and
// every write goes through a table editor opened for that one write, with the
// read handles closed around it, so that the read side always sees the table
// as it is on disk.
#include <algorithm>

#include "paradox/edit/table_editor.h"
#include "paradox/write/index_rebuild.h"
#include "system/scope_guard.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/exceptions.h"
#include "toolkit/field_values.h"
#include "toolkit/table.h"

namespace px = diduriza::px;

namespace {

// The record read as `bytes` at `position`, found again in the editor: the
// table may have changed since it was read (another process, between the
// read handles closing and the editor opening).
uint64_t LocateRecord(const px::TableEditor& editor, uint64_t position, const std::string& bytes) {
    if (position < editor.RecordCount() && editor.RecordBytes(position) == bytes) return position;
    for (uint64_t i = 0; i < editor.RecordCount(); ++i) {
        if (editor.RecordBytes(i) == bytes) return i;
    }
    throw px::EngineError(px::DBIERR_RECNOTFOUND,
                          {"Table: " + editor.Info().path, "the record was changed or deleted"});
}

// What a record lock is keyed on: the primary key's bytes, or the whole
// record in a table without a key.
std::string RecordIdentity(const px::TableInfo& info, const std::string& bytes) {
    if (!info.keyed) return bytes;
    size_t key_bytes = 0;
    for (int i = 0; i < info.key_field_count; ++i)
        key_bytes += static_cast<size_t>(info.fields[static_cast<size_t>(i)].bytes);
    return bytes.substr(0, key_bytes);
}

}  // namespace

px::RecordLock TTable::LockRecord(const std::string& bytes) const {
    std::string directory, name;
    SplitTablePath(&directory, &name);
    return CallEngine([&] {
        return px::LockManager::Instance().AcquireRecord(directory, name,
                                                         RecordIdentity(table_->Info(), bytes));
    });
}

px::WriteLock TTable::LockForWrite() const {
    std::string directory, name;
    SplitTablePath(&directory, &name);
    return px::LockManager::Instance().AcquireWrite(directory, name);
}

TDataSetState TTable::State() const {
    return Active() ? state_ : dsInactive;
}

void TTable::CheckWritable() const {
    if (read_only_) throw EDatabaseError("Cannot modify a read-only dataset");
}

void TTable::CheckBrowseMode() {
    if (state_ == dsSetKey) {
        EndKey(true);  // a key being given is kept, not written
        return;
    }
    if (state_ != dsBrowse) Post();
}

void TTable::SetFieldValue(int index, px::Value value) {
    CheckActive();
    if (state_ == dsBrowse) throw EDatabaseError("Dataset not in edit or insert mode");
    edit_row_[static_cast<size_t>(index)] = std::move(value);
}

std::vector<px::Value> TTable::CurrentRow() const {
    std::vector<px::Value> row;
    const std::vector<px::FieldInfo>& fields = table_->Info().fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Blobs are read now: the read handles are closed while the row is written.
        row.push_back(ConvertValue(fields[i], FieldValue(static_cast<int>(i))));
    }
    return row;
}

void TTable::StartRecord() {
    CheckActive();
    CheckWritable();
    CheckBrowseMode();
    edit_row_.clear();
    for (const px::FieldInfo& field : table_->Info().fields) {
        edit_row_.push_back(px::Value::Null(field.type));
    }
    state_ = dsInsert;
}

void TTable::Insert() {
    StartRecord();
}

void TTable::Append() {
    StartRecord();
}

void TTable::Edit() {
    CheckActive();
    CheckWritable();
    if (state_ != dsBrowse) return;
    if (!cursor_->HasRecord()) {
        StartRecord();
        return;
    }
    std::vector<px::Value> row = CurrentRow();
    const uint64_t position = PrimaryPosition();
    std::string bytes = cursor_->RecordBytes();
    // Refused while another user edits the record: the table stays in browse mode.
    record_lock_ = LockRecord(bytes);
    edit_row_ = std::move(row);
    edit_position_ = position;
    edit_bytes_ = std::move(bytes);
    state_ = dsEdit;
}

void TTable::Cancel() {
    CheckActive();
    state_ = dsBrowse;
    edit_row_.clear();
    record_lock_.Release();
}

uint64_t TTable::PrimaryPosition() const {
    if (table_->SelectedIndex().empty()) return cursor_->RecordNumber() - 1;
    // Another order: find the record in primary order, by key or by its bytes.
    const std::string bytes = cursor_->RecordBytes();
    return CallEngine([&] {
        const std::string selected = table_->SelectedIndex();
        table_->SelectIndex("");
        std::unique_ptr<px::Cursor> primary = table_->OpenCursor();
        px::SelectIndexUpToDate(*table_, selected);
        try {
            for (bool ok = primary->First(); ok; ok = primary->Next()) {
                if (primary->RecordBytes() == bytes) return uint64_t{primary->RecordNumber() - 1};
            }
        } catch (const px::TableChangedError&) {
            // Another user's change: the write finds the record by its bytes.
            return uint64_t{0};
        }
        throw px::EngineError(px::DBIERR_RECNOTFOUND, {"Table: " + table_->Info().path});
    });
}

void TTable::CheckRequired() const {
    for (size_t i = 0; i < edit_row_.size(); ++i) {
        const TFieldDef* def = field_defs_.Find(fields_[i]->FieldName());
        if (def != nullptr && def->Required() && edit_row_[i].is_null()) {
            throw EDatabaseError("Field '" + fields_[i]->FieldName() + "' must have a value");
        }
    }
}

void TTable::ReopenEngine() {
    std::unique_ptr<px::Table> table;
    std::unique_ptr<px::Cursor> cursor;
    bool has_record = false;
    {
        const diduriza::sys::OnFailure close([&] { Close(); });
        OpenEngine(&table, &cursor, &has_record);
    }
    // The old cursor goes before the table it reads.
    cursor_ = std::move(cursor);
    table_ = std::move(table);
    ++cursor_generation_;
    bof_ = true;
    eof_ = !has_record;
}

void TTable::WithEngineClosed(const std::function<void()>& write) {
    cursor_.reset();
    table_.reset();
    {
        // The write's failure is the one to report; a table that does not
        // open again stays closed.
        const diduriza::sys::OnFailure reopen([&] { ReopenEngine(); });
        CallEngine(write);
    }
    ReopenEngine();
}

void TTable::MoveToRecord(uint64_t position, const std::string& bytes) {
    ReadingAgain([&] {
        // In primary order at its position, unless another user's change
        // has moved it since.
        if (table_->SelectedIndex().empty() &&
            cursor_->SeekRecord(static_cast<uint32_t>(position + 1)) &&
            cursor_->RecordBytes() == bytes) {
            return;
        }
        for (bool ok = cursor_->First(); ok; ok = cursor_->Next()) {
            if (cursor_->RecordBytes() == bytes) break;
        }
    });
    bof_ = false;
    eof_ = !cursor_->HasRecord();
}

void TTable::Post() {
    CheckActive();
    if (state_ == dsBrowse) return;
    if (state_ == dsSetKey) {
        EndKey(true);
        return;
    }
    CheckRequired();
    const std::string path = TablePath();
    uint64_t position = 0;
    std::string bytes;
    WithEngineClosed([&] {
        // Held from the editor's reading of the table to its write: no other
        // change comes between.
        const px::WriteLock write = LockForWrite();
        std::unique_ptr<px::TableEditor> editor = px::TableEditor::Open(path, EngineOptions());
        position =
            state_ == dsInsert
                ? editor->Insert(edit_row_)
                : editor->Update(LocateRecord(*editor, edit_position_, edit_bytes_), edit_row_);
        bytes = editor->RecordBytes(position);
    });
    state_ = dsBrowse;
    edit_row_.clear();
    record_lock_.Release();
    MoveToRecord(position, bytes);
}

void TTable::Delete() {
    CheckActive();
    CheckWritable();
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    Cancel();
    if (!cursor_->HasRecord()) {
        throw EDatabaseError("Cannot perform this operation on an empty dataset");
    }
    const std::string path = TablePath();
    const uint64_t position = PrimaryPosition();
    const std::string bytes = cursor_->RecordBytes();
    const uint32_t record_number = cursor_->RecordNumber();
    // Not while another user edits the record.
    const px::RecordLock record = LockRecord(bytes);
    WithEngineClosed([&] {
        const px::WriteLock write = LockForWrite();
        std::unique_ptr<px::TableEditor> editor = px::TableEditor::Open(path, EngineOptions());
        editor->Delete(LocateRecord(*editor, position, bytes));
    });
    // The record after the deleted one now has its number; past the end, the last.
    bool any = false;
    ReadingAgain([&] {
        const uint32_t count = cursor_->RecordCount();
        any = count > 0;
        if (any) cursor_->SeekRecord(std::min(record_number, count));
    });
    if (any) bof_ = eof_ = false;
}
