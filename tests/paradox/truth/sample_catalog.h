// Which sample tables there are, and where pxlib (pxdump) is no oracle for
// them: the known faults of pxlib 0.6.8 that the samples' MANIFEST lists.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace diduriza::testing::truth {

// Every .DB of the samples, relative to the samples folder, sorted.
inline std::vector<std::string> AllSampleTables() {
    std::vector<std::string> tables;
    std::string root = SamplePath("");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file() && ext == ".db") {
            tables.push_back(std::filesystem::relative(entry.path(), root).string());
        }
    }
    std::sort(tables.begin(), tables.end());
    return tables;
}

// A path as a test name: letters and digits, the rest '_'.
inline std::string TestNameOf(const std::string& path) {
    std::string name;
    for (char c : path) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// A table, and the column pxlib reads wrong ("" = the whole table).
struct PxlibFault {
    std::string table;
    std::string column;
    std::string why;
};

// Blob columns are never compared with pxdump (pxlib cannot open a .MB and
// drops the prefix of graphics); these are the other faults.
inline const std::vector<PxlibFault>& PxlibFaults() {
    static const std::vector<PxlibFault> faults = {
        {"paradoxdriver-testdata/fields/bcd.db", "C", "pxlib prints the nibbles above 9"},
        {"pxlib-testdata-2003/TypSammlung.DB", "",
         "pxlib misreads blank BCD and out-of-range dates"},
        {"rparadox-extdata/TypSammlung.DB", "", "the same table"},
        {"rparadox-extdata/of.db", "", "code page 0: pxdump prints raw bytes"},
    };
    return faults;
}

}  // namespace diduriza::testing::truth
