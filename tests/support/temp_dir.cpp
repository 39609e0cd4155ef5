/*
 * Makes a uniquely named folder for each object and removes it again, and builds the data and
 * program paths from two macros that must be defined at compile time.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace diduriza::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "diduriza-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name after this call
    // and not before.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests make files read-only; give the owner write access back first.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string SamplePath(const std::string& relative) {
    return std::string(DIDURIZA_TESTDATA_DIR) + "/paradox-samples/" + relative;
}

std::string BinDir() { return DIDURIZA_BIN_DIR; }

}  // namespace diduriza::testing
