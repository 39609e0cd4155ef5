/*
 * Describes and fills the tables that list problems or hold refused records.
 * ProblemTableDescription and ProblemRow belong together, one giving the columns and the other the
 * values, while KeyViolationDescription derives its table from the description it is given.
 * WriteProblemList stands apart and writes a whole list of file problems in one call. Variable
 * text passes through FittedText so that it fits its column.
 */
#include "paradox/salvage/work_tables.h"

#include "paradox/write/table_writer.h"
#include "system/path.h"

namespace diduriza::px {

namespace {

constexpr int kFieldNameSize = 32;
constexpr int kReasonSize = 200;
constexpr int kFileSize = 80;
constexpr int kTextSize = 255;

// UTF-8 text cut to at most `bytes` bytes, never inside a character.
Value FittedText(const std::string& text, int bytes) {
    // Backs up while the first byte cut away continues a character. With a limit of 32 and a
    // two-byte character at bytes 31 and 32, n drops to 31 and the character goes as a whole.
    size_t n = std::min(text.size(), static_cast<size_t>(bytes));
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return Value::Text(text.substr(0, n));
}

Value Number(int64_t v) { return Value::Integer(FieldType::kLong, v); }

}  // namespace

TableDescription ProblemTableDescription(const std::string& password) {
    TableDescription d;
    // The order must stay that of the values in ProblemRow, which are matched by position.
    d.fields = {{"Block", FieldType::kLong},
                {"Slot", FieldType::kLong},
                {"Code", FieldType::kLong},
                {"Field", FieldType::kAlpha, kFieldNameSize},
                {"Reason", FieldType::kAlpha, kReasonSize},
                {"Kept", FieldType::kLogical},
                {"Record", FieldType::kBlob, 10}};
    d.password = password;
    return d;
}

std::vector<Value> ProblemRow(const SalvagedSlot& slot, const SalvageProblem& problem,
                              const std::vector<std::string>& field_names) {
    const bool named = problem.field >= 0 && static_cast<size_t>(problem.field) < field_names.size();
    // Both columns test the block, because slot 0 is a real slot while block 0 is not.
    return {slot.block == 0 ? Value::Null(FieldType::kLong) : Number(slot.block),
            slot.block == 0 ? Value::Null(FieldType::kLong) : Number(slot.slot),
            Number(problem.code),
            named ? FittedText(field_names[static_cast<size_t>(problem.field)], kFieldNameSize)
                  : Value::Null(FieldType::kAlpha),
            FittedText(problem.reason, kReasonSize),
            Value::Bool(problem.kept),
            Value::Bytes(std::string(slot.record))};
}

TableDescription KeyViolationDescription(TableDescription table) {
    // Without key and indexes, records that share a key can stand side by side. The fields stay as
    // they are, so records of the table still fit.
    table.key_fields = 0;
    table.indexes.clear();
    return table;
}

void WriteProblemList(sys::Env* env, const std::string& path,
                      const std::vector<Problem>& problems) {
    TableDescription d;
    d.fields = {{"File", FieldType::kAlpha, kFileSize},
                {"Block", FieldType::kLong},
                {"Record", FieldType::kLong},
                {"Code", FieldType::kLong},
                {"Text", FieldType::kAlpha, kTextSize}};
    std::string directory, name;
    SplitTablePath(path, &directory, &name);
    size_t next = 0;
    CreateOptions options;
    options.env = env;
    options.replace = true;
    WriteTable(
        directory, name, d,
        [&](std::vector<Value>* row) {
            // The position lives outside the callback, so each call gives the next problem until
            // false ends the table; an empty list gives no rows.
            if (next == problems.size()) return false;
            const Problem& p = problems[next++];
            // The File column takes the name without its directory. Block 0 and a negative record
            // become null, but record 0 is a real number.
            std::string file_dir, file;
            sys::SplitPath(p.file, &file_dir, &file);
            *row = {FittedText(file, kFileSize),
                    p.block == 0 ? Value::Null(FieldType::kLong) : Number(p.block),
                    p.record < 0 ? Value::Null(FieldType::kLong) : Number(p.record),
                    Number(p.code), FittedText(p.what, kTextSize)};
            return true;
        },
        options);
}

void SplitTablePath(const std::string& path, std::string* directory, std::string* name) {
    sys::SplitPath(path, directory, name);
    // A bare file name is taken to lie in the current directory.
    if (directory->empty()) *directory = ".";
}

}  // namespace diduriza::px
