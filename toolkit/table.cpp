/*
 * Opens one Paradox table through the engine, walks its records with a cursor and reads their
 * fields. A non-null table_ is what makes the data set active; Open sets it together with cursor_
 * and fields_, and Close drops all three. First, Last, Next and Prior settle a pending edit
 * through CheckBrowseMode, run the cursor step inside MoveReading and then set bof_ and eof_. With
 * a range applied, they keep to its first and last positions, which belong to one cursor
 * generation, so replacing the cursor raises the count.
 */
#include "toolkit/table.h"

#include <algorithm>

#include "paradox/family/table_family.h"
#include "paradox/family_name.h"
#include "paradox/write/index_rebuild.h"
#include "system/path.h"
#include "toolkit/database.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/exceptions.h"
#include "toolkit/list_index.h"
#include "toolkit/session.h"

namespace px = diduriza::px;
namespace sys = diduriza::sys;

TTable::TTable(TComponent* owner) : TComponent(owner), index_defs_(this) {}

TTable::~TTable() {
    Close();
}

void TTable::CheckInactive() const {
    if (Active()) throw EDatabaseError("Cannot perform this operation on an open dataset");
}

void TTable::CheckActive() const {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TTable::SetDatabaseName(const std::string& name) {
    // TablePath works the file out from the names at each call, so a change on an open table would
    // make it point away from the file that is open.
    CheckInactive();
    database_name_ = name;
}

void TTable::SetTableName(const std::string& name) {
    CheckInactive();
    table_name_ = name;
}

// With the database at /data, the table name sub/orders gives /data/sub/orders.DB; a name starting
// with the path separator leaves the database out altogether.
std::string TTable::TablePath() const {
    std::string directory, file;
    sys::SplitPath(table_name_, &directory, &file);
    if (file.find('.') == std::string::npos) file = px::MainFileName(file);
    if (!directory.empty() && directory.front() == sys::kPathSeparator) {
        return sys::JoinPath(directory, file);  // a table named by its full path
    }
    return sys::JoinPath(sys::JoinPath(Session.DatabaseDirectory(database_name_), directory), file);
}

// Built afresh for each engine open, so passwords added and transactions started since the last
// one are taken into account.
px::OpenOptions TTable::EngineOptions() const {
    px::OpenOptions options;
    if (const TDatabase* database = Session.FindDatabase(database_name_))
        options.transaction = database->Transaction();
    options.passwords = Session.Passwords();
    options.code_page = read_code_page_;
    options.ignore_primary_index = ignore_primary_index_;
    options.make_lock_file = !read_only_;
    return options;
}

void TTable::SetReadOnly(bool read_only) {
    CheckInactive();
    read_only_ = read_only;
}

void TTable::SetActive(bool active) {
    if (active) {
        Open();
    } else {
        Close();
    }
}

void TTable::Open() {
    if (Active()) return;
    if (table_name_.empty()) throw EDatabaseError("Missing TableName property");
    const std::string path = TablePath();
    // The table, cursor and fields are built in locals, so a failure while building them leaves
    // the data set closed.
    std::unique_ptr<px::Table> table = OpenSelected(path);
    std::unique_ptr<px::Cursor> cursor = CallEngine([&] { return table->OpenCursor(); });
    std::vector<std::unique_ptr<TField>> fields;
    const std::vector<px::FieldInfo>& infos = table->Info().fields;
    for (size_t i = 0; i < infos.size(); ++i) {
        fields.push_back(std::make_unique<TField>(this, static_cast<int>(i), infos[i]));
    }
    // From here Active() is true, which First() below requires.
    table_ = std::move(table);
    cursor_ = std::move(cursor);
    ++cursor_generation_;
    fields_ = std::move(fields);
    state_ = dsBrowse;
    index_defs_.Update();
    First();
}

// Drops a record being edited without posting it. The names and IndexName stay for the next Open,
// and calling this on a closed table does no harm, as the destructor does.
void TTable::Close() {
    state_ = dsBrowse;
    edit_row_.clear();
    // Keys and ranges belong to the open table's index.
    search_key_ = range_start_ = range_end_ = KeyBuffer();
    range_active_ = false;
    range_start_key_.clear();
    range_end_key_.clear();
    record_lock_.Release();
    fields_.clear();
    // The cursor was opened from the table, so it goes first.
    cursor_.reset();
    table_.reset();
    bof_ = eof_ = true;
}

void TTable::DeleteTable() {
    CheckInactive();
    if (table_name_.empty()) throw EDatabaseError("Missing TableName property");
    std::string directory, file;
    sys::SplitPath(TablePath(), &directory, &file);
    CallEngine([&] { px::TableFamily().Delete(directory, file); });
}

void TTable::SetIndexName(const std::string& name) {
    // Naming the current index again keeps the position and the range.
    if (name == index_name_) return;
    if (Active()) {
        CheckBrowseMode();
        // The index is read with no other user's change coming between, and
        // as of the table's state: a change since the open is read first.
        const px::TableLock hold = HoldReaders();
        if (CallEngine([&] { return table_->ChangedSinceOpen(); })) ReopenEngine();
        // Built aside, so a refusal leaves cursor_ and index_name_ as they were.
        std::unique_ptr<px::Cursor> cursor = CallEngine([&] {
            px::SelectIndexUpToDate(*table_, name);
            return table_->OpenCursor();
        });
        cursor_ = std::move(cursor);
        ++cursor_generation_;
        // The range's keys belong to the old index and have to go before First() would follow
        // them.
        CancelRange();
        index_name_ = name;
        First();
        return;
    }
    index_name_ = name;
}

std::vector<px::IndexInfo> TTable::EngineIndexes() const {
    if (Active()) return table_->Indexes();
    if (table_name_.empty()) throw EDatabaseError("Missing TableName property");
    const std::string path = TablePath();
    // A closed table is opened just for this list and closed again when the expression ends.
    return CallEngine([&] { return px::Table::Open(path, EngineOptions())->Indexes(); });
}

int TTable::RecordCount() const {
    CheckActive();
    // For positions 5 to 9 this is max(5, 10) - 5 = 5 records. For an empty range such as 5 to 2,
    // max(5, 3) - 5 gives 0, where the plain unsigned subtraction would wrap.
    if (RangeFollowed()) return static_cast<int>(std::max(range_first_, range_last_ + 1) - range_first_);
    return static_cast<int>(cursor_->RecordCount());
}

void TTable::First() {
    CheckActive();
    CheckBrowseMode();
    const bool has_record = MoveReading(
        [&] {
            // The range is asked for inside the move, since MoveReading may run it again on a
            // table read anew, where the positions may differ.
            if (RangeFollowed()) return range_first_ <= range_last_ && cursor_->SeekRecord(range_first_);
            return cursor_->First();
        },
        true);
    // Without a record both flags end up true, so a loop until Eof() does not start.
    bof_ = true;
    eof_ = !has_record;
}

void TTable::Last() {
    CheckActive();
    CheckBrowseMode();
    const bool has_record = MoveReading(
        [&] {
            if (RangeFollowed()) return range_first_ <= range_last_ && cursor_->SeekRecord(range_last_);
            return cursor_->Last();
        },
        true);
    eof_ = true;
    bof_ = !has_record;
}

void TTable::Next() {
    CheckActive();
    CheckBrowseMode();
    if (eof_) return;
    bof_ = false;
    // In a range of 5 to 9, Next on 8 moves to 9 with Eof still false; Next on 9 sets Eof and
    // leaves the cursor on 9.
    if (RangeFollowed() && cursor_->RecordNumber() >= range_last_) {
        eof_ = true;
        return;
    }
    if (!MoveReading([&] { return cursor_->Next(); })) eof_ = true;
}

void TTable::Prior() {
    CheckActive();
    CheckBrowseMode();
    if (bof_) return;
    eof_ = false;
    // The mirror of Next: on the range's first record only Bof is set and the cursor stays.
    if (RangeFollowed() && cursor_->RecordNumber() <= range_first_) {
        bof_ = true;
        return;
    }
    if (!MoveReading([&] { return cursor_->Prior(); })) bof_ = true;
}

bool TTable::Eof() const {
    CheckActive();
    return eof_;
}

bool TTable::Bof() const {
    CheckActive();
    return bof_;
}

int TTable::RecNo() const {
    CheckActive();
    if (RangeFollowed()) {
        const uint32_t n = cursor_->RecordNumber();
        // Counts from the range's start: position 7 in a range of 5 to 9 is 7 - 5 + 1 = 3. Outside
        // the range it is 0.
        return InRange(n) ? static_cast<int>(n - range_first_ + 1) : 0;
    }
    return static_cast<int>(cursor_->RecordNumber());
}

px::RowView TTable::EngineRow() const {
    CheckActive();
    return CallEngine([&] { return cursor_->Row(); });
}

const px::TableInfo& TTable::EngineInfo() const {
    CheckActive();
    return table_->Info();
}

TField& TTable::Fields(int index) const {
    // A closed table has no fields, so there any index raises.
    CheckListIndex(index, FieldCount());
    return *fields_[static_cast<size_t>(index)];
}

TField* TTable::FindField(const std::string& name) const {
    for (const std::unique_ptr<TField>& field : fields_) {
        if (sys::EqualsIgnoreCase(field->FieldName(), name)) return field.get();
    }
    return nullptr;
}

TField& TTable::FieldByName(const std::string& name) const {
    TField* field = FindField(name);
    if (field == nullptr) {
        const std::string prefix = Name().empty() ? std::string() : Name() + ": ";
        throw EDatabaseError(prefix + "Field '" + name + "' not found");
    }
    return *field;
}

px::Value TTable::FieldValue(int index) const {
    CheckActive();
    // In dsSetKey too the values come from edit_row_, which then holds the key being filled.
    if (state_ != dsBrowse) return edit_row_[static_cast<size_t>(index)];
    // On no record, or on one outside the range, a field reads as a null of its own type instead
    // of raising.
    if (!cursor_->HasRecord() || (RangeFollowed() && !InRange(cursor_->RecordNumber()))) {
        return px::Value::Null(table_->Info().fields[static_cast<size_t>(index)].type);
    }
    return CallEngine([&] { return cursor_->Field(index); });
}
