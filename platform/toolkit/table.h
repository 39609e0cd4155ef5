// The toolkit's data set over one Paradox table: named by DatabaseName (an
// alias, an open TDatabase or a directory) and TableName (".DB" when the name
// has no extension), opened with the session's passwords, walked in the order
// of the index named by IndexName ("" = primary).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "paradox/table.h"
#include "platform/toolkit/component.h"
#include "platform/toolkit/field.h"
#include "platform/toolkit/index_defs.h"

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

    // What the engine knows of the open table: level, sizes, code page, fields.
    const diduriza::px::TableInfo& EngineInfo() const;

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

    void CheckInactive() const;
    void CheckActive() const;
    void StartCursor();
    diduriza::px::Value FieldValue(int index) const;
    std::vector<diduriza::px::IndexInfo> EngineIndexes() const;
    diduriza::px::OpenOptions EngineOptions() const;

    std::string database_name_;
    std::string table_name_;
    std::string index_name_;
    TIndexDefs index_defs_;
    std::unique_ptr<diduriza::px::Table> table_;
    std::unique_ptr<diduriza::px::Cursor> cursor_;
    std::vector<std::unique_ptr<TField>> fields_;
    bool bof_ = true;
    bool eof_ = true;
};
