/*
 * Holds the process-wide choice of Env and moves whole files to and from strings through an Env. A
 * write goes to a hidden temporary beside the target, is synced and closed, and only then replaces
 * the target, so an error while writing does not touch the old contents. WholeFileWriteTarget
 * reverses the temporary's naming and tells which file a leftover belongs to.
 */
#include <atomic>
#include <memory>
#include <string>

#include "system/env.h"
#include "system/path.h"

namespace diduriza::sys {
namespace {

// Null stands for Env::Default(). The pointer is not owned, so an installed Env must outlive its
// use.
std::atomic<Env*> g_installed{nullptr};

}  // namespace

Env* InstalledEnv() {
    Env* env = g_installed.load();
    return env != nullptr ? env : Env::Default();
}

void InstallEnv(Env* env) {
    g_installed.store(env);
}

Status ReadFileToString(Env* env, const std::string& path, std::string* contents) {
    contents->clear();
    std::unique_ptr<File> file;
    if (Status s = env->Open(path, OpenMode::kRead, &file); !s.ok()) return s;
    uint64_t size = 0;
    if (Status s = file->Size(&size); !s.ok()) return s;
    // Read by chunks: the size is a hint, the file may change meanwhile.
    constexpr size_t kChunk = 1 << 16;
    char buffer[kChunk];
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0;
        if (Status s = file->ReadAt(offset, buffer, kChunk, &got); !s.ok()) return s;
        contents->append(buffer, got);
        offset += got;
        // A short read marks the end: a file of exactly 65536 bytes takes a second read, which
        // returns 0.
        if (got < kChunk) break;
    }
    return file->Close();
}

namespace {

constexpr std::string_view kHiddenPrefix = ".~";
constexpr std::string_view kHiddenSuffix = ".tmp";

// Beside the file, hidden, and outside its family of names ("BASE.*").
std::string TemporaryNameFor(Env* env, const std::string& path) {
    std::string directory, name;
    SplitPath(path, &directory, &name);
    return JoinPath(directory, std::string(kHiddenPrefix) + name + "." +
                                   std::to_string(env->ProcessId()) + std::string(kHiddenSuffix));
}

Status WriteWholeFile(Env* env, const std::string& path, std::string_view data) {
    std::unique_ptr<File> file;
    if (Status s = env->Open(path, OpenMode::kCreate, &file); !s.ok()) return s;
    if (Status s = file->WriteAt(0, data.data(), data.size()); !s.ok()) return s;
    // On the disk before the rename that publishes it.
    if (Status s = file->Sync(); !s.ok()) return s;
    return file->Close();
}

}  // namespace

Status WriteStringToFile(Env* env, const std::string& path, std::string_view data) {
    const std::string temporary = TemporaryNameFor(env, path);
    Status s = WriteWholeFile(env, temporary, data);
    if (s.ok()) s = env->Replace(temporary, path);
    // Best effort; s keeps the first error rather than the deletion's.
    if (!s.ok()) (void)env->Delete(temporary);
    return s;
}

// Inverse of TemporaryNameFor: ".~a.db.42.tmp" gives "a.db", and a name of another shape gives an
// empty string.
std::string WholeFileWriteTarget(std::string_view file_name) {
    if (!file_name.starts_with(kHiddenPrefix) || !file_name.ends_with(kHiddenSuffix)) return {};
    // Cannot underflow: '~' and '.' differ, so prefix and suffix never overlap in a name that has
    // both.
    const std::string_view middle = file_name.substr(
        kHiddenPrefix.size(), file_name.size() - kHiddenPrefix.size() - kHiddenSuffix.size());
    const size_t dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == middle.size()) return {};
    for (const char c : middle.substr(dot + 1)) {
        if (c < '0' || c > '9') return {};
    }
    return std::string(middle.substr(0, dot));
}

}  // namespace diduriza::sys
