#include "paradox/family/temporary_files.h"


#include <atomic>
#include <memory>

#include "system/path.h"

namespace diduriza::px {
namespace {

constexpr std::string_view kPrefix = "~DDZ";
constexpr std::string_view kSuffix = ".TMP";

// The process number in a temporary file's name ("" for other names).
std::string_view WriterOf(std::string_view name) {
    if (name.size() <= kPrefix.size() + kSuffix.size()) return {};
    if (!sys::EqualsIgnoreCase(name.substr(0, kPrefix.size()), kPrefix) ||
        !sys::EqualsIgnoreCase(name.substr(name.size() - kSuffix.size()), kSuffix)) {
        return {};
    }
    const std::string_view middle =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const size_t underscore = middle.find('_');
    if (underscore == std::string_view::npos || underscore == 0 ||
        underscore + 1 == middle.size()) {
        return {};
    }
    for (size_t i = 0; i < middle.size(); ++i) {
        if (i != underscore && (middle[i] < '0' || middle[i] > '9')) return {};
    }
    return middle.substr(0, underscore);
}

}  // namespace

std::string TemporaryFileName(sys::Env* env, const std::string& directory) {
    static std::atomic<unsigned> counter{0};
    for (;;) {
        const std::string path =
            sys::JoinPath(directory, std::string(kPrefix) + std::to_string(env->ProcessId()) + "_" +
                                         std::to_string(counter++) + std::string(kSuffix));
        if (!env->Exists(path)) return path;
    }
}

sys::Status HoldTemporaryFile(sys::File* file) {
    return file->Lock(0, 1, /*exclusive=*/true);
}

void RemoveDeadTemporaryFiles(sys::Env* env, const std::string& directory,
                              const std::vector<sys::DirEntry>& entries) {
    // This process's own files are live (a dead process of the same number
    // left its files to the other processes to remove).
    const std::string self = std::to_string(env->ProcessId());
    for (const sys::DirEntry& entry : entries) {
        const std::string_view writer = WriterOf(entry.name);
        if (entry.is_directory || writer.empty() || writer == self) continue;
        const std::string path = sys::JoinPath(directory, entry.name);
        std::unique_ptr<sys::File> file;
        if (!env->Open(path, sys::OpenMode::kReadWrite, &file).ok()) continue;
        // Removed while the lock is ours: its writer, were it alive, would
        // hold it.
        if (HoldTemporaryFile(file.get()).ok()) (void)env->Delete(path);
    }
}

}  // namespace diduriza::px
