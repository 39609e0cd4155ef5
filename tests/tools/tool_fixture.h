// Sample tables copied into a folder of the test, with an alias file naming
// that folder "Demo", for running the tool on them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "system/path.h"
#include "tests/support/temp_dir.h"

namespace diduriza::testing {

class ToolTest : public ::testing::Test {
  protected:
    // A derived fixture with its own SetUp must call this one first, since table() and CopyFamily
    // depend on folder_.
    void SetUp() override {
        folder_ = dir_.file("demo");
        std::filesystem::create_directory(folder_);
        aliases_ = dir_.file("aliases.ini");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a tool is run on it.
        std::ofstream(aliases_) << "[Demo]\nTYPE=STANDARD\nPATH=" << folder_ << "\n";
    }

    // Copies every BASE.* file of a sample folder.
    void CopyFamily(const std::string& sample_dir, const std::string& base) {
        for (const auto& entry : std::filesystem::directory_iterator(SamplePath(sample_dir))) {
            const std::string name = entry.path().filename().string();
            // The length is checked first so that the index is in range. The dot must come right
            // after the base: "orders" takes orders.db but not orders2.db. Case is ignored, and
            // the copy keeps the name as it is in the sample folder.
            if (name.size() > base.size() && name[base.size()] == '.' &&
                sys::EqualsIgnoreCase(name.substr(0, base.size()), base)) {
                // copy_file throws if the target exists, so a family can be copied only once in a
                // test.
                std::filesystem::copy_file(entry.path(), std::filesystem::path(folder_) / name);
            }
        }
    }

    // Opening for both reading and writing keeps the rest of the file, so only count bytes from
    // offset on are replaced.
    void Damage(const std::string& name, std::streamoff offset, int count) {
        std::fstream file(folder_ + "/" + name, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file.is_open()) << name;
        file.seekp(offset);
        for (int i = 0; i < count; ++i) file.put('!');
    }

    std::string table(const std::string& name) const { return folder_ + "/" + name; }

    TempDir dir_;
    std::string folder_;
    std::string aliases_;
};

// The last line break adds no empty line: "a\nb\n" gives two lines, and an empty text gives none.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Empty cells are kept, also at the end: "a\t" gives "a" and "", and an empty line gives one empty
// cell.
inline std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start));
    return cells;
}

inline bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : SplitLines(text)) {
        if (l == line) return true;
    }
    return false;
}

}  // namespace diduriza::testing
