/*
 * Finds the files of a table family in a directory listing and carries out the small disk steps of
 * whole-table operations. ListFamilyFiles makes the list that DistinctMembers, FindMainFile and
 * MainFileOrdered then narrow, search or reorder in memory. The steps that create files return a
 * Status and the ones that delete return a bool, while a directory that cannot be listed throws,
 * except in DeleteFamilyQuietly. Only the token counter lives on between calls.
 */
#include "paradox/family/family_files.h"


#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "paradox/errors.h"
#include "paradox/family_name.h"
#include "paradox/lock/lock_key.h"
#include "paradox/status_error.h"
#include "system/path.h"

namespace diduriza::px {

bool FamilyMember::is_main() const {
    return ParseMemberExtension(extension) == MemberName{MemberKind::kTable, 0};
}

namespace {

std::vector<sys::DirEntry> ListDirectory(sys::Env* env, const std::string& directory) {
    std::vector<sys::DirEntry> entries;
    if (sys::Status s = env->List(directory, &entries); !s.ok()) {
        if (s.code() == sys::StatusCode::kNotFound) {
            throw EngineError(DBIERR_INVALIDDIR, {"Directory: " + directory, s.ToString()});
        }
        ThrowForStatus(s, DBIERR_DIRNOACCESS, directory);
    }
    return entries;
}

}  // namespace

std::vector<FamilyMember> ListFamilyFiles(sys::Env* env, const std::string& directory,
                                          const std::string& table) {
    const std::string base = TableBaseName(table);
    std::vector<FamilyMember> files;
    for (const sys::DirEntry& entry : ListDirectory(env, directory)) {
        if (entry.is_directory || IsLockFileName(entry.name)) continue;
        if (!IsFamilyMember(entry.name, base)) continue;
        files.push_back({entry.name, FileExtension(entry.name), entry.read_only});
    }
    return files;
}

// The first file listed with an extension fixes its place in the result, but Resolve decides which
// file stands there. With T.DB and t.db both listed, one entry comes out: the file that opening
// base.DB would reach.
std::vector<FamilyMember> DistinctMembers(sys::Env* env, const std::string& directory,
                                          const std::string& base,
                                          const std::vector<FamilyMember>& files) {
    std::vector<FamilyMember> distinct;
    for (const FamilyMember& file : files) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const FamilyMember& f) {
            return sys::EqualsIgnoreCase(f.extension, file.extension);
        });
        if (seen) continue;
        std::string reached, folder, name;
        const std::string wanted = sys::JoinPath(directory, MemberFileName(base, file.extension));
        if (env->Resolve(wanted, &reached).ok()) sys::SplitPath(reached, &folder, &name);
        // Names are compared exactly here, because those that differ only in case are the ones to
        // be told apart. When Resolve fails, name stays empty and matches nothing, so the listed
        // file is kept.
        const auto it = std::find_if(files.begin(), files.end(),
                                     [&](const FamilyMember& f) { return f.name == name; });
        distinct.push_back(it != files.end() ? *it : file);
    }
    return distinct;
}

// The result points into files and dangles once that vector is changed or destroyed; it is null
// when there is no .DB.
const FamilyMember* FindMainFile(const std::vector<FamilyMember>& files) {
    const auto it =
        std::find_if(files.begin(), files.end(), [](const FamilyMember& f) { return f.is_main(); });
    return it == files.end() ? nullptr : &*it;
}

std::vector<FamilyMember> MainFileOrdered(std::vector<FamilyMember> files, bool main_first) {
    // With main_first the .DB alone passes the test and moves to the front; without it the others
    // pass and the .DB ends up last. The partition must be stable to keep the others in order.
    std::stable_partition(files.begin(), files.end(), [main_first](const FamilyMember& f) {
        return f.is_main() == main_first;
    });
    return files;
}

// The token is free only as of the one listing taken here, and nothing reserves it. CopyToNewFile
// and WriteNewFile ask for a new file, so a name taken since then shows up as their failure.
std::string UnusedToken(sys::Env* env, const std::string& directory,
                        const std::vector<std::string>& prefixes) {
    static std::atomic<unsigned> counter{0};
    const uint64_t now = env->NowMicros();
    const std::vector<sys::DirEntry> entries = ListDirectory(env, directory);
    for (int attempt = 0; attempt < 64; ++attempt) {
        // The counter moves on at each attempt, so a retry, or a second call within the same
        // microsecond, gets another value. Its factor is odd, which keeps different counter values
        // different after the unsigned multiplication wraps.
        const unsigned value = static_cast<unsigned>(env->ProcessId()) * 2654435761u ^
                               static_cast<unsigned>(now) ^ (counter++ * 40503u);
        char token[16];
        std::snprintf(token, sizeof token, "%08X", value);
        const bool taken = std::any_of(entries.begin(), entries.end(), [&](const sys::DirEntry& e) {
            return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) {
                return IsFamilyMember(e.name, prefix + token);
            });
        });
        if (!taken) return token;
    }
    throw EngineError(DBIERR_FILEEXISTS, {"Directory: " + directory, "no free temporary name"});
}

// The copy is opened again just to sync it; read mode also works when the source was read-only and
// its copy is too. A failure after the copy leaves the new file for the caller to delete.
sys::Status CopyToNewFile(sys::Env* env, const std::string& from, const std::string& to) {
    if (sys::Status s = env->Copy(from, to, /*overwrite=*/false); !s.ok()) return s;
    std::unique_ptr<sys::File> file;
    if (sys::Status s = env->Open(to, sys::OpenMode::kRead, &file); !s.ok()) return s;
    if (sys::Status s = file->Sync(); !s.ok()) return s;
    return file->Close();
}

sys::Status WriteNewFile(sys::Env* env, const std::string& path, std::string_view data) {
    std::unique_ptr<sys::File> file;
    if (sys::Status s = env->Open(path, sys::OpenMode::kCreateNew, &file); !s.ok()) return s;
    // Each step runs only if the one before it succeeded, and the first failure is returned. The
    // file is not removed then.
    sys::Status s = file->WriteAt(0, data.data(), data.size());
    if (s.ok()) s = file->Sync();
    if (s.ok()) s = file->Close();
    return s;
}

bool DeleteQuietly(sys::Env* env, const std::vector<std::string>& paths) {
    bool all = true;
    for (const std::string& path : paths) {
        // Our own temporary files: a copy of a read-only file is read-only too.
        (void)env->SetReadOnly(path, false);
        // A failed delete counts only if the file is still there, so a path that never existed is
        // no failure. The loop goes on after a failure to remove as much as it can.
        if (!env->Delete(path).ok() && env->Exists(path)) all = false;
    }
    return all;
}

bool DeleteFamilyQuietly(sys::Env* env, const std::string& directory, const std::string& base) {
    std::vector<sys::DirEntry> entries;
    // Without a listing nobody knows what is left, so the answer is false; recovery deletes a
    // journal only after true.
    if (!env->List(directory, &entries).ok()) return false;
    std::vector<std::string> paths;
    for (const sys::DirEntry& entry : entries) {
        if (!entry.is_directory && IsFamilyMember(entry.name, base)) {
            paths.push_back(sys::JoinPath(directory, entry.name));
        }
    }
    return DeleteQuietly(env, paths);
}

}  // namespace diduriza::px
