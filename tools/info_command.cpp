// info: what a table is made of: level, block size, code page, sort order,
// records, fields, primary key and every index. One "name<TAB>value..." line
// per item, so that scripts can pick lines out.
#include <string>

#include "paradox/field_type.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/table_argument.h"

namespace diduriza::tool {
namespace {

std::string LevelText(int level) {
    return std::to_string(level / 10) + "." + std::to_string(level % 10);
}

std::string HexByte(uint8_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xF];
}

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

void WriteFields(const px::TableInfo& info, std::ostream& out) {
    out << "fields\t" << info.fields.size() << "\n";
    for (size_t i = 0; i < info.fields.size(); ++i) {
        const px::FieldInfo& field = info.fields[i];
        out << "field\t" << i + 1 << "\t" << field.name << "\t" << px::FieldTypeName(field.type)
            << "\t" << field.bytes;
        if (field.type == px::FieldType::kBcd) out << "\t" << field.decimals;
        out << "\n";
    }
}

void WritePrimaryKey(const px::TableInfo& info, std::ostream& out) {
    out << "primarykey";
    if (info.key_field_count == 0) out << "\t-";
    for (int i = 0; i < info.key_field_count && i < static_cast<int>(info.fields.size()); ++i) {
        out << "\t" << info.fields[static_cast<size_t>(i)].name;
    }
    out << "\n";
}

}  // namespace

int RunInfo(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    std::string operand;
    if (!TableOperand(arguments, err, &operand)) return kExitCannotRun;
    TTable table(nullptr);
    PointTableAt(operand, &table);
    table.SetReadOnly(true);
    table.Open();
    const px::TableInfo& info = table.EngineInfo();
    out << "table\t" << info.path << "\n";
    out << "level\t" << LevelText(info.level) << "\n";
    out << "keyed\t" << (info.keyed ? "yes" : "no") << "\n";
    out << "blocksize\t" << info.block_size << "\n";
    out << "codepage\t" << info.code_page << "\n";
    out << "sortorder\t" << HexByte(info.sort_order);
    if (!info.sort_order_name.empty()) out << "\t" << info.sort_order_name;
    out << "\n";
    out << "records\t" << info.record_count << "\n";
    out << "encrypted\t" << (info.encrypted ? "yes" : "no") << "\n";
    WriteFields(info, out);
    WritePrimaryKey(info, out);
    TIndexDefs& indexes = table.IndexDefs();
    for (int i = 0; i < indexes.Count(); ++i) {
        const TIndexDef& index = indexes.Items(i);
        out << "index\t" << (index.Name().empty() ? "(primary)" : index.Name()) << "\t"
            << index.Fields() << "\t" << OptionsText(index.Options()) << "\n";
    }
    return kExitOk;
}

}  // namespace diduriza::tool
