/*
 * Turns a TableDescription into the headers of a whole table family, without writing a file.
 * ResolveLevel picks or checks the table level; LayoutFamily builds the data file's header field
 * by field, and from it the primary index tree and, through LayoutIndex, a data file and a tree
 * for each secondary index. The order matters, since the derived headers copy version, sort order,
 * key and block size from the table's. The overload with a record count repeats the layout with
 * larger blocks until the rows fit. A description that breaks a rule ends in an EngineError.
 */
#include "paradox/write/table_description.h"

#include <algorithm>

#include "paradox/cipher.h"
#include "paradox/codepage.h"
#include "paradox/collation/sort_order.h"
#include "paradox/errors.h"
#include "paradox/format/db_format.h"
#include "paradox/format/index_format.h"
#include "paradox/table_rules.h"
#include "system/path.h"

namespace diduriza::px {
namespace df = db_format;
namespace ix = index_format;

namespace {

constexpr int kDefaultBlockSize = 2048;
constexpr int kMaxBlockSize = df::kMaxBlockSizeCode * 1024;
// An index block must hold a few entries, or the tree cannot narrow.
constexpr int kMinEntriesPerIndexBlock = 3;

struct LevelRow {
    int level;
    uint8_t version;
};
// The version byte each level is written with.
constexpr LevelRow kWrittenLevels[] = {{35, 0x04}, {40, 0x09}, {50, 0x0B}, {70, 0x0C}};

[[noreturn]] void Refuse(DBIResult code, std::string what) {
    throw EngineError(code, {std::move(what)});
}

// Accepts the short level numbers too: 5 becomes 50. Other values pass through unchanged and are
// left for VersionFor to refuse.
int NormalizeLevel(int level) {
    switch (level) {
        case 3:
            return 35;
        case 4:
            return 40;
        case 5:
            return 50;
        case 7:
            return 70;
        default:
            return level;
    }
}

// Doubles as the check that a level can be written: one without a row in kWrittenLevels throws.
uint8_t VersionFor(int level) {
    for (const LevelRow& r : kWrittenLevels) {
        if (r.level == level) return r.version;
    }
    Refuse(DBIERR_TABLELEVEL, "table level " + std::to_string(level) + " cannot be written");
}

bool NeedsLevel5(FieldType t) {
    switch (t) {
        case FieldType::kLong:
        case FieldType::kTime:
        case FieldType::kTimestamp:
        case FieldType::kLogical:
        case FieldType::kAutoInc:
        case FieldType::kBcd:
        case FieldType::kBytes:
            return true;
        default:
            return false;
    }
}

// The lowest level that holds the fields and indexes, and why.
int NeededLevel(const TableDescription& d, std::string* why) {
    // The level only rises, and why keeps the reason for the last rise, which ResolveLevel puts in
    // its message. A blob field followed by a kTime field goes 35, 40, 50 and names the kTime
    // field; a plain index then changes nothing, while a unique one still lifts it to 70.
    int level = 35;
    for (const FieldSpec& f : d.fields) {
        if (NeedsLevel5(f.type) && level < 50) {
            level = 50;
            *why = "field " + f.name + " needs level 5";
        } else if (IsBlobType(f.type) && level < 40) {
            level = 40;
            *why = "blob field " + f.name + " needs level 4";
        }
    }
    for (const IndexSpec& i : d.indexes) {
        if ((i.descending || i.unique) && level < 70) {
            level = 70;
            *why = "a descending or unique index needs level 7";
        } else if (level < 40) {
            level = 40;
            *why = "secondary indexes are written from level 4";
        }
    }
    return level;
}

uint8_t SizeByte(const FieldSpec& f) {
    // A nonzero width for size 0 marks a type whose width does not depend on the size byte; the
    // size given is then ignored and the width stored. kBcd is the exception: its size byte
    // carries information of its own, so the given one is kept.
    const int fixed = FieldBytes(f.type, 0);
    const int size = fixed != 0 && f.type != FieldType::kBcd ? fixed : f.size;
    // The range is tested before the cast, which would turn 256 into 0.
    if (size < 0 || size > 255 || !IsValidFieldSize(f.type, static_cast<uint8_t>(size))) {
        Refuse(DBIERR_INVALIDPARAM, "field " + f.name + ": size " + std::to_string(f.size) +
                                        " is not valid for its type");
    }
    return static_cast<uint8_t>(size);
}

// Ignores case and gives the zero-based position, or -1 when there is no such field.
int FindField(const TableDescription& d, const std::string& name) {
    for (size_t i = 0; i < d.fields.size(); ++i) {
        if (sys::EqualsIgnoreCase(d.fields[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

// A block size of whole KB that holds at least `records` records of `size`.
uint32_t BlockSizeFor(int wanted, int record_size, int records) {
    // A wanted size that is large enough is kept; otherwise the need is rounded up to whole KB, so
    // that 2100 bytes give (2100 + 1023) / 1024 = 3 KB. With wanted 0 the default is the starting
    // point.
    int block = wanted > 0 ? wanted : kDefaultBlockSize;
    const int need = records * record_size + df::kBlockHeadSize;
    if (need > block) block = (need + 1023) / 1024 * 1024;
    if (block > kMaxBlockSize)
        Refuse(DBIERR_RECTOOBIG,
               "records of " + std::to_string(record_size) + " bytes do not fit a block");
    return static_cast<uint32_t>(block);
}

// Below level 5 a table's blocks are at most 4 KB (block size codes 1-4);
// from level 5 on, up to 32 KB.
constexpr int kMaxBlockSizeBelowLevel5 = 4 * 1024;

int LargestBlockFor(int level) {
    return level < 50 ? kMaxBlockSizeBelowLevel5 : kMaxBlockSize;
}

// Blocks a file of records of `record_size` needs at `block_size`.
uint64_t BlocksFor(uint64_t records, int record_size, uint32_t block_size) {
    // Records do not span blocks, so the division rounds down here and the block count rounds up:
    // at 30 records per block, 1000 records take 34 blocks. If not even one fits, the result is so
    // large that Fits says no.
    const uint64_t per_block =
        (block_size - df::kBlockHeadSize) / static_cast<uint32_t>(record_size);
    return per_block == 0 ? UINT64_MAX : (records + per_block - 1) / per_block;
}

// Whether `records` rows fit the data file and every index file of the
// layout: block numbers are words. The trees over them need far fewer blocks.
bool Fits(const FamilyLayout& layout, uint64_t records) {
    if (BlocksFor(records, layout.db.record_size, layout.db.block_size) > df::kMaxBlocks)
        return false;
    for (const IndexLayout& index : layout.indexes) {
        if (BlocksFor(records, index.x.record_size, index.x.block_size) > df::kMaxBlocks)
            return false;
    }
    return true;
}

void AddField(FileHeader* h, const FieldDesc& f, std::string name) {
    FieldDesc d = f;
    // The offset passed in is ignored: a field starts where the record ended so far. Fields of 4,
    // 2 and 10 bytes get offsets 0, 4 and 6 and a record size of 16, so callers must add them in
    // stored order.
    d.offset = h->record_size;
    h->record_size = static_cast<uint16_t>(h->record_size + d.bytes);
    h->fields.push_back(d);
    h->field_names.push_back(std::move(name));
}

FieldDesc ShortField() {
    return {FieldType::kShort, 2, 2, 0};
}
FieldDesc LongField() {
    return {FieldType::kLong, 4, 4, 0};
}

// A tree (.PX, .Ynn) over the leading key fields of a data file.
FileHeader TreeHeader(const FileHeader& data, FileKind kind, uint8_t file_type, std::string name) {
    // Reads the data header's key fields, block size, level and key, so these must be final before
    // the call.
    FileHeader t;
    t.kind = kind;
    t.file_type = file_type;
    t.version = data.version;
    t.level = data.level;
    t.has_extension = false;
    t.sort_order = data.sort_order;
    // A tree has no extension, so the key itself goes into encryption1, also where the data file
    // keeps it in encryption2.
    t.encryption1 = data.Key();
    for (uint16_t i = 0; i < data.key_fields; ++i) AddField(&t, data.fields[i], {});
    // AddField pushed an empty name for each key field, but a tree stores no field names.
    t.field_names.clear();
    t.record_size = static_cast<uint16_t>(t.record_size + ix::kEntryTailSize);
    // Starts from the data file's block size and grows if three entries need more, so a tree's
    // blocks can be larger than the table's.
    t.block_size =
        BlockSizeFor(static_cast<int>(data.block_size), t.record_size, kMinEntriesPerIndexBlock);
    t.table_name = std::move(name);
    return t;
}

IndexLayout LayoutIndex(const TableDescription& d, const IndexSpec& spec, const FileHeader& db,
                        const std::string& table_name, int* composite_count) {
    // Checks one index and lays out its data file x, then the tree y over it. composite_count is
    // shared by all indexes of the table and rises with each composite one, which numbers them 0,
    // 1, 2 in the order of the description.
    IndexLayout out;
    out.spec = spec;
    if (spec.fields.empty() || spec.fields.size() > static_cast<size_t>(df::kMaxKeyFields)) {
        Refuse(DBIERR_INVALIDPARAM, "index " + spec.name + ": 1 to 16 fields");
    }
    for (const std::string& name : spec.fields) {
        const int f = FindField(d, name);
        if (f < 0) Refuse(DBIERR_INVALIDPARAM, "index " + spec.name + ": no field " + name);
        if (IsBlobType(db.fields[static_cast<size_t>(f)].type)) {
            Refuse(DBIERR_INVALIDPARAM, "index " + spec.name + ": a blob field cannot be indexed");
        }
        if (std::find(out.fields.begin(), out.fields.end(), f) != out.fields.end()) {
            Refuse(DBIERR_INVALIDPARAM, "index " + spec.name + ": field " + name + " twice");
        }
        out.fields.push_back(f);
    }
    // A maintained index stores the table's primary key in its records, so it cannot exist without
    // one.
    const bool keyed = db.key_fields > 0;
    if (spec.maintained && !keyed) {
        Refuse(DBIERR_INVALIDPARAM,
               "index " + spec.name + ": only a keyed table keeps an index maintained");
    }
    // An index on the field City that has no name, or is called city, is a plain single-field one.
    // Under the name ByCity, ignoring case, or with a second field it becomes composite.
    const std::string& first_name = d.fields[static_cast<size_t>(out.fields[0])].name;
    out.composite = out.fields.size() > 1 || spec.case_insensitive ||
                    !(spec.name.empty() || sys::EqualsIgnoreCase(spec.name, first_name));
    if (out.composite && spec.name.empty())
        Refuse(DBIERR_INVALIDINDEXNAME, "an index of this kind needs a name");
    // An unnamed index takes its field's name here, so that the check for duplicates in
    // LayoutFamily has a name to compare.
    if (!out.composite) out.spec.name = first_name;
    // A single-field index is numbered by its field, counted from 1: position 2 gives member 3.
    out.x_member = out.composite ? MemberName{MemberKind::kComposite, (*composite_count)++}
                                 : MemberName{MemberKind::kSecondary, out.fields[0] + 1};
    out.key_layout = spec.maintained;

    FileHeader& x = out.x;
    x.kind = FileKind::kSecondaryData;
    x.file_type = out.composite ? (spec.maintained ? df::kFileTypeCompositeSecondaryInc
                                                   : df::kFileTypeCompositeSecondary)
                                : (spec.maintained ? df::kFileTypeSingleSecondaryInc
                                                   : df::kFileTypeSingleSecondary);
    x.version = db.version;
    x.level = db.level;
    // Holds at each level that gets here, since NeededLevel demands at least 40 as soon as there
    // is an index.
    x.has_extension = true;
    x.sort_order = db.sort_order;
    x.sort_order_name = db.sort_order_name;
    x.code_page = db.code_page;
    // The extension has a slot for the key, so encryption1 below gets the fixed marker instead.
    x.encryption2 = db.Key();
    x.encryption1 = df::kLevel4Encrypted;
    x.index_field_number = static_cast<uint8_t>(out.fields[0] + 1);
    for (int f : out.fields) {
        AddField(&x, db.fields[static_cast<size_t>(f)], db.field_names[static_cast<size_t>(f)]);
        // Table field numbers count from 1, and a descending index sets the flag bit on each of
        // its own fields, not on those added below.
        x.field_numbers.push_back(
            static_cast<uint16_t>((f + 1) | (spec.descending ? ix::kDescendingFieldBit : 0)));
    }
    // Maintained: the indexed fields, then the table's primary key, then a block number. A field
    // that is both indexed and part of the key is stored twice.
    if (out.key_layout) {
        for (uint16_t k = 0; k < db.key_fields; ++k) AddField(&x, db.fields[k], db.field_names[k]);
        AddField(&x, ShortField(), "Blk Num");
    } else {
        // Not maintained: each record refers to its row by number, block and offset instead of by
        // key.
        AddField(&x, LongField(), "Tup No");
        AddField(&x, ShortField(), "Blk Num");
        AddField(&x, ShortField(), "Tup Offset");
    }
    // The fields after the indexed ones are numbered by their place in this file. An index on
    // table field 5 with one key field gets the numbers 5, 2, 3.
    for (size_t i = out.fields.size(); i < x.fields.size(); ++i)
        x.field_numbers.push_back(static_cast<uint16_t>(i + 1));
    // All fields but the last form the key, which the tree is then built over: three fields give
    // two key fields.
    x.key_fields = static_cast<uint16_t>(x.fields.size() - 1);
    // Level 5 files carry the case flag too (descending and unique need level 7).
    x.index_flags =
        static_cast<uint8_t>((spec.case_insensitive ? ix::kIndexFlagCaseInsensitive : 0) |
                             (spec.descending ? ix::kIndexFlagDescending : 0) |
                             (spec.unique ? ix::kIndexFlagUnique : 0));
    // The name is stored in the table's code page; 0 there stands for the default one, as in
    // LayoutFamily.
    if (out.composite)
        x.index_name =
            Utf8ToCodePage(spec.name, db.code_page == 0 ? df::kDefaultCodePage : db.code_page);
    // A data file needs room for just one record per block, unlike a tree.
    x.block_size = BlockSizeFor(static_cast<int>(db.block_size), x.record_size, 1);
    x.table_name = MemberFileName(table_name, out.x_member);
    // Comes last because the tree copies the key fields, record layout and block size set above.
    out.y = TreeHeader(x, FileKind::kSecondaryTree,
                       out.composite ? df::kFileTypeCompositeTree : df::kFileTypeSecondaryTree,
                       MemberFileName(table_name, out.x_member.Tree()));
    return out;
}

}  // namespace

// Level 0 leaves the choice to this function, which does not go below 40 even where 35 would do. A
// level that was asked for is not raised but refused when too low: 4 with a kTime field fails, as
// that needs 50.
int ResolveLevel(const TableDescription& d) {
    std::string why;
    const int needed = NeededLevel(d, &why);
    if (d.level == 0) return std::max(40, needed);
    const int level = NormalizeLevel(d.level);
    // Called for its exception alone; the version is not used here.
    VersionFor(level);
    if (level < needed)
        Refuse(DBIERR_TABLELEVEL, "level " + std::to_string(level) + " is too low: " + why);
    return level;
}

// A records value of 0 skips the check of capacity. Otherwise the plain layout is kept if the rows
// fit, and larger blocks are tried just when the size is free or a minimum.
FamilyLayout LayoutFamily(const TableDescription& d, const std::string& table_name,
                          uint64_t records, BlockSizeRule rule) {
    FamilyLayout out = LayoutFamily(d, table_name);
    if (records == 0 || Fits(out, records)) return out;
    // Without a block size of its own (or with one that may grow), the table
    // takes the smallest that holds its rows.
    const bool may_grow = d.block_size == 0 || rule == BlockSizeRule::kAtLeast;
    // For a size that must be kept there is nothing more to try, and largest serves the error
    // message alone.
    const int largest = may_grow ? LargestBlockFor(out.db.level) : d.block_size;
    if (may_grow) {
        TableDescription sized = d;
        // From 2048 the trials are 3072, 4096 and so on. Each lays out the whole family again,
        // because the index files derive their block sizes from the table's.
        for (int block = static_cast<int>(out.db.block_size) + 1024; block <= largest;
             block += 1024) {
            sized.block_size = block;
            FamilyLayout larger = LayoutFamily(sized, table_name);
            if (Fits(larger, records)) return larger;
        }
    }
    throw EngineError(
        DBIERR_TABLEFULL,
        {std::to_string(records) + " records of " + std::to_string(out.db.record_size) +
         " bytes do not fit 65535 blocks of " + std::to_string(largest / 1024) + " KB" +
         (may_grow && out.db.level < 50 ? " (below level 5 blocks are at most 4 KB)" : "")});
}

// Builds the table header first and completely, then what depends on it. Moving the block size or
// the password part below the index layouts would give those files the wrong block size or key.
FamilyLayout LayoutFamily(const TableDescription& d, const std::string& table_name) {
    FamilyLayout out;
    if (d.fields.empty() || d.fields.size() > static_cast<size_t>(df::kMaxFields)) {
        Refuse(DBIERR_INVALIDPARAM, "a table has 1 to 255 fields");
    }
    if (d.key_fields < 0 || d.key_fields > static_cast<int>(d.fields.size())) {
        Refuse(DBIERR_INVALIDPARAM,
               "key field count " + std::to_string(d.key_fields) + " out of range");
    }
    // 0 passes and leaves the size to BlockSizeFor.
    if (d.block_size < 0 || d.block_size % 1024 != 0 || d.block_size > kMaxBlockSize) {
        Refuse(DBIERR_INVALIDPARAM, "block size " + std::to_string(d.block_size) +
                                        " is not a whole number of KB up to 32");
    }
    const int level = ResolveLevel(d);
    FileHeader& db = out.db;
    db.kind = FileKind::kTable;
    db.version = VersionFor(level);
    db.level = level;
    // Level 35 has no extension, so below the code page, the sort order name and the field numbers
    // are left out for it and the key goes to another slot.
    db.has_extension = level >= 40;
    db.file_type = d.key_fields > 0 ? df::kFileTypeKeyed : df::kFileTypeUnkeyed;
    db.key_fields = static_cast<uint16_t>(d.key_fields);
    db.auto_increment = d.auto_increment;
    // 0 stores no code page; text is then in the engine's default one.
    out.code_page = d.code_page == 0 ? df::kDefaultCodePage : d.code_page;
    // The header keeps the 0 of a table without a stated code page, while out.code_page holds the
    // one its text is really converted with.
    db.code_page = static_cast<uint16_t>(db.has_extension ? d.code_page : 0);
    Utf8ToCodePage("", out.code_page);  // an unknown code page fails here, not mid-write

    const collation::SortOrder& order =
        collation::FindSortOrder(d.sort_order, 0, static_cast<uint16_t>(d.code_page));
    if (d.sort_order_id >= 0 && d.sort_order_id <= 0xFF) {
        // A copy keeps its source's driver, known here or not.
        db.sort_order = static_cast<uint8_t>(d.sort_order_id);
        if (db.has_extension) db.sort_order_name = d.sort_order;
    } else {
        // The lookup can hand back an order other than the one asked for; one that is not exact or
        // bears another name is refused, so that rows are not sorted by an order the header does
        // not name.
        if (!order.exact || !sys::EqualsIgnoreCase(order.name, d.sort_order)) {
            Refuse(DBIERR_LDNOTFOUND, "sort order " + d.sort_order + " is not known");
        }
        db.sort_order = order.id;
        if (db.has_extension) db.sort_order_name = std::string(order.name);
    }

    for (size_t i = 0; i < d.fields.size(); ++i) {
        const FieldSpec& f = d.fields[i];
        // The header takes the name in the table's code page; the UTF-8 form is kept beside it in
        // field_names_utf8, in the same order.
        const std::string stored_name = Utf8ToCodePage(f.name, out.code_page);
        const uint8_t size = SizeByte(f);
        AddField(&db, {f.type, size, FieldBytes(f.type, size), 0}, stored_name);
        out.field_names_utf8.push_back(f.name);
        out.has_blobs = out.has_blobs || IsBlobType(f.type);
        if (db.has_extension) db.field_numbers.push_back(static_cast<uint16_t>(i + 1));
    }
    // The reader calls a header that breaks these rules damaged.
    if (const std::string why = TableHeaderProblem(db); !why.empty())
        Refuse(DBIERR_INVALIDPARAM, why);
    // Has to follow the loop, since record_size is the sum of the field widths.
    db.block_size = BlockSizeFor(d.block_size, db.record_size, 1);
    // A stated block size is not enlarged silently: a record of 2100 bytes with blocks of 2048
    // makes BlockSizeFor return more, and the difference is refused.
    if (d.block_size != 0 && db.block_size != static_cast<uint32_t>(d.block_size)) {
        Refuse(DBIERR_RECTOOBIG, "a record of " + std::to_string(db.record_size) +
                                     " bytes does not fit blocks of " +
                                     std::to_string(d.block_size));
    }
    db.table_name = MainFileName(table_name);
    if (!d.password.empty() || d.password_checksum != 0) {
        // A password takes precedence; a checksum alone also works, for a caller that has the key
        // but not the password's text.
        out.key = d.password.empty() ? d.password_checksum : PasswordChecksum(d.password);
        // With the extension the key goes to encryption2 and encryption1 holds a fixed marker;
        // without it encryption1 is the key. The index headers read it back through Key().
        if (db.has_extension) {
            db.encryption1 = df::kLevel4Encrypted;
            db.encryption2 = out.key;
        } else {
            db.encryption1 = out.key;
        }
    }
    if (d.key_fields > 0) {
        out.px =
            TreeHeader(db, FileKind::kPrimaryIndex, df::kFileTypePrimaryIndex,
                       MemberFileName(table_name, {MemberKind::kPrimaryIndex}));
    }
    int composite_count = 0;
    for (const IndexSpec& spec : d.indexes) {
        IndexLayout index = LayoutIndex(d, spec, db, table_name, &composite_count);
        // Two single-field indexes on one field share a member name and so would share files.
        // Composite ones get different numbers, so among them the name decides, ignoring case.
        for (const IndexLayout& other : out.indexes) {
            if (other.x_member == index.x_member ||
                sys::EqualsIgnoreCase(other.spec.name, index.spec.name)) {
                Refuse(DBIERR_INDEXEXISTS, "index " + index.spec.name + " twice");
            }
        }
        out.indexes.push_back(std::move(index));
    }
    return out;
}

}  // namespace diduriza::px
