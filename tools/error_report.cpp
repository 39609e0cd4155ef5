/*
 * Boils an exception down to one line for stderr. For an engine error, the first stack entry gives
 * the message and code, while the later entries are searched for the file or table concerned,
 * which normally leads the line. What remains of those entries is stripped of that name,
 * deduplicated and joined as the reason. Other exceptions, and engine errors with an empty stack,
 * give only their what() text.
 */
#include "tools/error_report.h"

#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/exceptions.h"

namespace diduriza::tool {

std::string HexCode(uint16_t code) {
    // "0x", four digits and the terminator take 7 bytes, so any uint16_t fits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The entries of an engine error's stack that only name what it is about.
bool Subject(const std::string& entry, std::string* name) {
    for (const char* label : {"File: ", "Table: "}) {
        if (!StartsWith(entry, label)) continue;
        *name = entry.substr(std::char_traits<char>::length(label));
        return true;
    }
    return false;
}

}  // namespace

std::string ErrorLine(const std::exception& error) {
    const auto* engine = dynamic_cast<const EDBEngineError*>(&error);
    if (engine == nullptr || engine->ErrorCount() == 0) return error.what();
    const TDBError& first = engine->Errors(0);
    const std::string code = " [" + HexCode(first.ErrorCode()) + "]";
    // The file is named once, first; the other entries say why.
    std::string subject;
    // Entry 0 is the message itself, so the search starts at 1 and the first non-empty name wins.
    for (int i = 1; i < engine->ErrorCount() && subject.empty(); ++i)
        Subject(engine->Errors(i).Message(), &subject);
    std::vector<std::string> details;
    for (int i = 1; i < engine->ErrorCount(); ++i) {
        std::string entry = engine->Errors(i).Message(), name;
        if (Subject(entry, &name)) {
            if (name == subject) continue;
            entry = "table " + name;
        } else if (StartsWith(entry, "Alias: ")) {
            entry = "no alias " + entry.substr(7);
        }
        // With an empty subject the loop below would cut every ": " out of the entry.
        if (!subject.empty()) {
            for (size_t at; (at = entry.find(subject + ": ")) != std::string::npos;)
                entry.erase(at, subject.size() + 2);
            // "FILE block 2: ..." of the file already named: "block 2: ...".
            for (const char* place : {" block ", " record "}) {
                if (StartsWith(entry, subject + place)) entry.erase(0, subject.size() + 1);
            }
        }
        // Done after the subject is cut, so "A.DB: Not found: X" also shrinks to "X".
        if (StartsWith(entry, "Not found: ")) entry.erase(0, 11);
        // A linear search keeps the details in stack order.
        if (std::find(details.begin(), details.end(), entry) == details.end())
            details.push_back(std::move(entry));
    }
    std::string joined;
    for (const std::string& detail : details) joined += (joined.empty() ? "" : "; ") + detail;
    // "X is a folder, not a table file" says it all of X.
    if (!subject.empty() && details.size() == 1 && StartsWith(joined, subject + " "))
        return joined + code;
    // Subject "A.DB", message "M" and details "x" and "y" give "A.DB: M [0x2302]: x; y".
    std::string line = subject.empty() ? std::string() : subject + ": ";
    line += first.Message() + code;
    if (!joined.empty()) line += ": " + joined;
    return line;
}

void ReportError(const std::exception& error, std::ostream& err) {
    err << "diduriza: " << ErrorLine(error) << "\n";
}

}  // namespace diduriza::tool
