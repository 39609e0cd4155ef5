// Copies of sample table families to damage, and byte access that does not
// go through the engine.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::testing {

// Overwrites bytes of a file in place.
inline void Patch(const std::string& path, size_t offset, const std::string& bytes) {
    std::string all = ReadBytes(path);
    all.replace(offset, bytes.size(), bytes);
    WriteBytes(path, all);
}

// Copies every file of the sample folder whose name starts with "base."
// (any case) into dir; returns the path of the copied .DB.
inline std::string CopyFamily(const std::string& sample_dir, const std::string& base,
                              const TempDir& dir) {
    std::string db;
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    for (const auto& e : std::filesystem::directory_iterator(SamplePath(sample_dir))) {
        const std::string name = e.path().filename().string();
        if (upper(name).rfind(upper(base) + ".", 0) != 0) continue;
        std::filesystem::copy_file(e.path(), dir.file(name));
        if (upper(name) == upper(base) + ".DB") db = dir.file(name);
    }
    return db;
}

// A test name from a case's description: letters and digits kept, the rest '_'.
template <typename Info>
std::string CaseName(const Info& info) {
    std::string n = info.param.name;
    for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

// A copy of the db/CUSTOMER sample family whose .DB `damage` has changed.
template <typename Damage>
std::string DamagedCustomerCopy(const TempDir& dir, Damage damage) {
    const std::string db = CopyFamily("paradoxdriver-testdata/db", "CUSTOMER", dir);
    std::string bytes = ReadBytes(db);
    damage(&bytes);
    WriteBytes(db, bytes);
    return db;
}

}  // namespace diduriza::testing
