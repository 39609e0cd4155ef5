// Test helpers: a fresh folder per test, removed afterwards, and the places
// of the project's test data.
#pragma once

#include <string>

namespace diduriza::testing {

// A new empty folder under the system's temporary folder; removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, without a trailing separator.
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// tests/data/paradox-samples/<relative>
std::string SamplePath(const std::string& relative);
// The folder holding the programs and the loadable modules of this build.
std::string BinDir();

}  // namespace diduriza::testing
