// A folder of real table files for the family tests, and a view of a family
// that does not go through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "paradox/errors.h"
#include "paradox/lock/lock_manager.h"
#include "system/env.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::testing {

// Upper-cased extension -> size and hash of the bytes of every BASE.* file
// of a folder (short enough to read in a failure message).
using FamilyBytes = std::map<std::string, std::string>;

inline std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

inline std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

inline FamilyBytes ReadFamily(const std::string& dir, const std::string& base) {
    FamilyBytes family;
    const std::string prefix = Upper(base) + ".";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || Upper(name).rfind(prefix, 0) != 0) continue;
        const std::string bytes = ReadBytes(entry.path().string());
        family[Upper(name.substr(prefix.size()))] =
            std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
    }
    return family;
}

inline int CountNamesStartingWith(const std::string& dir, const std::string& prefix) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) ++n;
    }
    return n;
}

class FamilyTest : public ::testing::Test {
  protected:
    // NAME: a real table with a primary and a secondary index and a BLOB file.
    void MakeSource(const std::string& base = "NAME", bool lower_case_extensions = false) {
        const std::string db = "paradoxdriver-testdata/db/";
        const std::pair<const char*, const char*> files[] = {{"DB", "CUSTOMER.DB"},
                                                             {"PX", "CUSTOMER.PX"},
                                                             {"X01", "CUSTOMER.X06"},
                                                             {"Y01", "CUSTOMER.Y06"},
                                                             {"MB", "CUSTOMER.MB"}};
        for (const auto& [ext, sample] : files) {
            const std::string name =
                base + "." + (lower_case_extensions ? Lower(ext) : std::string(ext));
            WriteBytes(dir_.file(name), ReadBytes(SamplePath(db + sample)));
        }
    }
    // OTHER: another real table, with a file the source family has not.
    void MakeOldDestination(const std::string& base = "OTHER") {
        const std::string db = "paradoxdriver-testdata/db/";
        WriteBytes(dir_.file(base + ".DB"), ReadBytes(SamplePath(db + "AREACODE.DB")));
        WriteBytes(dir_.file(base + ".PX"), ReadBytes(SamplePath(db + "AREACODE.PX")));
        WriteBytes(dir_.file(base + ".VAL"), ReadBytes(SamplePath(db + "AREACODE.VAL")));
        WriteBytes(dir_.file(base + ".X09"), "an index only the old table had");
    }

    TempDir dir_;
    px::LockManager locks_{sys::Env::Default()};
};

}  // namespace diduriza::testing
