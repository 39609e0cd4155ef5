/*
 * Turns database names into directories and keeps the state behind them: aliases, passwords and
 * connected databases. The alias list is loaded on demand, because the alias methods reach it
 * through Aliases(), which reads the default file unless one was set before. Alias changes stay in
 * memory until SaveConfigFile writes them. DatabaseDirectory asks the open connections first and
 * the aliases after them, and GetTableNames lists the directory it answers.
 */
#include "toolkit/session.h"

#include <algorithm>
#include <cstdlib>

#include "paradox/errors.h"
#include "paradox/family_name.h"
#include "paradox/lock/lock_manager.h"
#include "system/env.h"
#include "system/path.h"
#include "system/wildcard.h"
#include "system/win/current_directory.h"
#include "toolkit/database.h"
#include "toolkit/engine_error_conversion.h"

namespace px = diduriza::px;
namespace sys = diduriza::sys;
using diduriza::vcl::Alias;
using diduriza::vcl::AliasConfig;

TSession Session;

namespace {

constexpr const char* kPathParam = "PATH";
constexpr const char* kTypeParam = "TYPE";
constexpr const char* kDefaultDriverParam = "DEFAULT DRIVER";
constexpr const char* kStandardDriver = "STANDARD";

EDBEngineError NoSuchAlias(const std::string& name) {
    return EDBEngineError(px::DBIERR_OBJNOTFOUND, {"Alias: " + name});
}

std::string CurrentDirectory() {
    std::string current = diduriza::win::GetCurrentDirectory();
    if (current.empty())
        throw EDBEngineError(px::DBIERR_INVALIDDIR, {"The current directory is gone"});
    return current;
}

// The folder and the ones above it that do not exist yet.
sys::Status MakeDirectories(sys::Env* env, const std::string& directory) {
    // The recursion climbs to a folder that exists or to an empty path, then creates downwards:
    // with only /home/u present, /home/u/.config/diduriza makes .config first, then diduriza.
    if (directory.empty() || env->Exists(directory)) return sys::Status::Ok();
    std::string parent, name;
    sys::SplitPath(directory, &parent, &name);
    if (const sys::Status made = MakeDirectories(env, parent); !made.ok()) return made;
    return env->CreateDirectory(directory);
}

// A name with a path separator is a folder: the alias file is not read for
// it, so that one unreadable file cannot stop work that uses no alias.
bool CanBeAlias(const std::string& name) {
    return name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

std::string TSession::DefaultConfigFile() {
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config_home != nullptr && config_home[0] != '\0') {
        base = config_home;
    } else {
        const char* home = std::getenv("HOME");
        base = sys::JoinPath(home != nullptr ? home : "", ".config");
    }
    return sys::JoinPath(sys::JoinPath(base, "diduriza"), "aliases.ini");
}

void TSession::SetConfigFile(const std::string& path) {
    std::string text;
    const sys::Status status = sys::ReadFileToString(sys::InstalledEnv(), path, &text);
    if (!status.ok() && status.code() != sys::StatusCode::kNotFound) {
        throw ToDBEngineError(status, px::DBIERR_FILENOACCESS);
    }
    // Members change only after the read succeeded, so an unreadable file leaves the earlier
    // aliases and file name in force. A successful read replaces the list, unsaved alias changes
    // included.
    aliases_ = AliasConfig::Parse(text);
    config_file_ = path;
    loaded_ = true;
}

const std::string& TSession::ConfigFile() {
    Aliases();
    return config_file_;
}

AliasConfig& TSession::Aliases() {
    // A failed read leaves loaded_ false, so the next call tries the file again.
    if (!loaded_) SetConfigFile(DefaultConfigFile());
    return aliases_;
}

void TSession::SaveConfigFile() {
    // Comes first because Aliases() may be what sets config_file_, which the lines below need.
    const std::string text = Aliases().Serialize();
    sys::Env* env = sys::InstalledEnv();
    std::string directory, name;
    sys::SplitPath(config_file_, &directory, &name);
    if (const sys::Status made = MakeDirectories(env, directory); !made.ok()) {
        throw ToDBEngineError(made, px::DBIERR_DIRNOACCESS);
    }
    const sys::Status status = sys::WriteStringToFile(env, config_file_, text);
    if (!status.ok()) throw ToDBEngineError(status, px::DBIERR_WRITEERR);
}

const Alias& TSession::RequireAlias(const std::string& name) {
    const Alias* alias = Aliases().Find(name);
    if (alias == nullptr) throw NoSuchAlias(name);
    return *alias;
}

void TSession::GetAliasNames(TStrings& list) {
    list.Clear();
    for (const Alias& alias : Aliases().aliases()) list.Add(alias.name);
}

bool TSession::IsAlias(const std::string& name) {
    return CanBeAlias(name) && Aliases().Find(name) != nullptr;
}

void TSession::GetAliasParams(const std::string& alias_name, TStrings& list) {
    // Looked up before the list is cleared, so an unknown name raises with the caller's list
    // untouched.
    const Alias& alias = RequireAlias(alias_name);
    list.Clear();
    // An alias without a PATH gives no PATH line, so callers meet the alias as it is written.
    if (const std::string* path = alias.Find(kPathParam))
        list.Add(std::string(kPathParam) + '=' + *path);
    for (const diduriza::vcl::AliasParam& p : alias.params) {
        if (sys::EqualsIgnoreCase(p.name, kPathParam) ||
            sys::EqualsIgnoreCase(p.name, kTypeParam)) {
            continue;
        }
        list.Add(p.name + '=' + p.value);
    }
}

std::string TSession::GetAliasDriverName(const std::string& alias_name) {
    const std::string* type = RequireAlias(alias_name).Find(kTypeParam);
    // A missing TYPE and an empty one both mean the standard driver.
    return type != nullptr && !type->empty() ? *type : kStandardDriver;
}

void TSession::AddAlias(const std::string& name, const std::string& driver,
                        const TStrings& params) {
    Alias alias{name, {}};
    alias.Set(kTypeParam, driver);
    for (int i = 0; i < params.Count(); ++i) {
        const std::string& line = params[i];
        // Splitting at the first '=' lets a value hold more of them: PATH=/data/a=b gives PATH and
        // /data/a=b. Lines such as NOTE or =x are passed over, while PATH= sets an empty value.
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        alias.Set(line.substr(0, equals), line.substr(equals + 1));
    }
    // Aliases() loads the file before the new alias goes in; put into an unloaded list, it would
    // be lost at the first load.
    Aliases().Put(std::move(alias));
}

void TSession::AddStandardAlias(const std::string& name, const std::string& path,
                                const std::string& default_driver) {
    TStringList params;
    params.Add(std::string(kPathParam) + '=' + path);
    params.Add(std::string(kDefaultDriverParam) + '=' + default_driver);
    AddAlias(name, kStandardDriver, params);
}

void TSession::DeleteAlias(const std::string& name) {
    if (!Aliases().Remove(name)) throw NoSuchAlias(name);
}

std::string TSession::DatabaseDirectory(const std::string& database_name) {
    if (database_name.empty()) return CurrentDirectory();
    if (const TDatabase* database = FindDatabase(database_name)) return database->Directory();
    if (!CanBeAlias(database_name)) return database_name;
    if (const Alias* alias = Aliases().Find(database_name)) {
        const std::string* path = alias->Find(kPathParam);
        // An alias without a usable PATH stands for the current directory, not for a folder called
        // like the alias.
        return path != nullptr && !path->empty() ? *path : CurrentDirectory();
    }
    return database_name;
}

void TSession::GetTableNames(const std::string& database_name, const std::string& pattern,
                             bool extensions, bool /*system_tables*/, TStrings& list) {
    const std::string directory = DatabaseDirectory(database_name);
    std::vector<sys::DirEntry> entries;
    const sys::Status status = sys::InstalledEnv()->List(directory, &entries);
    if (!status.ok()) throw ToDBEngineError(status, px::DBIERR_INVALIDDIR);
    // Gathered apart from the caller's list, which so keeps its items when the listing fails.
    TStringList names;
    for (const sys::DirEntry& entry : entries) {
        if (entry.is_directory || !px::IsMainFileName(entry.name)) continue;
        // The pattern meets the whole file name, extension included, even when the extension is
        // cut from the result.
        if (!pattern.empty() && !sys::WildcardMatch(pattern, entry.name)) continue;
        // Cuts the dot and two letters: ORDERS.DB has 9 characters and the first 6 stay. This
        // relies on IsMainFileName having passed only names with such an extension.
        names.Add(extensions ? entry.name : entry.name.substr(0, entry.name.size() - 3));
    }
    names.Sort();
    list.Assign(names);
}

void TSession::AddPassword(const std::string& password) {
    passwords_.push_back(password);
}

void TSession::RemovePassword(const std::string& password) {
    // Searches from the back and removes one entry: from {a, b, a}, removing a leaves {a, b}. A
    // text not on the list changes nothing.
    const auto it = std::find(passwords_.rbegin(), passwords_.rend(), password);
    // A reverse iterator's base() points one past its element, hence the step before the
    // conversion to the iterator erase needs.
    if (it != passwords_.rend()) passwords_.erase(std::next(it).base());
}

void TSession::RemoveAllPasswords() {
    passwords_.clear();
}

// The pointer is kept but not owned, so a database has to unregister before it is destroyed.
// Appending keeps the order of opening that FindDatabase relies on.
void TSession::RegisterDatabase(TDatabase* database) {
    databases_.push_back(database);
}

void TSession::UnregisterDatabase(TDatabase* database) {
    databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

TDatabase* TSession::FindDatabase(const std::string& name) const {
    // Walks from the newest entry back; once that one unregisters, an older connection of the same
    // name is found again.
    for (auto it = databases_.rbegin(); it != databases_.rend(); ++it) {
        if (sys::EqualsIgnoreCase((*it)->DatabaseName(), name)) return *it;
    }
    return nullptr;
}

void TSession::SetLockWaitTime(int milliseconds) {
    // The time is kept by the one LockManager instance, not in this object. A negative time
    // becomes 0.
    diduriza::px::LockManager::Instance().SetWaitTime(
        std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds));
}

int TSession::LockWaitTime() const {
    return static_cast<int>(diduriza::px::LockManager::Instance().WaitTime().count());
}
