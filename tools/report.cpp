/*
 * Gathers a command's results as entries in the order they are added, then writes them either as
 * tab-separated lines or as one JSON object. Both writers walk the same entries, but lines keep
 * each record where it was added, while JSON collects records of one name into a single array. A
 * place entry carries only a JSON name, so a list without records still appears there.
 */
#include "tools/report.h"

#include <algorithm>

#include "tools/text_forms.h"

namespace diduriza::tool {
namespace {

std::string LineForm(const ReportValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "yes" : "no";
    // A value that is neither text, number nor flag, such as None, becomes a dash here and null in
    // JSON.
    return "-";
}

std::string JsonForm(const ReportValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return JsonString(*text);
    if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    return "null";
}

}  // namespace

void Report::Add(std::string name, ReportValue value) {
    entries_.push_back({name, name, Entry::Kind::kValue, {{"", std::move(value)}}});
}

void Report::AddRecord(std::string line_name, std::string json_name,
                       std::vector<std::pair<std::string, ReportValue>> cells) {
    entries_.push_back(
        {std::move(line_name), std::move(json_name), Entry::Kind::kRecord, std::move(cells)});
}

// Call it before the list's records: the first entry of a name fixes where its array stands, and
// with no records the array is written as [].
void Report::AddRecordList(std::string json_name) {
    entries_.push_back({"", std::move(json_name), Entry::Kind::kPlace, {}});
}

void Report::AddList(std::string name, std::vector<ReportValue> values) {
    Entry entry{name, name, Entry::Kind::kList, {}};
    for (ReportValue& value : values) entry.cells.emplace_back("", std::move(value));
    entries_.push_back(std::move(entry));
}

void Report::WriteLines(std::ostream& out) const {
    for (const Entry& entry : entries_) {
        if (entry.kind == Entry::Kind::kPlace) continue;
        out << entry.line_name;
        // An empty list still gets its line, with a dash in place of values.
        if (entry.cells.empty()) out << "\t-";
        for (const auto& [name, value] : entry.cells) out << "\t" << LineForm(value);
        out << "\n";
    }
}

void Report::WriteJson(std::ostream& out) const {
    out << "{";
    bool first = true;
    // The records of one list go together, where the first of them stood.
    std::vector<std::string> written;
    for (const Entry& entry : entries_) {
        // Each key is written once, by its first entry. A later value or list under the same name
        // is left out of the JSON, though WriteLines shows it.
        if (std::find(written.begin(), written.end(), entry.json_name) != written.end()) continue;
        written.push_back(entry.json_name);
        out << (first ? "" : ",") << JsonString(entry.json_name) << ":";
        first = false;
        if (entry.kind == Entry::Kind::kValue) {
            out << JsonForm(entry.cells.front().second);
            continue;
        }
        if (entry.kind == Entry::Kind::kList) {
            out << "[";
            for (size_t i = 0; i < entry.cells.size(); ++i)
                out << (i > 0 ? "," : "") << JsonForm(entry.cells[i].second);
            out << "]";
            continue;
        }
        out << "[";
        bool first_record = true;
        // Scans all entries again, since records of one list may lie apart. A place followed by
        // two "found" records gives "found":[{...},{...}]; the place itself adds no element.
        for (const Entry& record : entries_) {
            if (record.kind != Entry::Kind::kRecord || record.json_name != entry.json_name) continue;
            out << (first_record ? "{" : ",{");
            first_record = false;
            for (size_t i = 0; i < record.cells.size(); ++i)
                out << (i > 0 ? "," : "") << JsonString(record.cells[i].first) << ":"
                    << JsonForm(record.cells[i].second);
            out << "}";
        }
        out << "]";
    }
    out << "}\n";
}

}  // namespace diduriza::tool
