// The toolkit's data set over one Paradox table: named by DatabaseName (an
// alias, an open TDatabase or a directory) and TableName (".DB" when the name
// has no extension), opened with the session's passwords, walked in the order
// of the index named by IndexName ("" = primary).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paradox/lock/lock_manager.h"
#include "paradox/table.h"
#include "toolkit/component.h"
#include "toolkit/field.h"
#include "toolkit/field_defs.h"
#include "toolkit/index_defs.h"
#include "toolkit/key_value.h"

// dsSetKey: the fields' setters fill a search key or a range's end.
enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey };

// How Locate compares text fields: without regard to case, and a value that
// only begins the field's.
enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;  // TLocateOption values or-ed together

// Fields are matched by position; the key is the destination's primary key.
enum TBatchMode { batAppend, batUpdate, batAppendUpdate, batDelete, batCopy };

struct TBatchMoveResult {
    int moved = 0;  // rows written, updated or deleted in the destination
    // Source rows the destination refused because their key was taken:
    // counted, never dropped unsaid, and (but for batCopy) kept as
    // TAB-separated canonical rows.
    int key_violations = 0;
    std::vector<std::string> refused_rows;
    // batCopy: indexes of the source that could not be read (out of date,
    // damaged) and so were not copied.
    std::vector<std::string> skipped_indexes;
    // batCopy: source rows not copied because a value in them is none its
    // field's type has (the source is damaged there).
    int invalid_rows = 0;
};

class TTable : public TComponent {
  public:
    explicit TTable(TComponent* owner);
    ~TTable() override;

    // Neither name may change while the table is open (EDatabaseError).
    const std::string& DatabaseName() const { return database_name_; }
    void SetDatabaseName(const std::string& name);
    const std::string& TableName() const { return table_name_; }
    void SetTableName(const std::string& name);
    // The .DB file the two names stand for.
    std::string TablePath() const;

    // A table opened only to read (the platform's ReadOnly): its open makes
    // no lock file in a folder that has none, and Insert, Append, Edit and
    // Delete raise EDatabaseError. Set while the table is closed.
    bool ReadOnly() const { return read_only_; }
    void SetReadOnly(bool read_only);

    bool Active() const { return table_ != nullptr; }
    void SetActive(bool active);
    // Opens on the first record of the index named by IndexName. Without a
    // TableName raises EDatabaseError; an engine refusal (missing, damaged,
    // locked, no password) raises EDBEngineError and leaves the table closed.
    // Opening an open table does nothing.
    void Open();
    void Close();

    // Deletes the table's family of files; the table must be closed
    // (EDatabaseError), a missing or read-only table raises EDBEngineError.
    void DeleteTable();

    // Creating: the definitions and properties CreateTable uses. TableLevel 0
    // means level 4 raised as far as the fields and indexes need.
    TFieldDefs& FieldDefs() { return field_defs_; }
    int TableLevel() const { return table_level_; }
    void SetTableLevel(int level) { table_level_ = level; }
    int BlockSize() const { return block_size_; }  // bytes; 0 = as the records need
    void SetBlockSize(int bytes) { block_size_ = bytes; }
    int CodePage() const { return code_page_; }
    void SetCodePage(int code_page) { code_page_ = code_page; }
    const std::string& LanguageDriver() const { return language_driver_; }
    void SetLanguageDriver(const std::string& name) { language_driver_ = name; }
    // The password a created table is encrypted with ("" = not encrypted).
    const std::string& Password() const { return password_; }
    void SetPassword(const std::string& password) { password_ = password; }

    // Creates the table from FieldDefs and IndexDefs, replacing an existing
    // one; the table must be closed. The primary key is the index with
    // ixPrimary, whose fields must be the leading fields in order
    // (EDatabaseError otherwise); the engine's refusals raise EDBEngineError.
    void CreateTable();
    // Removes every record, keeping the structure, password and readable
    // indexes; an open table is reopened on its (empty) first position.
    void EmptyTable();
    // Gives the table's family the base name of new_name and takes it as
    // TableName; the table must be closed.
    void RenameTable(const std::string& new_name);

    // Editing. Insert and Append start a blank record (dsInsert), Edit the
    // current one (dsEdit; on an empty table it inserts). Post writes it and
    // leaves the cursor on it; a refusal (a taken key: EDBEngineError 0x2601)
    // keeps the record in its state for another try or Cancel. Delete removes
    // the current record and moves to the one after it. Moving, or starting
    // another record, posts the one being edited first.
    //
    // Other programs and connections may edit the table at the same time.
    // Edit locks the record until Post or Cancel: another user's Edit or
    // Delete of it raises EDBEngineError 0x2801 "Record locked by another
    // user.", while other records stay editable. Post and Delete hold the
    // table's write lock only while they write, and wait for another user's
    // change at most Session.LockWaitTime(), then raise 0x2805 "File is
    // locked." naming the table.
    TDataSetState State() const;
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    // Moves the rows of source into this table as mode says (see TBatchMode),
    // reading source in its current order. Source is opened for the move when
    // it is closed; this table is closed for it and reopened when it was open.
    TBatchMoveResult BatchMove(TTable& source, TBatchMode mode);
    // Told, during the next batch moves into this table, of the source rows
    // read so far, of the source's count.
    using TBatchMoveProgress = std::function<void(uint64_t done, uint64_t total)>;
    void SetOnBatchMoveProgress(TBatchMoveProgress handler) {
        on_batch_move_progress_ = std::move(handler);
    }

    // On an open table, switching checks the index and moves to the first
    // record; a refusal raises EDBEngineError and leaves the table open on the
    // index it had, with IndexName unchanged. On a closed table the name is
    // only recorded; the next Open checks it.
    const std::string& IndexName() const { return index_name_; }
    void SetIndexName(const std::string& name);
    // Filled at every open and by IndexDefs().Update().
    TIndexDefs& IndexDefs() { return index_defs_; }

    // Reading: these raise EDatabaseError on a closed table.
    int RecordCount() const;
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const;
    bool Bof() const;
    // 1-based position in the current order; 0 on an empty table.
    int RecNo() const;

    // The current record's fields as views over its bytes, for reads that
    // build no value per field (the dump); valid until the table moves.
    // Raises EDBEngineError when on no record.
    diduriza::px::RowView EngineRow() const;

    // What the engine knows of the open table: level, sizes, code page, fields.
    const diduriza::px::TableInfo& EngineInfo() const;

    // Seeking in the current index (IndexName; "" = the primary key), each a
    // search of the index. SetKey clears the search key and EditKey keeps it;
    // both put the table in dsSetKey, where the fields' setters fill the key
    // (Post or any move keeps it, Cancel drops the changes). The key is the
    // index's leading fields as far as they were given, and no further than
    // KeyFieldCount (0 = all): a shorter key matches on those fields alone.
    // GotoKey and FindKey move to the first record whose key equals it and
    // return true; otherwise they return false and leave the table where it
    // was. GotoNearest and FindNearest move to the first record whose key is
    // not below it, or past the last (Eof) when there is none. On a table
    // without the index's key (an unkeyed table in block order) they raise
    // EDBEngineError 0x2A05, more values than the index has fields 0x2702;
    // a value a key field cannot take raises EDatabaseError.
    void SetKey();
    void EditKey();
    bool GotoKey();
    void GotoNearest();
    int KeyFieldCount() const;
    void SetKeyFieldCount(int count);
    bool FindKey(const std::vector<TKeyValue>& values);
    void FindNearest(const std::vector<TKeyValue>& values);

    // Moves to the first record (in the current order, within the range)
    // whose fields named in `fields` ("Name" or "Last;First") hold `values`,
    // and returns true; false leaves the table where it was. Through the
    // current, the primary or a secondary index whose leading fields are
    // those fields and whose case rule fits the options; else a scan.
    bool Locate(const std::string& fields, const std::vector<TKeyValue>& values,
                TLocateOptions options = 0);

    // A range over the current index: only the records whose keys lie
    // between the start and the end key (both inclusive, each a key of the
    // leading fields as far as it was given; none = open) are seen: First,
    // Last, Next, Prior, Eof, Bof, RecordCount and RecNo keep within it, and
    // it follows the table's edits. SetRangeStart/SetRangeEnd (clearing) and
    // EditRangeStart/EditRangeEnd (keeping) fill a key as SetKey does;
    // ApplyRange takes both and moves to the range's first record. Changing
    // the index cancels the range.
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    void ApplyRange();
    void SetRange(const std::vector<TKeyValue>& start, const std::vector<TKeyValue>& end);
    void CancelRange();

    // Bookmarks: where the current record is, found again by a search of the
    // current index (in any index, also after other rows were edited).
    // GotoBookmark raises EDBEngineError 0x2204 "Record/Key deleted." when
    // the record is gone (or now out of the range), leaving the table where
    // it was; a null bookmark raises EDatabaseError.
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);
    void FreeBookmark(TBookmark& bookmark) { bookmark = TBookmark(); }
    bool BookmarkValid(const TBookmark& bookmark) const;

    // For reading a table whose header names the wrong code page, or whose
    // .PX is too damaged to open; set before Open. The code page its text is
    // read in (none: the header's); the rows in chain order without the .PX.
    void SetReadCodePage(std::optional<int> code_page) { read_code_page_ = code_page; }
    void SetIgnorePrimaryIndex(bool ignore) { ignore_primary_index_ = ignore; }

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    // Raises EListError for an index out of range.
    TField& Fields(int index) const;
    // Raises EDatabaseError when the table has no field of that name.
    TField& FieldByName(const std::string& name) const;
    // The field of that name (case-insensitive), or null.
    TField* FindField(const std::string& name) const;

  private:
    friend class TField;
    friend class TIndexDefs;

    // The editing helpers (table_edit.cpp).
    void CheckWritable() const;
    void CheckBrowseMode();
    void StartRecord();
    void SetFieldValue(int index, diduriza::px::Value value);
    std::vector<diduriza::px::Value> CurrentRow() const;
    uint64_t PrimaryPosition() const;
    void CheckRequired() const;
    // Runs write with the engine's read handles closed, then opens them again
    // (the cursor on its first record), also when write fails.
    void WithEngineClosed(const std::function<void()>& write);
    void ReopenEngine();
    // Opens the engine's table and a cursor on its first record, again while
    // another user's change comes between (table_current.cpp).
    void OpenEngine(std::unique_ptr<diduriza::px::Table>* table,
                    std::unique_ptr<diduriza::px::Cursor>* cursor, bool* has_record);
    void MoveToRecord(uint64_t position, const std::string& bytes);
    // The record lock on the record stored as `bytes`.
    diduriza::px::RecordLock LockRecord(const std::string& bytes) const;
    // The table's write lock, for the write of a Post or Delete.
    diduriza::px::WriteLock LockForWrite() const;
    void SplitTablePath(std::string* directory, std::string* name) const;

    void CheckInactive() const;
    void CheckActive() const;
    // Runs a move of the cursor, again after the engine has read the table
    // anew when another user changed it meanwhile (table_current.cpp).
    bool MoveReading(const std::function<bool()>& move, bool new_pass = false);
    // Runs step, again on the table read anew while another user's change
    // comes between (step must do its whole work from any position).
    void ReadingAgain(const std::function<void()>& step);
    // The readers' lock on the table, held across a retry.
    diduriza::px::TableLock HoldReaders() const;
    // The table at path opened, and index_name_ selected, with no other
    // user's change between the two.
    std::unique_ptr<diduriza::px::Table> OpenSelected(const std::string& path) const;
    void StartCursor();
    diduriza::px::Value FieldValue(int index) const;
    std::vector<diduriza::px::IndexInfo> EngineIndexes() const;
    diduriza::px::OpenOptions EngineOptions() const;

    // Seeking (table_seek.cpp).
    struct KeyBuffer {
        std::vector<diduriza::px::Value> values;  // one for each field of the table
        int field_count = 0;                       // 0 = as far as given
    };
    enum KeyTarget { kSearchKey, kRangeStartKey, kRangeEndKey };
    void StartKey(KeyTarget target, bool clear);
    void EndKey(bool keep);
    KeyBuffer& BufferOf(KeyTarget target);
    std::vector<int> IndexFields() const;
    std::vector<diduriza::px::Value> KeyOf(const KeyBuffer& buffer) const;
    std::vector<diduriza::px::Value> KeyFromValues(const std::vector<TKeyValue>& values) const;
    bool SeekKeyValues(const std::vector<diduriza::px::Value>& key, bool nearest);
    bool RangeFollowed() const;
    bool InRange(uint32_t position) const;
    void MoveInRange(uint32_t position);
    void SetRangeBounds(const std::vector<diduriza::px::Value>& start,
                        const std::vector<diduriza::px::Value>& end);

    KeyBuffer search_key_, range_start_, range_end_;
    KeyBuffer editing_key_;  // dsSetKey: its field count (the values are in edit_row_)
    KeyTarget key_target_ = kSearchKey;
    bool range_active_ = false;
    std::vector<diduriza::px::Value> range_start_key_, range_end_key_;
    // The range's first and last position (1-based) in the engine cursor
    // of range_generation_; first > last when it is empty.
    mutable uint64_t range_generation_ = 0;
    mutable uint32_t range_first_ = 1, range_last_ = 0;
    // Counts the engine cursors the table has opened, so that a range knows
    // when to search its bounds again.
    uint64_t cursor_generation_ = 0;

    std::string database_name_;
    std::string table_name_;
    bool read_only_ = false;
    std::string index_name_;
    std::optional<int> read_code_page_;
    bool ignore_primary_index_ = false;
    TIndexDefs index_defs_;
    TBatchMoveProgress on_batch_move_progress_;
    std::unique_ptr<diduriza::px::Table> table_;
    std::unique_ptr<diduriza::px::Cursor> cursor_;
    std::vector<std::unique_ptr<TField>> fields_;
    bool bof_ = true;
    bool eof_ = true;

    TFieldDefs field_defs_;
    int table_level_ = 0;
    int block_size_ = 0;
    int code_page_ = 1252;
    std::string language_driver_ = "ANSIINTL";
    std::string password_;

    TDataSetState state_ = dsBrowse;
    std::vector<diduriza::px::Value> edit_row_;
    // dsEdit: the record's 0-based position in primary order and its bytes as read.
    uint64_t edit_position_ = 0;
    std::string edit_bytes_;
    diduriza::px::RecordLock record_lock_;  // dsEdit: the record being edited
};
