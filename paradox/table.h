// The read API of the engine: open a table family by the path of its .DB,
// learn its structure and indexes, choose an order and walk the records.
//
//   px::Table::OpenOptions options;
//   options.passwords = {"123"};
//   auto table = px::Table::Open("/data/CUSTOMER.DB", options);
//   table->SelectIndex("ByCity");               // "" = primary
//   auto cursor = table->OpenCursor();
//   for (bool ok = cursor->First(); ok; ok = cursor->Next())
//       std::cout << cursor->Field(1).CanonicalText() << "\n";
//
// Every refusal is an EngineError (paradox/errors.h) with the code that fits
// and context lines naming the file and what is wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/errors.h"
#include "paradox/field_type.h"
#include "paradox/row_view.h"
#include "paradox/value.h"
#include "system/env_fwd.h"

namespace diduriza::px {

struct FieldInfo {
    std::string name;  // UTF-8
    FieldType type = FieldType::kAlpha;
    uint8_t size = 0;   // the header's size byte (BCD: decimals)
    int bytes = 0;      // bytes in the record
    char letter = 'A';  // FieldTypeLetter(type)
    int decimals = 0;   // BCD only
};

struct TableInfo {
    std::string path;          // the .DB as found on disk
    std::string stored_name;   // the table name kept in the header
    uint8_t version_byte = 0;  // header 0x39
    int level = 0;             // 30, 35, 40, 50 or 70 (Paradox 3.0 .. 7.0)
    uint8_t file_type = 0;     // 0 keyed, 2 not keyed
    int block_size = 0;        // bytes
    int header_size = 0;
    int record_size = 0;
    int code_page = 0;            // as stored (0x6A); 0 for old tables
    int effective_code_page = 0;  // the one used for text (0 -> 437, or the override)
    std::string sort_order_name;  // empty before level 4
    uint8_t sort_order = 0;       // header 0x29
    uint32_t record_count = 0;
    bool keyed = false;
    int key_field_count = 0;
    int32_t auto_increment = 0;  // last value handed out
    bool encrypted = false;
    bool has_blob_fields = false;
    std::vector<FieldInfo> fields;
};

struct IndexInfo {
    std::string name;  // "" for the primary index; the tag name (.XGn) or field name (.Xnn)
    bool primary = false;
    std::vector<int> fields;  // 0-based table field numbers, in key order
    std::vector<std::string> field_names;
    std::vector<bool> descending_fields;  // per key field
    bool case_insensitive = false;
    bool descending = false;
    bool unique = false;
    bool maintained = false;
    std::string x_file;  // .PX for the primary index; .Xnn/.XGn otherwise (full path)
    std::string y_file;  // .Ynn/.YGn (empty for the primary index)
};

// Where a record lives: data block number (1-based) and slot in it (0-based).
struct RecordAddress {
    uint32_t block = 0;
    uint32_t slot = 0;
    bool operator==(const RecordAddress&) const = default;
};

class Cursor;

class Transaction;

struct OpenOptions {
    sys::Env* env = nullptr;             // nullptr: the installed Env (sys::InstalledEnv())
    std::vector<std::string> passwords;  // tried in order on an encrypted table
    std::optional<int> code_page;        // overrides the header's code page
    // Reads a keyed table's data blocks in chain order without its .PX, as
    // a table whose .PX is missing: for a .PX too damaged to open.
    bool ignore_primary_index = false;
    // An open that may lead to writes (a toolkit table that is not read
    // only) makes our lock file where the folder has none, so that another
    // process's exclusive lock meets it. A reader does not: in a folder
    // without the file no writer of ours is to be met, and reading leaves
    // the folder exactly as it was.
    bool make_lock_file = false;
    // Edits sync what they write (their rollback journal, then each file),
    // so a change that returned survives a crash of the machine. false:
    // nothing is synced; a change then survives a kill of the process (its
    // journal still undoes one cut short), not a power cut.
    bool sync = true;
    // Edits made through this open join the transaction (paradox/edit/transaction.h).
    Transaction* transaction = nullptr;
};

// Thrown by a cursor's move that would read blocks of a table another user
// changed since it was opened: what the cursor holds and what it would read
// belong to two versions of the table. Open the table again (a toolkit
// table does, and moves on). DBIERR_FILEBUSY "Table is busy." to others.
class TableChangedError : public EngineError {
  public:
    explicit TableChangedError(const std::string& table_path)
        : EngineError(DBIERR_FILEBUSY,
                      {"Table: " + table_path,
                       "another user changed the table while it was read; open it again"}) {}
};

class Table {
  public:
    using OpenOptions = px::OpenOptions;

    // Opens the family of the .DB at db_path (found whatever the case of its
    // name) and checks the .DB header, the block chain, the primary index, the
    // .VAL stamp and that a .MB exists where blob fields do. A keyed table
    // whose .PX is missing still opens, in block order.
    static std::unique_ptr<Table> Open(const std::string& db_path,
                                       const OpenOptions& options = OpenOptions());

    // Opens a damaged family for its structure alone (fields, key, level,
    // indexes), as a rebuild needs it: damage past the .DB header is
    // tolerated, and the table refuses every cursor and index switch, so no
    // row is ever read from it as sound. A header that cannot be read, a
    // missing table or a wrong password still throw.
    static std::unique_ptr<Table> OpenStructure(const std::string& db_path,
                                                const OpenOptions& options = OpenOptions());

    virtual ~Table();

    const TableInfo& Info() const;
    // Primary first when the table is keyed and its .PX exists, then the
    // secondary indexes found beside the table.
    const std::vector<IndexInfo>& Indexes() const;
    // 0-based field number, or -1.
    int FieldNumber(const std::string& name) const;

    // Chooses the order of new cursors: "" = primary (block order when the
    // table has no .PX), else a secondary index by name (case-insensitive).
    // Checks that index's files against the table; throws EngineError when
    // they are missing (NOSUCHINDEX), damaged (HEADERCORRUPT, INDEXCORRUPT)
    // or out of date (INDEXOUTOFDATE: its stamp lags the .PX's, or a
    // non-maintained index holds another number of entries than the table).
    // The index is never rebuilt here.
    void SelectIndex(const std::string& name);
    // The selected index ("" = primary / block order).
    const std::string& SelectedIndex() const;

    // A cursor over the records in the selected order; it stays valid while
    // the table lives.
    std::unique_ptr<Cursor> OpenCursor();
    // A cursor in the order of the index named (the selection unchanged),
    // checked as SelectIndex checks it, once while the table is open.
    std::unique_ptr<Cursor> OpenCursor(const std::string& index);

    // Other users may change the table while it is open. A cursor reads its
    // blocks under the readers' lock (another's change waits for the read,
    // a read waits at most for the writing of one change), and a read that
    // finds the table changed since the open throws TableChangedError.
    // This says whether another user committed a change since the open: the
    // picture this table has of its blocks is then out of date (open it again).
    bool ChangedSinceOpen() const;

    // What an open table keeps (paradox/table_impl.h, the engine's own).
    class Impl;

  private:
    friend Impl* ImplOf(const Table& table);
    explicit Table(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A position in one order. Like a data set: before the first call it is on
// no record; Next() on the last record leaves it there and sets AtEnd();
// Prior() on the first sets AtBegin(). On an empty table both are true.
class Cursor {
  public:
    virtual ~Cursor() = default;

    virtual bool First() = 0;  // false when there are no records
    virtual bool Last() = 0;
    virtual bool Next() = 0;   // false (and AtEnd) when there is no next record
    virtual bool Prior() = 0;  // false (and AtBegin) when there is no prior record
    virtual bool AtEnd() const = 0;
    virtual bool AtBegin() const = 0;

    virtual uint32_t RecordCount() const = 0;
    // 1-based in the current order; 0 when on no record.
    virtual uint32_t RecordNumber() const = 0;
    // Moves to record n (1-based); false when out of range.
    virtual bool SeekRecord(uint32_t n) = 0;

    virtual bool HasRecord() const = 0;
    virtual RecordAddress Address() const = 0;
    // The raw bytes of the current record.
    virtual const std::string& RecordBytes() const = 0;
    // The value of field i (0-based) of the current record; throws EngineError
    // (INVALIDPARAM) when on no record or i is out of range, or when the value
    // cannot be decoded.
    virtual Value Field(int i) const = 0;
    virtual Value Field(const std::string& name) const = 0;
    // The current record's fields as views over its bytes (paradox/row_view.h),
    // for scans that build no value per field; valid until the cursor moves.
    // Throws EngineError (INVALIDPARAM) when on no record.
    virtual RowView Row() const = 0;
    // The canonical texts of all fields, TAB-separated (the dump's row line).
    virtual std::string CanonicalRow() const = 0;

    // Searches the current order for a key: values for the leading fields of
    // the order's index (all or a prefix). Moves to the first record whose
    // key is not below it and returns true when that record's key equals it.
    // With exact set, a key that is not found leaves the position as it was.
    // Throws EngineError: NOTINDEXED in block order of an unkeyed table,
    // INVALIDPARAM when the values do not fit the key fields.
    virtual bool SeekKey(const std::vector<Value>& key, bool exact = false) = 0;
    // The 1-based position in the current order of the first record whose
    // key is not below `key` (after false) or is above it (after true), the
    // values compared with as many leading key fields as they are; the
    // count + 1 when there is none. The cursor stays where it was. Throws as
    // SeekKey does.
    virtual uint32_t KeyPosition(const std::vector<Value>& key, bool after) = 0;

    // What finds the current record again in any order of this table, also
    // after other records were edited: its primary key on a keyed table,
    // its address and bytes on an unkeyed one. Throws EngineError
    // (INVALIDPARAM) when on no record.
    virtual std::string Bookmark() const = 0;
    // Moves to the record a bookmark names, by a search in the current
    // order; false, the position unchanged, when it is no longer there (or
    // the bookmark is another table's kind).
    virtual bool SeekBookmark(std::string_view bookmark) = 0;
};

}  // namespace diduriza::px
