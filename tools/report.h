// What info, salvage and repair tell: named values in order, and lists of
// records, written either as "name<TAB>value" lines for people and scripts
// that pick lines out, or (--json) as one JSON object with the same names.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace diduriza::tool {

// A bool reads "yes"/"no" in the lines, true/false in JSON; none is "-" and null.
struct None {};
using ReportValue = std::variant<std::string, int64_t, bool, None>;

class Report {
  public:
    void Add(std::string name, ReportValue value);
    // One record of the list json_name: a line "line_name<TAB>v1<TAB>v2...",
    // in JSON an object of the cells' names in the array json_name.
    void AddRecord(std::string line_name, std::string json_name,
                   std::vector<std::pair<std::string, ReportValue>> cells);
    // The place of the list json_name in JSON, an empty array unless records
    // follow; nothing in the lines.
    void AddRecordList(std::string json_name);
    // A list of plain values: one line "name<TAB>v1<TAB>v2...", in JSON an array.
    void AddList(std::string name, std::vector<ReportValue> values);

    void WriteLines(std::ostream& out) const;
    void WriteJson(std::ostream& out) const;
    void Write(bool json, std::ostream& out) const {
        json ? WriteJson(out) : WriteLines(out);
    }

  private:
    struct Entry {
        std::string line_name;
        std::string json_name;
        enum class Kind { kValue, kRecord, kList, kPlace } kind = Kind::kValue;
        std::vector<std::pair<std::string, ReportValue>> cells;  // a value: one, unnamed
    };
    std::vector<Entry> entries_;
};

}  // namespace diduriza::tool
