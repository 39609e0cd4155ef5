#include "tools/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "paradox/family/family_files.h"
#include "paradox/family_name.h"
#include "system/env.h"
#include "system/path.h"

namespace diduriza::tool {
namespace {

std::string DirectoryOf(const std::string& path) {
    std::string directory, name;
    sys::SplitPath(path, &directory, &name);
    return directory.empty() ? "." : directory;
}

bool Same(sys::Env* env, const std::string& a, const std::string& b) {
    bool same = false;
    return env->SameFile(a, b, &same).ok() && same;
}

// A name the engine reads as part of base's table, or a lock file of the
// folder: base.DB, .PX, .MB, .VAL, .Xnn ... and *.LCK. Other files of the
// base's name (orders.csv beside orders.db) are no part of the table.
bool EngineFileName(const std::string& name, const std::string& base) {
    return px::ParseMemberFileName(name, base).has_value() ||
           sys::EqualsIgnoreCase(px::FileExtension(name), "lck");
}

}  // namespace

std::string OutputRefusal(const std::string& table_path, const std::string& path, bool force) {
    sys::Env* env = sys::InstalledEnv();
    const px::TableLocation table = px::TableLocation::FromPath(table_path);
    const std::string table_directory = table.Directory();
    std::string directory, name;
    sys::SplitPath(path, &directory, &name);
    // A new file named like a member in the table's folder would join the
    // family the engine opens, whatever it holds.
    if (EngineFileName(name, table.base) && Same(env, DirectoryOf(path), table_directory)) {
        return path + " is a file of the table " + table_path;
    }
    if (!env->Exists(path)) return std::string();
    // Another name for a file of the table: a hard or symbolic link.
    std::vector<px::FamilyMember> members;
    try {
        members = px::ListFamilyFiles(env, table_directory, table.base);
    } catch (const std::exception&) {
        return "the files of " + table_path + " cannot be listed to tell them from " + path;
    }
    for (const px::FamilyMember& member : members) {
        if (EngineFileName(member.name, table.base) && Same(env, path, table.File(member.name)))
            return path + " is a file of the table " + table_path;
    }
    if (!force) return path + " exists (--force replaces it)";
    return std::string();
}

namespace {

void CannotWrite(const std::string& path, int error, std::ostream& err) {
    err << "diduriza: cannot write " << path << ": "
        << (error != 0 ? std::strerror(error) : "it cannot be opened") << "\n";
}

}  // namespace

StagedOutput::StagedOutput(std::string path) : path_(std::move(path)) {
    std::string directory, name;
    sys::SplitPath(path_, &directory, &name);
    temporary_ = sys::JoinPath(directory, "." + name + "." + std::to_string(getpid()) + ".partial");
    std::remove(temporary_.c_str());  // an earlier run of this process id's
}

StagedOutput::~StagedOutput() {
    if (!committed_) std::remove(temporary_.c_str());
}

bool StagedOutput::Open(std::ofstream* file, std::ostream& err) {
    errno = 0;
    file->open(temporary_, std::ios::binary | std::ios::trunc);
    if (*file) return true;
    CannotWrite(path_, errno, err);
    return false;
}

bool StagedOutput::Commit(std::ostream& err) {
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        CannotWrite(path_, errno, err);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace diduriza::tool
