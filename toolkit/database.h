// An engine connection: a named database that works on one directory, found
// through an alias (AliasName) or given by a driver and its parameters
// (DriverName "STANDARD" with PATH=...; without PATH, the process's current
// directory at the time of the open). While connected it has a Handle that
// the engine functions accept, and tables may name it as their DatabaseName.
#pragma once

#include <memory>
#include <string>

#include "engines/idapi.h"
#include "toolkit/component.h"
#include "toolkit/string_list.h"

namespace diduriza::px {
class Transaction;
}

class TDatabase : public TComponent {
  public:
    explicit TDatabase(TComponent* owner);
    ~TDatabase() override;

    // The connection's own name. The three names cannot change while
    // connected (EDatabaseError).
    const std::string& DatabaseName() const { return database_name_; }
    void SetDatabaseName(const std::string& name);
    // Setting an alias clears the driver name, and the reverse.
    const std::string& AliasName() const { return alias_name_; }
    void SetAliasName(const std::string& name);
    const std::string& DriverName() const { return driver_name_; }
    void SetDriverName(const std::string& name);

    // NAME=value lines; PATH overrides the alias's directory.
    TStrings& Params() { return params_; }
    const TStrings& Params() const { return params_; }
    // Kept for the caller; the standard driver asks for no login.
    bool LoginPrompt() const { return login_prompt_; }
    void SetLoginPrompt(bool prompt) { login_prompt_ = prompt; }

    // Raises EDatabaseError without a DatabaseName; EDBEngineError for an
    // unknown alias or driver, or a directory that does not exist.
    void Open();
    void Close();
    bool Connected() const { return handle_ != nullptr; }
    void SetConnected(bool connected);

    // Null while not connected.
    hDBIDb Handle() const { return handle_; }
    // The directory the connection works on ("" while not connected).
    const std::string& Directory() const { return directory_; }

    // The changes its tables make from StartTransaction to Commit are one:
    // a kill or a power cut in between, or Rollback, undoes all of them, and
    // no other process opens a changed table before Commit (each table is
    // held from its first change on). Tables of this connection read the
    // changes as they are made; reopen a table after Rollback. EDatabaseError
    // when not connected, when a transaction is already open (Start) or none
    // is (Commit, Rollback); EDBEngineError when the files fail.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return transaction_ != nullptr; }
    // The open transaction, or null (for the tables of the connection).
    diduriza::px::Transaction* Transaction() const { return transaction_.get(); }

  private:
    void CheckInactive() const;
    std::string ResolveDirectory() const;

    std::string database_name_;
    std::string alias_name_;
    std::string driver_name_;
    TStringList params_;
    bool login_prompt_ = true;
    hDBIDb handle_ = nullptr;
    std::string directory_;
    std::unique_ptr<diduriza::px::Transaction> transaction_;
};
