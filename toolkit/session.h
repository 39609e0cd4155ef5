// The global Session: the file layer every table, database, engine call and
// Windows-like call of the process goes through, the engine's aliases (read
// from the alias file), the table passwords the engine tries on encrypted
// tables, the open TDatabase connections by name, and the lists of tables in
// a database.
#pragma once

#include <string>
#include <vector>

#include "system/env.h"
#include "toolkit/alias_config.h"
#include "toolkit/string_list.h"

class TDatabase;

class TSession {
  public:
    TSession() = default;
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // The file layer of the whole process (sys::InstalledEnv()): the POSIX one
    // until another is installed. SetEnv(nullptr) puts the POSIX one back; the
    // caller keeps an installed Env alive while it is in use. Tests install
    // one for a scope with sys::ScopedEnv.
    void SetEnv(diduriza::sys::Env* env) { diduriza::sys::InstallEnv(env); }
    diduriza::sys::Env* Env() const { return diduriza::sys::InstalledEnv(); }

    // The alias file, read now (a file that does not exist means no aliases;
    // one that cannot be read raises EDBEngineError). Until a program names
    // one, the per-user file DefaultConfigFile() is read on first use.
    void SetConfigFile(const std::string& path);
    const std::string& ConfigFile();
    // $XDG_CONFIG_HOME/diduriza/aliases.ini, else ~/.config/diduriza/aliases.ini.
    static std::string DefaultConfigFile();
    // Writes the aliases to the alias file, making its folder when missing.
    void SaveConfigFile();

    // Alias names in the file's order.
    void GetAliasNames(TStrings& list);
    bool IsAlias(const std::string& name);
    // The alias's parameters as NAME=value lines, PATH first; the alias's
    // TYPE is its driver (GetAliasDriverName), not a parameter, so an alias
    // of a TYPE alone has no lines. A name that is no alias raises
    // EDBEngineError (DBIERR_OBJNOTFOUND).
    void GetAliasParams(const std::string& alias, TStrings& list);
    std::string GetAliasDriverName(const std::string& alias);
    // Adds or replaces an alias held in memory; SaveConfigFile keeps it.
    void AddAlias(const std::string& name, const std::string& driver, const TStrings& params);
    void AddStandardAlias(const std::string& name, const std::string& path,
                          const std::string& default_driver);
    // Raises EDBEngineError (DBIERR_OBJNOTFOUND) for a name that is no alias.
    void DeleteAlias(const std::string& name);

    // The Paradox tables of a database (an alias, an open TDatabase's name or
    // a directory; "" = the current directory) whose file names match pattern
    // ('*' and '?', case-insensitive; "" = every table), sorted, with their
    // extension as on disk or without it. A Paradox directory holds no
    // system tables, so system_tables adds nothing. Replaces the list's items.
    void GetTableNames(const std::string& database_name, const std::string& pattern,
                       bool extensions, bool system_tables, TStrings& list);

    // The directory a database name stands for: an open TDatabase of that
    // name, else an alias's PATH, else the name itself taken as a directory;
    // "" is the process's current directory.
    std::string DatabaseDirectory(const std::string& database_name);

    // Table passwords. Each AddPassword is undone by one RemovePassword of the
    // same text, so a password lent for one open does not take away the same
    // password added by someone else. Never logged or shown.
    void AddPassword(const std::string& password);
    void RemovePassword(const std::string& password);
    void RemoveAllPasswords();
    const std::vector<std::string>& Passwords() const { return passwords_; }

    // How long a change waits for another user's change of the same table
    // (and a reader for a change being written) before the engine's lock
    // error; 3000 ms until set.
    void SetLockWaitTime(int milliseconds);
    int LockWaitTime() const;

    // Used by TDatabase while it is connected.
    void RegisterDatabase(TDatabase* database);
    void UnregisterDatabase(TDatabase* database);
    // The most recently opened connection of that name, or null.
    TDatabase* FindDatabase(const std::string& name) const;

  private:
    diduriza::vcl::AliasConfig& Aliases();
    const diduriza::vcl::Alias& RequireAlias(const std::string& name);

    bool loaded_ = false;
    std::string config_file_;
    diduriza::vcl::AliasConfig aliases_;
    std::vector<std::string> passwords_;
    std::vector<TDatabase*> databases_;
};

extern TSession Session;
