// info: what a table is made of: level, block size, code page, sort order,
// records, fields, primary key and every index. One "name<TAB>value..." line
// per item, so that scripts can pick lines out; --json: one JSON object.
#include <string>

#include "paradox/field_type.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/read_options.h"
#include "tools/report.h"
#include "tools/table_argument.h"

namespace diduriza::tool {
namespace {

// The level is held in tenths: 105 gives "10.5" and 70 gives "7.0".
std::string LevelText(int level) {
    return std::to_string(level / 10) + "." + std::to_string(level % 10);
}

// Both digits are always written, so 11 gives "0x0b".
std::string HexByte(uint8_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xF];
}

// Names follow the order of kNames, so equal sets give equal text: a unique, descending index
// gives "unique,descending". An empty set gives "-", which keeps the item from being blank.
std::string OptionsText(TIndexOptions options) {
    static constexpr std::pair<TIndexOption, const char*> kNames[] = {
        {ixPrimary, "primary"},       {ixUnique, "unique"},
        {ixDescending, "descending"}, {ixCaseInsensitive, "case-insensitive"},
        {ixExpression, "expression"}, {ixNonMaintained, "non-maintained"},
    };
    std::string text;
    for (const auto& [option, name] : kNames) {
        if (!options.Contains(option)) continue;
        if (!text.empty()) text += ',';
        text += name;
    }
    return text.empty() ? "-" : text;
}

void AddFields(const px::TableInfo& info, Report* report) {
    report->Add("fields", static_cast<int64_t>(info.fields.size()));
    report->AddRecordList("field");
    for (size_t i = 0; i < info.fields.size(); ++i) {
        const px::FieldInfo& field = info.fields[i];
        // Fields are numbered from 1, one more than their place in info.fields.
        std::vector<std::pair<std::string, ReportValue>> cells = {
            {"number", static_cast<int64_t>(i + 1)},
            {"name", field.name},
            {"type", std::string(px::FieldTypeName(field.type))},
            {"bytes", static_cast<int64_t>(field.bytes)}};
        // Only BCD fields carry a fifth cell, so a reader must not expect decimals in every
        // record.
        if (field.type == px::FieldType::kBcd)
            cells.emplace_back("decimals", static_cast<int64_t>(field.decimals));
        report->AddRecord("field", "field", std::move(cells));
    }
}

// The key is the first key_field_count fields of the table, in their order. The second bound keeps
// the loop inside info.fields should the count be larger than the list.
void AddPrimaryKey(const px::TableInfo& info, Report* report) {
    std::vector<ReportValue> names;
    for (int i = 0; i < info.key_field_count && i < static_cast<int>(info.fields.size()); ++i)
        names.emplace_back(info.fields[static_cast<size_t>(i)].name);
    report->AddList("primarykey", std::move(names));
}

}  // namespace

// Opens the table read-only, gathers everything into a Report and writes it in one go. Errors in
// the arguments return kExitCannotRun; an exception from opening the table passes to the caller.
int RunInfo(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    std::string operand;
    if (!TableOperand(arguments, err, &operand)) return kExitCannotRun;
    ReadOptions read;
    if (!ParseReadOptions(arguments, err, &read)) return kExitCannotRun;
    TTable table(nullptr);
    PointTableAt(operand, &table);
    // The read options and the read-only mode are set before Open, since they decide how the table
    // is opened.
    ApplyReadOptions(read, &table);
    table.SetReadOnly(true);
    table.Open();
    // A reference into table, which must therefore outlive every use of info below.
    const px::TableInfo& info = table.EngineInfo();
    if (read.ignore_index) TellHowRead(info, read, err);
    Report report;
    report.Add("table", info.path);
    report.Add("level", LevelText(info.level));
    report.Add("keyed", info.keyed);
    report.Add("blocksize", static_cast<int64_t>(info.block_size));
    report.Add("codepage", static_cast<int64_t>(info.code_page));
    // One or two items: the sort order's byte, then its name when there is one.
    std::vector<ReportValue> sort_order{HexByte(info.sort_order)};
    if (!info.sort_order_name.empty()) sort_order.emplace_back(info.sort_order_name);
    report.AddList("sortorder", std::move(sort_order));
    report.Add("records", static_cast<int64_t>(info.record_count));
    report.Add("encrypted", info.encrypted);
    AddFields(info, &report);
    AddPrimaryKey(info, &report);
    report.AddRecordList("index");
    TIndexDefs& indexes = table.IndexDefs();
    for (int i = 0; i < indexes.Count(); ++i) {
        const TIndexDef& index = indexes.Items(i);
        // An index without a name is shown as "(primary)", so the name cell is never empty.
        report.AddRecord("index", "index",
                         {{"name", index.Name().empty() ? "(primary)" : index.Name()},
                          {"fields", index.Fields()},
                          {"options", OptionsText(index.Options())}});
    }
    // The first output of the command: a failure further up leaves out without half a report.
    report.Write(arguments.Flag("--json"), out);
    return kExitOk;
}

}  // namespace diduriza::tool
