// Record changes on a table family opened for writing: insert, update and
// delete, with the primary index, every maintained secondary index, the
// blob file, the auto-increment counter and the stamps tying the family's
// files together kept in step.
//
//   auto editor = px::TableEditor::Open("/data/CUSTOMER.DB");
//   editor->Insert({Value::Integer(FieldType::kLong, 7), Value::Text("Ann", "", 0)});
//   if (auto at = editor->Find({Value::Integer(FieldType::kLong, 7)})) editor->Delete(*at);
//
// Positions are 0-based in primary order (block order for a table without a
// key). A write that fails raises the engine's error; the table is then as
// it was (put back at once, or by the next open from the change's rollback
// journal), and this editor refuses further writes (open it again). With
// OpenOptions::transaction the changes join that transaction.
//
// Other processes may have the table open and change it too: each change
// takes the table's write lock (LockManager::AcquireWrite) for its length,
// and an editor that finds the table changed by another since it read it
// reads it again first; an Update or Delete by position is then refused
// with DBIERR_RECNOTFOUND, since positions may have moved. A caller that
// locates a record and changes it takes the write lock around both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paradox/lock/lock_manager.h"
#include "paradox/table.h"

namespace diduriza::px {

class TableEditor {
  public:
    using Row = std::vector<Value>;  // one value per field, in field order

    // Opens the table as Table::Open does (the same checks and refusals) and
    // holds the table's open lock while the editor lives.
    static std::unique_ptr<TableEditor> Open(const std::string& db_path,
                                             const OpenOptions& options = OpenOptions());
    ~TableEditor();
    TableEditor(const TableEditor&) = delete;
    TableEditor& operator=(const TableEditor&) = delete;

    const TableInfo& Info() const;
    uint64_t RecordCount() const;
    // The stored bytes of the record at `position`.
    std::string RecordBytes(uint64_t position) const;

    // A keyed table: the position of the record whose key fields hold `key`
    // (one value per key field).
    std::optional<uint64_t> Find(const Row& key) const;

    // A blank auto-increment field gets the next value. A keyed table
    // refuses a record whose key is taken (KEYVIOL) and changes nothing.
    // Returns the new record's position.
    uint64_t Insert(const Row& row);
    // Replaces the record at `position`; a changed key moves it (KEYVIOL
    // when the new key is another record's). Returns its new position.
    uint64_t Update(uint64_t position, const Row& row);
    void Delete(uint64_t position);

    class Impl;

  private:
    TableEditor(std::unique_ptr<Impl> impl, std::string db_path, OpenOptions options);
    WriteLock LockForChange(bool by_position);

    std::unique_ptr<Impl> impl_;
    std::string db_path_;
    OpenOptions options_;
};

}  // namespace diduriza::px
