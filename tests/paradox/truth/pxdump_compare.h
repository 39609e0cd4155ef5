// Comparing rows of canonical text with pxdump's reading of the same table,
// column by column, leaving out pxlib's known faults.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "paradox/codepage.h"
#include "paradox/field_type.h"
#include "paradox/table.h"
#include "tests/paradox/truth/sample_catalog.h"
#include "tests/paradox/truth/table_reading.h"

namespace diduriza::testing::truth {

inline std::string PxdumpPath() {
    return BinDir() + "/pxdump";
}

// Why pxdump cannot judge this table at all, or "".
inline std::string PxlibUnfitFor(const std::string& relative) {
    for (const PxlibFault& fault : PxlibFaults()) {
        if (fault.table == relative && fault.column.empty()) return fault.why;
    }
    return "";
}

// pxdump's text of an Alpha cell as our reader gives it: pxlib prints the
// text of a table that names no code page (0) as raw bytes (\xHH above
// 0x7F), where the engine reads it in the default code page.
inline std::string PxdumpCellAsRead(const std::string& theirs, const px::FieldInfo& field,
                                    const px::TableInfo& info) {
    if (info.code_page != 0 || field.type != px::FieldType::kAlpha || theirs == "\\N")
        return theirs;
    std::string raw;
    for (size_t i = 0; i < theirs.size(); ++i) {
        if (theirs[i] != '\\' || i + 1 == theirs.size()) {
            raw += theirs[i];
            continue;
        }
        const char next = theirs[++i];
        if (next == 'x' && i + 2 < theirs.size()) {
            raw += static_cast<char>(std::stoi(theirs.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            raw += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
    }
    return px::EscapeCanonicalText(raw, info.effective_code_page);
}

// The differences between lines (TAB-separated canonical rows, the order of
// the table's block chain) and pxdump --rows-only, one message each. Blob
// columns only with_blobs: pxdump reads the .MB with its own workaround for
// pxlib's, a cross-check where no export holds the blobs.
inline std::vector<std::string> DifferencesFromPxdump(const std::string& relative,
                                                      const std::vector<std::string>& lines,
                                                      const px::TableInfo& info,
                                                      bool with_blobs = false) {
    std::vector<std::string> differences;
    CommandOutput dump = RunProgram(PxdumpPath(), {"--rows-only", SamplePath(relative)});
    if (dump.exit_code != 0) return {"pxdump exit code " + std::to_string(dump.exit_code)};
    if (dump.lines.size() != lines.size()) {
        return {"pxdump has " + std::to_string(dump.lines.size()) + " rows, ours " +
                std::to_string(lines.size())};
    }
    std::set<std::string> skipped;
    for (const PxlibFault& fault : PxlibFaults()) {
        if (fault.table == relative) skipped.insert(fault.column);
    }
    for (size_t r = 0; r < lines.size(); ++r) {
        std::vector<std::string> theirs = SplitTabs(dump.lines[r]);
        std::vector<std::string> ours = SplitTabs(lines[r]);
        if (theirs.size() != info.fields.size() || ours.size() != info.fields.size()) {
            differences.push_back("record " + std::to_string(r) + ": field count differs");
            continue;
        }
        for (size_t f = 0; f < info.fields.size(); ++f) {
            const px::FieldInfo& field = info.fields[f];
            if ((px::IsBlobType(field.type) && !with_blobs) || skipped.count(field.name)) continue;
            if (ours[f] != PxdumpCellAsRead(theirs[f], field, info)) {
                differences.push_back("record " + std::to_string(r) + " field " + field.name +
                                      ": pxdump " + theirs[f] + ", ours " + ours[f]);
            }
        }
    }
    return differences;
}

}  // namespace diduriza::testing::truth
