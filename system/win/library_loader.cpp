#include "system/win/library_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "system/path.h"
#include "system/win/handle_table.h"
#include "system/win/win_env.h"

namespace diduriza::win {
namespace {

struct Module {
    void* library = nullptr;
    std::atomic<int> loads{0};
};

HandleTable<Module>& Modules() {
    static HandleTable<Module> table;
    return table;
}

thread_local std::string t_load_error;

std::mutex g_module_folder_mutex;
std::string g_module_folder;  // empty: the executable's folder

std::string ExecutableDirectory() {
    char buffer[PATH_MAX];
    // readlink adds no terminating NUL, so the string below is built from the returned count.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    std::string directory, name;
    sys::SplitPath(std::string(buffer, static_cast<size_t>(n)), &directory, &name);
    return directory;
}

std::string ModuleFolder() {
    {
        std::lock_guard<std::mutex> lock(g_module_folder_mutex);
        if (!g_module_folder.empty()) return g_module_folder;
    }
    return ExecutableDirectory();
}

// The folders the loader would search for the program (its run path, where
// an installed application names the module folder, and the system's), each
// named from the root: an empty or relative entry, which stands for the
// current directory, is left out.
std::vector<std::string> LoaderFolders() {
    std::vector<std::string> folders;
    void* self = dlopen(nullptr, RTLD_NOW);
    if (self == nullptr) return folders;
    Dl_serinfo size;
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i) {
                const char* folder = info->dls_serpath[i].dls_name;
                if (folder != nullptr && folder[0] == sys::kPathSeparator) folders.push_back(folder);
            }
        }
    }
    dlclose(self);
    return folders;
}

// The places to try, in order: a path for dlopen each. A name without a
// folder is looked for in the program's folder (or the one set), then in
// the folder the modules are installed to beside it, then in the loader's
// folders (the program's run path); never in the loader's
// path's entries that name no folder from the root (an empty one stands for
// the current directory), so that a file of that name in whatever folder is
// current is never loaded and run.
std::vector<std::string> Candidates(const std::string& name) {
    std::vector<std::string> names = {name};
    const std::string linux_name = LinuxModuleName(name);
    if (linux_name != name) names.push_back(linux_name);

    std::vector<std::string> folders;
    const bool has_folder = name.find(sys::kPathSeparator) != std::string::npos;
    if (!has_folder) {
        folders.push_back(ModuleFolder());
        const std::string program_folder = ExecutableDirectory();
        if (!program_folder.empty()) {
            folders.push_back(sys::JoinPath(program_folder, DIDURIZA_MODULE_DIR_FROM_BIN));
        }
        const std::vector<std::string> run_path = LoaderFolders();
        folders.insert(folders.end(), run_path.begin(), run_path.end());
    }
    std::vector<std::string> candidates;
    sys::Env* env = sys::InstalledEnv();
    for (const std::string& each : names) {
        std::string actual;
        if (has_folder) {
            if (env->Resolve(each, &actual).ok()) candidates.push_back(actual);
            continue;
        }
        for (const std::string& folder : folders) {
            // Only a path from the root: dlopen would search a relative one.
            if (folder.empty() || folder.front() != sys::kPathSeparator) continue;
            if (env->Resolve(sys::JoinPath(folder, each), &actual).ok()) candidates.push_back(actual);
        }
    }
    return candidates;
}

}  // namespace

std::string LinuxModuleName(const std::string& name) {
    std::string directory, base;
    sys::SplitPath(name, &directory, &base);
    if (base.empty()) return name;
    const size_t dot = base.rfind('.');
    // Only the last extension goes, and a leading dot does not count as one: "A.B.DLL" gives
    // "liba.b.so", ".dll" gives "lib.dll.so".
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return sys::JoinPath(directory, "lib" + sys::ToLowerAscii(base) + ".so");
}

void SetModuleFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_module_folder_mutex);
    g_module_folder = folder;
}

std::string LastLoadError() {
    return t_load_error;
}

HMODULE LoadLibrary(const std::string& name) {
    // Drops the text of an earlier call, since the loop below stores a reason only while this is
    // empty and so keeps the first one.
    t_load_error.clear();
    if (name.empty()) {
        t_load_error = "empty module name";
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    for (const std::string& candidate : Candidates(name)) {
        // RTLD_NOW makes a library with unresolved functions fail here and not at a later call;
        // RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded afterwards.
        void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            if (t_load_error.empty() && why != nullptr) t_load_error = why;
            continue;
        }
        // The loader counts loads of one library; one handle stands for them all.
        const int64_t known =
            Modules().FindNumber([library](const Module& m) { return m.library == library; });
        // dlopen gives the same pointer for a library already loaded, whichever name led to it.
        // The reference it just added is kept, because FreeLibrary gives one back per load.
        if (known != 0) {
            ++Modules().Find(known)->loads;
            return static_cast<HMODULE>(known);
        }
        auto module = std::make_shared<Module>();
        module->library = library;
        module->loads = 1;
        return static_cast<HMODULE>(Modules().Add(std::move(module)));
    }
    if (t_load_error.empty()) t_load_error = name + ": module not found";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    std::shared_ptr<Module> found = Modules().Find(module);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(found->library, name);
    // A symbol whose address is null counts as not found.
    if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
    return symbol;
}

BOOL FreeLibrary(HMODULE module) {
    std::shared_ptr<Module> found = Modules().Find(module);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle leaves the table with the last load, but dlclose runs on each call to match the
    // one dlopen per load. found keeps the Module alive for that line.
    if (--found->loads == 0) Modules().Take(module);
    dlclose(found->library);
    return TRUE;
}

}  // namespace diduriza::win
