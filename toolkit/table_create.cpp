// Whole-table writes of TTable: creating from the definitions, emptying and
// renaming. Each goes to the engine's table writer or family operations.
#include "paradox/family/table_family.h"
#include "paradox/family_name.h"
#include "paradox/write/table_writer.h"
#include "system/path.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/exceptions.h"
#include "toolkit/table.h"

namespace px = diduriza::px;
namespace sys = diduriza::sys;
using px::FieldType;

namespace {

// Maps the toolkit's type to the engine's. There is no default case: ftUnknown, like a value
// outside the list, falls out of the switch to the throw, so a field without a usable type stops
// the creation.
FieldType EngineFieldType(const TFieldDef& def) {
    switch (def.DataType()) {
        case ftString:
            return FieldType::kAlpha;
        case ftSmallint:
            return FieldType::kShort;
        case ftInteger:
            return FieldType::kLong;
        case ftBoolean:
            return FieldType::kLogical;
        case ftFloat:
            return FieldType::kNumber;
        case ftCurrency:
            return FieldType::kMoney;
        case ftBCD:
            return FieldType::kBcd;
        case ftDate:
            return FieldType::kDate;
        case ftTime:
            return FieldType::kTime;
        case ftDateTime:
            return FieldType::kTimestamp;
        case ftBytes:
            return FieldType::kBytes;
        case ftAutoInc:
            return FieldType::kAutoInc;
        case ftBlob:
            return FieldType::kBlob;
        case ftMemo:
            return FieldType::kMemo;
        case ftGraphic:
            return FieldType::kGraphic;
        case ftFmtMemo:
            return FieldType::kFmtMemo;
        case ftParadoxOle:
            return FieldType::kOle;
        case ftUnknown:
            break;
    }
    throw EDatabaseError("Field '" + def.Name() + "' is of an unknown type");
}

// The blob reference alone when no leader size is given.
constexpr int kBlobReferenceBytes = 10;

// Cuts at each semicolon and keeps empty parts: "A;B" gives "A" and "B", "A;" gives "A" and "",
// and an empty string gives one empty name. The loop runs while start <= size, which lets the part
// after a final semicolon through. Empty names are left for FieldNumber to look up.
std::vector<std::string> SplitFieldNames(const std::string& joined) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= joined.size()) {
        const size_t end = std::min(joined.find(';', start), joined.size());
        names.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// Returns the zero-based position of the first definition whose name matches without regard to
// case, and throws instead of returning a marker, so callers use the result as an index unchecked.
int FieldNumber(const TFieldDefs& defs, const std::string& name) {
    for (int i = 0; i < defs.Count(); ++i) {
        if (sys::EqualsIgnoreCase(defs.Items(i).Name(), name)) return i;
    }
    throw EDatabaseError("Index field '" + name + "' is not a field of the table");
}

// The definitions' field names as the table spells them, in key order.
std::vector<std::string> IndexFieldNames(const TFieldDefs& defs, const TIndexDef& index) {
    std::vector<std::string> names;
    for (const std::string& name : SplitFieldNames(index.Fields())) {
        names.push_back(defs.Items(FieldNumber(defs, name)).Name());
    }
    return names;
}

// The primary key: its fields must be the table's leading fields, in order.
int KeyFieldCount(const TFieldDefs& defs, const TIndexDef& index) {
    const std::vector<std::string> names = SplitFieldNames(index.Fields());
    for (size_t i = 0; i < names.size(); ++i) {
        // Position i in the key must be field i of the table. With fields A, B, C the key "A;B"
        // passes; "B;A" fails at once because B is number 1, and "A;A" fails on its second name,
        // which is number 0 again.
        if (FieldNumber(defs, names[i]) != static_cast<int>(i)) {
            throw EDatabaseError(
                "The primary key's fields must be the leading fields of the "
                "table, in order ('" +
                names[i] + "' is not field " + std::to_string(i + 1) + ")");
        }
    }
    if (index.Options().Contains(ixDescending)) {
        throw EDatabaseError("A primary index cannot be descending");
    }
    // A count is enough to describe the key, since the loop has shown that its fields are a prefix
    // of the table's.
    return static_cast<int>(names.size());
}

px::IndexSpec SecondaryIndex(const TFieldDefs& defs, const TIndexDef& index) {
    const TIndexOptions options = index.Options();
    if (options.Contains(ixExpression)) {
        throw EDatabaseError("Index '" + index.Name() + "': expression indexes are not supported");
    }
    px::IndexSpec spec;
    spec.name = index.Name();
    spec.fields = IndexFieldNames(defs, index);
    // The option is stated negatively and the engine's flag positively, so an index without
    // ixNonMaintained is a maintained one.
    spec.maintained = !options.Contains(ixNonMaintained);
    spec.descending = options.Contains(ixDescending);
    spec.unique = options.Contains(ixUnique);
    spec.case_insensitive = options.Contains(ixCaseInsensitive);
    return spec;
}

}  // namespace

// Gives the directory and base name that the engine's calls take. The lock functions pass the same
// pair to the lock manager, so a change here also changes what those locks are taken on.
void TTable::SplitTablePath(std::string* directory, std::string* name) const {
    if (table_name_.empty()) throw EDatabaseError("Missing TableName property");
    std::string file;
    sys::SplitPath(TablePath(), directory, &file);
    *name = px::TableBaseName(file);
}

void TTable::CreateTable() {
    CheckInactive();
    std::string directory, name;
    SplitTablePath(&directory, &name);
    if (field_defs_.Count() == 0) throw EDatabaseError("The table has no field definitions");
    px::TableDescription description;
    for (int i = 0; i < field_defs_.Count(); ++i) {
        const TFieldDef& def = field_defs_.Items(i);
        px::FieldSpec spec{def.Name(), EngineFieldType(def), def.Size()};
        // Only a size of 0 is replaced: a memo defined with 0 gets 10, one defined with 50 keeps
        // 50.
        if (px::IsBlobType(spec.type) && spec.size == 0) spec.size = kBlobReferenceBytes;
        description.fields.push_back(spec);
    }
    // The primary index may stand anywhere among the definitions; the others go to
    // description.indexes in their own order. Without a primary one, key_fields keeps its initial
    // value.
    bool keyed = false;
    for (int i = 0; i < index_defs_.Count(); ++i) {
        const TIndexDef& index = index_defs_.Items(i);
        if (!index.Options().Contains(ixPrimary)) {
            description.indexes.push_back(SecondaryIndex(field_defs_, index));
            continue;
        }
        if (keyed) throw EDatabaseError("A table can have only one primary index");
        keyed = true;
        // The leading :: names the function above even if the class has a member called
        // KeyFieldCount.
        description.key_fields = ::KeyFieldCount(field_defs_, index);
    }
    description.level = table_level_;
    description.block_size = block_size_;
    description.code_page = code_page_;
    description.sort_order = language_driver_;
    description.password = password_;
    px::CreateOptions options;
    options.replace = true;
    // The checks on the definitions have all passed by now, so one they refuse leaves the table on
    // disk as it was.
    CallEngine([&] { px::CreateTable(directory, name, description, options); });
}

void TTable::EmptyTable() {
    // Read before Close, which ends the active state; the last line needs the old value.
    const bool was_active = Active();
    Close();
    std::string directory, name;
    SplitTablePath(&directory, &name);
    const std::string path = TablePath();
    CallEngine([&] {
        // The structure comes from the table on disk, not from field_defs_ or index_defs_. The
        // temporary Table is destroyed at the end of this statement, before CreateTable replaces
        // the table it was reading.
        const px::TableDescription description =
            px::DescribeTable(*px::Table::Open(path, EngineOptions()));
        px::CreateOptions options;
        options.replace = true;
        px::CreateTable(directory, name, description, options);
    });
    // Skipped when the engine call throws: the table then stays closed, even if it was open
    // before.
    if (was_active) Open();
}

void TTable::RenameTable(const std::string& new_name) {
    CheckInactive();
    std::string directory, name;
    SplitTablePath(&directory, &name);
    std::string new_directory, new_file;
    sys::SplitPath(new_name, &new_directory, &new_file);
    // Checked before the engine is called, so a refused name changes nothing.
    if (!new_directory.empty()) throw EDatabaseError("A table is renamed within its directory");
    const std::string new_base = px::TableBaseName(new_file);
    CallEngine([&] { px::TableFamily().Rename(directory, name, new_base); });
    std::string old_directory, old_file;
    sys::SplitPath(table_name_, &old_directory, &old_file);
    // Reached only after the engine's rename succeeded. The directory comes from table_name_
    // itself, not from TablePath, so a name set without one stays without: "orders.db" renamed to
    // "sales.db" becomes just "sales.db". The new file part is kept as the caller wrote it, not as
    // the base name.
    table_name_ = old_directory.empty() ? new_file : sys::JoinPath(old_directory, new_file);
}
