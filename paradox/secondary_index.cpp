#include "paradox/secondary_index.h"

#include <algorithm>
#include <cstring>
#include <ranges>

#include "paradox/block_reader.h"
#include "paradox/bytes.h"
#include "paradox/format/db_format.h"
#include "paradox/format/index_format.h"
#include "paradox/index_tree.h"
#include "paradox/key_compare.h"
#include "paradox/status_error.h"
#include "system/env.h"
#include "system/path.h"

namespace diduriza::px {
namespace ix = index_format;
namespace df = db_format;

namespace {

// Bytes of the table's primary key.
size_t PrimaryKeySize(const FileHeader& table) {
    size_t size = 0;
    for (size_t i = 0; i < table.key_fields && i < table.fields.size(); ++i)
        size += static_cast<size_t>(table.fields[i].bytes);
    return size;
}

// The order of an index's X entries: its fields' (and, after them, the
// primary key's) under the table's sort order.
KeyComparer XEntryOrder(const FileHeader& x, const IndexInfo& index, const FileHeader& table) {
    return KeyComparer(DataKeyFields(x), index.descending_fields, &SortOrderOf(table),
                       index.case_insensitive);
}

// A maintained index (only possible on a keyed table) finds its records by
// primary key and block hint; the others by Tup No, Blk Num and Tup Offset.
bool UsesKeyLayout(const FileHeader& x) {
    return x.file_type == df::kFileTypeSingleSecondaryInc ||
           x.file_type == df::kFileTypeCompositeSecondaryInc;
}

// Secondary fields of an X record: its key fields less the table's key
// (key layout) or less Tup No and Blk Num.
int SecondaryFieldCount(const FileHeader& x, const FileHeader& table) {
    const int tail = UsesKeyLayout(x) ? table.key_fields : ix::kUnkeyedTailFields - 1;
    return static_cast<int>(x.key_fields) - tail;
}

// The table field an X field copies: by name (the X header keeps the names),
// else by the number the X header stores.
int TableFieldFor(const FileHeader& x, size_t i, const FileHeader& table, uint16_t number) {
    if (i < x.field_names.size()) {
        for (size_t f = 0; f < table.field_names.size(); ++f) {
            if (sys::EqualsIgnoreCase(table.field_names[f], x.field_names[i]))
                return static_cast<int>(f);
        }
    }
    return (number & ~ix::kDescendingFieldBit) - 1;
}

// The index name of a composite X file whose header does not parse: the last
// string of the used header, if the used size is still readable.
std::string SalvageCompositeName(const std::string& head) {
    if (head.size() < df::kFixedPartEnd) return {};
    const size_t used = GetU16LE(head, df::kRealHeaderSize);
    if (used < 2 || used > head.size() || head[used - 1] != '\0') return {};
    const size_t start = head.rfind('\0', used - 2);
    if (start == std::string::npos) return {};
    return head.substr(start + 1, used - 2 - start);
}

void DefineFromHeader(const FileHeader& x, const FileHeader& table, IndexInfo* info) {
    const int m = SecondaryFieldCount(x, table);
    if (m < 1) return;
    for (int i = 0; i < m; ++i) {
        uint16_t number = x.index_field_number;
        if (static_cast<size_t>(i) < x.field_numbers.size())
            number = x.field_numbers[static_cast<size_t>(i)];
        const int field = TableFieldFor(x, static_cast<size_t>(i), table, number);
        if (field < 0 || field >= static_cast<int>(table.fields.size())) return;
        info->fields.push_back(field);
        info->field_names.push_back(table.field_names[static_cast<size_t>(field)]);
        info->descending_fields.push_back((number & ix::kDescendingFieldBit) != 0);
    }
    info->case_insensitive = (x.index_flags & ix::kIndexFlagCaseInsensitive) != 0;
    info->unique = (x.index_flags & ix::kIndexFlagUnique) != 0;
    info->descending = (x.index_flags & ix::kIndexFlagDescending) != 0 ||
                       std::find(info->descending_fields.begin(), info->descending_fields.end(),
                                 true) != info->descending_fields.end();
    info->maintained = x.file_type == df::kFileTypeSingleSecondaryInc ||
                       x.file_type == df::kFileTypeCompositeSecondaryInc;
    const bool composite = x.file_type == df::kFileTypeCompositeSecondary ||
                           x.file_type == df::kFileTypeCompositeSecondaryInc;
    info->name = composite                   ? x.index_name
                 : info->field_names.empty() ? std::string()
                                             : info->field_names[0];
}

// x_found false: a tree whose data file is gone, listed by its number alone.
IndexInfo Describe(sys::Env* env, const std::string& x_path, const std::string& y_path,
                   MemberName x_member, const FileHeader& table, bool x_found) {
    const bool composite = x_member.kind == MemberKind::kComposite;
    IndexInfo info;
    info.x_file = x_path;
    info.y_file = y_path;
    try {
        if (x_found) {
            auto x = FamilyFile::Open(env, x_path, FileKind::kSecondaryData, DBIERR_NOSUCHINDEX);
            DefineFromHeader(x->header(), table, &info);
        }
    } catch (const EngineError& e) {
        // A damaged definition is listed all the same (choosing it reports
        // the damage); a failing file layer is not damage.
        if (e.code() != DBIERR_HEADERCORRUPT) throw;
    }
    if (info.name.empty()) {
        if (composite && x_found) {
            std::string head;
            const sys::Status read = sys::ReadFileToString(env, x_path, &head);
            if (!read.ok()) ThrowForStatus(read, DBIERR_READERR, x_path);
            info.name = SalvageCompositeName(head);
        } else if (!composite) {
            // The field number in the name is hex: TypSammlung.X0C indexes field 12.
            const int number = x_member.number;
            if (number >= 1 && number <= static_cast<int>(table.field_names.size())) {
                info.name = table.field_names[static_cast<size_t>(number - 1)];
            }
        }
    }
    if (info.name.empty()) info.name = MemberExtension(x_member);
    return info;
}

}  // namespace

std::vector<IndexInfo> FindSecondaryIndexes(sys::Env* env, const TableLocation& at,
                                            const FileHeader& table) {
    std::vector<sys::DirEntry> entries;
    const sys::Status listed = env->List(at.Directory(), &entries);
    if (!listed.ok()) ThrowForStatus(listed, DBIERR_READERR, at.directory, DBIERR_DIRNOACCESS);
    struct Found {
        std::string extension;  // of the data file as the engine spells it, the order of the list
        std::string name;       // on disk: the data file's, or an orphan tree's
        MemberName member;      // the data file's
        bool data = true;       // false: a tree without its data file
        bool operator<(const Found& o) const {
            return extension != o.extension ? extension < o.extension : name < o.name;
        }
    };
    std::vector<Found> found, trees;
    for (const sys::DirEntry& e : entries) {
        if (e.is_directory) continue;
        const std::optional<MemberName> member = ParseMemberFileName(e.name, at.base);
        if (!member || !member->is_index() || member->kind == MemberKind::kPrimaryIndex) continue;
        const MemberName data = member->Data();
        (member->is_secondary_data() ? found : trees)
            .push_back({MemberExtension(data), e.name, data, member->is_secondary_data()});
    }
    // A tree left without its data file is still listed: the index is
    // damaged, not gone, and choosing or checking it says so.
    for (const Found& tree : trees) {
        const bool paired = std::any_of(found.begin(), found.end(), [&](const Found& x) {
            return x.data && x.member == tree.member;
        });
        if (!paired) found.push_back(tree);
    }
    std::sort(found.begin(), found.end());
    std::vector<IndexInfo> out;
    for (const Found& x : found) {
        const std::string spelled_base = x.name.substr(0, at.base.size());
        if (!x.data) {
            out.push_back(Describe(env, at.File(MemberFileName(spelled_base, x.member)),
                                   at.File(x.name), x.member, table, /*x_found=*/false));
            continue;
        }
        const std::string x_path = at.File(x.name);
        // Beside the X file as spelled there; the look-up finds any case.
        std::string y_path = at.File(MemberFileName(spelled_base, x.member.Tree()));
        std::string actual;
        const sys::Status y_lookup = env->Resolve(y_path, &actual);
        if (y_lookup.ok()) {
            y_path = actual;
        } else if (y_lookup.code() != sys::StatusCode::kNotFound) {
            ThrowForStatus(y_lookup, DBIERR_READERR, y_path);
        }
        out.push_back(Describe(env, x_path, y_path, x.member, table, /*x_found=*/true));
    }
    return out;
}

namespace {

bool SameField(const FieldDesc& a, const FieldDesc& b) {
    return a.type == b.type && a.size == b.size;
}

// X record layout against the table; false (with a finding) when it does not fit.
bool CheckXLayout(const IndexInfo& index, const FileHeader& x, const FileHeader& table,
                  const std::string& path, Findings* findings) {
    const int m = SecondaryFieldCount(x, table);
    const bool keyed = UsesKeyLayout(x);
    const size_t tail = keyed ? table.key_fields + ix::kKeyedTailFields : ix::kUnkeyedTailFields;
    bool ok =
        m >= 1 && static_cast<size_t>(m) == index.fields.size() && x.fields.size() == m + tail;
    for (int i = 0; ok && i < m; ++i)
        ok = SameField(x.fields[static_cast<size_t>(i)],
                       table.fields[static_cast<size_t>(index.fields[static_cast<size_t>(i)])]);
    for (size_t i = 0; ok && keyed && i < table.key_fields; ++i)
        ok = SameField(x.fields[m + i], table.fields[i]);
    if (ok) {
        for (size_t i = static_cast<size_t>(m) + (keyed ? table.key_fields : 0);
             i < x.fields.size(); ++i) {
            const FieldType t = x.fields[i].type;
            const bool tup_no = !keyed && i == static_cast<size_t>(m);
            ok = ok && (tup_no ? (t == FieldType::kLong) : (t == FieldType::kShort));
        }
    }
    if (!ok)
        findings->Add(DBIERR_INDEXCORRUPT, path, "index fields do not match the table's fields");
    return ok;
}

}  // namespace

bool OpenSecondaryFiles(sys::Env* env, const IndexInfo& index, const FamilyFile& db,
                        std::optional<uint8_t> primary_stamp, Findings* findings,
                        uint64_t* entries_checked, OpenedSecondaryIndex* out) {
    std::unique_ptr<FamilyFile>& x = out->x;
    std::unique_ptr<FamilyFile>& y = out->y;
    try {
        // A listed index whose data file is missing is a damaged one.
        x = FamilyFile::Open(env, index.x_file, FileKind::kSecondaryData, DBIERR_INDEXCORRUPT);
        y = FamilyFile::Open(env, index.y_file, FileKind::kSecondaryTree, DBIERR_INDEXCORRUPT);
    } catch (const EngineError& e) {
        std::string what = e.context().size() > 1 ? e.context()[1] : ErrorText(e.code());
        findings->Add(e.code(), x ? index.y_file : index.x_file, std::move(what));
        return false;
    }
    x->SetKey(x->header().Key());
    y->SetKey(y->header().Key());
    const FileHeader& table = db.header();
    const FileHeader& xh = x->header();
    if (!CheckXLayout(index, xh, table, x->path(), findings)) return false;
    if (primary_stamp && xh.primary_stamp_copy != *primary_stamp) {
        findings->Add(DBIERR_INDEXOUTOFDATE, x->path(),
                      "stamp " + std::to_string(xh.primary_stamp_copy) +
                          " differs from the primary index's " + std::to_string(*primary_stamp));
        return false;
    }
    out->key_layout = UsesKeyLayout(xh);
    if (xh.num_records != table.num_records) {
        // A non-maintained index is not updated as the table changes; a
        // maintained one that lost step is damaged.
        findings->Add(out->key_layout ? DBIERR_INDEXCORRUPT : DBIERR_INDEXOUTOFDATE, x->path(),
                      "holds " + std::to_string(xh.num_records) + " entries for " +
                          std::to_string(table.num_records) + " records");
        return false;
    }

    out->x_chain = WalkIndexChain(*x, findings);

    const KeyComparer x_order = XEntryOrder(xh, index, table);
    const TreeStats stats = CheckIndexTree(*y, *x, out->x_chain, x_order, findings);
    if (entries_checked != nullptr) *entries_checked += stats.entries + out->x_chain.total_records();
    return true;
}

bool RebuildableFromTable(sys::Env* env, const IndexInfo& index, const FamilyFile& db) {
    if (index.primary || index.maintained || index.fields.empty()) return false;
    try {
        const std::unique_ptr<FamilyFile> x =
            FamilyFile::Open(env, index.x_file, FileKind::kSecondaryData, DBIERR_INDEXCORRUPT);
        if (UsesKeyLayout(x->header())) return false;
        Findings layout;
        return CheckXLayout(index, x->header(), db.header(), x->path(), &layout);
    } catch (const EngineError&) {
        return false;
    }
}

XEntryTarget ParseXEntry(const OpenedSecondaryIndex& files, const FileHeader& table, size_t fields,
                         std::string_view entry) {
    const FileHeader& xh = files.x->header();
    const size_t xrs = xh.record_size;
    XEntryTarget t;
    if (files.key_layout) {
        const FieldDesc& first_pk = xh.fields[fields];
        t.primary_key = entry.substr(static_cast<size_t>(first_pk.offset), PrimaryKeySize(table));
        t.block = DecodeDataWord(entry.substr(xrs - 2));
    } else {
        const FieldDesc& blk = xh.fields[fields + 1];
        t.block = DecodeDataWord(entry.substr(static_cast<size_t>(blk.offset)));
        // Tup Offset: the record's byte offset in its block's data.
        t.offset = DecodeDataWord(entry.substr(xrs - 2));
    }
    return t;
}

int DifferingField(const IndexInfo& index, const FileHeader& table, const FileHeader& x,
                   const collation::SortOrder& sort, std::string_view row,
                   std::string_view entry) {
    for (size_t i = 0; i < index.fields.size(); ++i) {
        const FieldDesc& tf = table.fields[static_cast<size_t>(index.fields[i])];
        const FieldDesc& xf = x.fields[i];
        const std::string_view a =
            row.substr(static_cast<size_t>(tf.offset), static_cast<size_t>(tf.bytes));
        const std::string_view c =
            entry.substr(static_cast<size_t>(xf.offset), static_cast<size_t>(xf.bytes));
        if (a == c) continue;
        if (tf.type == FieldType::kAlpha &&
            (sort.exact ? collation::Compare(sort, a, c, index.case_insensitive) == 0
                        : sys::EqualsIgnoreCase(a.substr(0, a.find('\0')),
                                                c.substr(0, c.find('\0')))))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

SecondaryOrder::SecondaryOrder(std::unique_ptr<FamilyFile> x, Chain x_chain, const FamilyFile& db,
                               const Chain& chain, bool keyed, size_t fields)
    : SecondaryOrder(*x, std::move(x_chain), db, chain, keyed, fields) {
    owned_ = std::move(x);
}

SecondaryOrder::SecondaryOrder(const FamilyFile& x, Chain x_chain, const FamilyFile& db,
                               const Chain& chain, bool keyed, size_t fields)
    : x_(&x),
      x_chain_(std::move(x_chain)),
      db_(&db),
      chain_(&chain),
      keyed_(keyed),
      key_offset_(static_cast<size_t>(x_->header().fields[keyed ? fields : fields + 1].offset)),
      key_bytes_(PrimaryKeySize(db.header())),
      position_(static_cast<size_t>(db.header().file_blocks) + 1, -1),
      primary_(DataKeyFields(db.header()), {}, &SortOrderOf(db.header()), false) {
    for (size_t k = 0; k < chain.blocks().size(); ++k) {
        if (chain.blocks()[k].number < position_.size())
            position_[chain.blocks()[k].number] = static_cast<int32_t>(k);
    }
}

RecordAddress SecondaryOrder::StoredAddress(std::string_view entry) const {
    return AddressOf(entry.substr(key_offset_, 2), entry.substr(entry.size() - 2));
}

RecordAddress SecondaryOrder::AddressOf(std::string_view blk_num, std::string_view tup_offset) const {
    const uint32_t block = DecodeDataWord(blk_num);
    // Tup Offset: the record's byte offset in its block's data.
    const uint32_t offset = DecodeDataWord(tup_offset);
    const uint32_t rs = db_->header().record_size;
    // An offset between records names none: a slot past every block's end.
    return {block, offset % rs == 0 ? offset / rs : UINT16_MAX + 1u};
}

void SecondaryOrder::CopyLocator(std::string_view entry, char* out) const {
    const size_t head = locator_size() - 2;
    std::memcpy(out, entry.data() + key_offset_, head);
    std::memcpy(out + head, entry.data() + entry.size() - 2, 2);
}

std::string_view SecondaryOrder::Record(RecordAddress at, BlockReader* db) const {
    const size_t rs = db_->header().record_size;
    return db->Get(at.block).substr(df::kBlockHeadSize + at.slot * rs, rs);
}

namespace {

// A key of up to 8 bytes ordered as bytes, as the number its bytes spell.
uint64_t KeyNumber(const char* key, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(key[i]);
    return v;
}

// A search for the first of n records not below a key, where the keys are
// numbers (byte-ordered keys of up to 8 bytes): the first look is at the
// ends, the next where the key would lie were the keys spread evenly, then
// beside it (dense keys, as numbering keys are, are found so in two looks),
// and only then by halves. The record sought lies in [lo, hi]; probe is the
// next one to look at.
struct GuidedSearch {
    uint32_t lo, hi, probe;
    int guided;

    // From the key and the first and last of n >= 1 records' keys.
    void Start(uint64_t k, uint64_t first, uint64_t last, uint32_t n) {
        guided = 2;
        if (k <= first) {
            lo = hi = 0;
        } else if (k > last) {
            lo = hi = n;
        } else {
            // Below the key at 0, not below it at n - 1.
            lo = 1;
            hi = n - 1;
            __extension__ typedef unsigned __int128 Wide;
            const auto at =
                static_cast<uint32_t>(static_cast<Wide>(k - first) * (n - 1) / (last - first));
            if (lo < hi) probe = std::clamp(at, lo, hi - 1);
        }
    }
    // After a look at probe: whether its key is below the key.
    void Step(bool up) {
        if (up) {
            lo = probe + 1;
        } else {
            hi = probe;
        }
        if (guided > 0 && lo < hi) {
            probe = up ? lo : hi - 1;  // beside the guess first
            --guided;
        } else {
            guided = 0;
            probe = lo + (hi - lo) / 2;
        }
    }
    bool open() const { return lo < hi; }
};

// The first of n records (rs bytes apart, in key order) whose key is not
// below key, a number.
uint32_t LowerBoundByNumber(const char* records, size_t rs, uint32_t n, std::string_view key) {
    const size_t kb = key.size();
    const auto at = [&](uint32_t s) { return KeyNumber(records + s * rs, kb); };
    if (n == 0) return 0;
    const uint64_t k = KeyNumber(key.data(), kb);
    GuidedSearch search;
    search.Start(k, at(0), at(n - 1), n);
    while (search.open()) search.Step(at(search.probe) < k);
    return search.lo;
}

}  // namespace

bool SecondaryOrder::FindInBlock(std::string_view key, uint32_t block, BlockReader* db,
                                 RecordAddress* at) const {
    const uint16_t n = RecordsIn(block);
    const size_t rs = db_->header().record_size;
    const std::string_view records = db->Get(block).substr(df::kBlockHeadSize);
    const auto key_of = [&](uint32_t s) { return records.substr(s * rs, key.size()); };
    if (primary_.exact()) {
        // A block's records are in key order.
        uint32_t lo = 0, hi = n;  // the first record not below key
        if (!primary_.collated() && key.size() <= 8) {
            lo = LowerBoundByNumber(records.data(), rs, n, key);
            hi = lo;
        }
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (primary_.Compare(key_of(mid), key) < 0) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo < n && key_of(lo) == key) {
            *at = {block, lo};
            return true;
        }
    }
    // Out of order (damage) or under a stand-in order: look at each.
    for (uint32_t s = 0; s < n; ++s) {
        if (key_of(s) == key) {
            *at = {block, s};
            return true;
        }
    }
    return false;
}

bool SecondaryOrder::Resolve(std::string_view entry, BlockReader* db, RecordAddress* at) const {
    return Find(entry.substr(key_offset_, locator_size() - 2), entry.substr(entry.size() - 2), db,
                at);
}

bool SecondaryOrder::ResolveLocator(std::string_view locator, BlockReader* db,
                                    RecordAddress* at) const {
    const size_t head = locator_size() - 2;
    return Find(locator.substr(0, head), locator.substr(head), db, at);
}

bool SecondaryOrder::Find(std::string_view head, std::string_view tail, BlockReader* db,
                          RecordAddress* at) const {
    if (!keyed_) {
        *at = AddressOf(head, tail);
        return InChain(at->block) && at->slot < RecordsIn(at->block);
    }
    // By the block hint first, else a search of the chain on each block's first key.
    const std::string_view key = head;
    const uint32_t hint = DecodeDataWord(tail);
    if (InChain(hint) && FindInBlock(key, hint, db, at)) return true;
    const std::vector<ChainBlock>& blocks = chain_->blocks();
    size_t lo = 0, hi = blocks.size();
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        const ChainBlock& b = blocks[mid];
        if (b.records == 0 || primary_.Compare(db->Get(b.number).substr(df::kBlockHeadSize,
                                                                       key.size()),
                                              key) <= 0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo < blocks.size() && FindInBlock(key, blocks[lo].number, db, at);
}

bool SecondaryOrder::Fits(size_t budget) const {
    return uint64_t{db_->PhysicalBlocks()} * db_->header().block_size <= budget;
}

uint32_t SecondaryOrder::HintBlock(std::string_view locator) const {
    return DecodeDataWord(keyed_ ? locator.substr(locator.size() - 2) : locator);
}

void SecondaryOrder::Preload(BlockReader* db, size_t budget) const {
    const uint32_t physical = db_->PhysicalBlocks();
    if (!Fits(budget)) return;
    // The chain's blocks only: a walk reads no other.
    for (uint32_t n = 1; n <= physical; ++n) {
        if (InChain(n) && !db->Holds(n)) n += ReadChainRun(db, n, 64) - 1;
    }
}

uint32_t SecondaryOrder::ReadChainRun(BlockReader* db, uint32_t n, uint32_t most) const {
    const uint32_t physical = db_->PhysicalBlocks();
    uint32_t run = 1;
    while (run < most && n + run <= physical && InChain(n + run) && !db->Holds(n + run)) ++run;
    db->Get(n, run);
    return run;
}

void SecondaryOrder::ResolveBlock(std::string_view entries, uint32_t count, BlockReader* db,
                                  std::vector<RecordAddress>* out) const {
    const size_t xrs = entry_size();
    const auto entry_at = [&](uint32_t j) { return entries.substr(j * xrs, xrs); };
    out->assign(count, RecordAddress{0, 0});
    // A search under way in the entry's block: keys that are numbers first
    // look at the block's ends (GuidedSearch), others go by halves.
    struct Search {
        uint32_t entry;
        const char* records;
        bool at_ends;  // the ends not yet looked at
        GuidedSearch g;
    };
    std::vector<Search> searches;
    std::vector<uint32_t> alone;  // entries found one by one
    const size_t rs = db_->header().record_size;
    const size_t kb = key_bytes_;
    const bool bytes = !primary_.collated();
    const bool numbers = bytes && kb <= 8;
    if (keyed_ && primary_.exact()) {
        searches.reserve(count);
        for (uint32_t j = 0; j < count; ++j) {
            const std::string_view entry = entry_at(j);
            const uint32_t hint = DecodeDataWord(entry.substr(entry.size() - 2));
            if (!InChain(hint)) {
                alone.push_back(j);
                continue;
            }
            // Neighbouring blocks not yet held come in the same read: an
            // index order visits every block of the table sooner or later.
            uint32_t run = 1;
            while (run < 16 && hint + run < position_.size() && !db->Holds(hint + run)) ++run;
            const char* head = db->Get(hint, db->Holds(hint) ? 1 : run).data();
            const char* records = head + df::kBlockHeadSize;
            const uint32_t n = RecordsIn(hint);
            Search search{j, records, numbers && n >= 3, {0, n, n / 2, 0}};
            __builtin_prefetch(head);  // the head, which the reader checks, and the first key
            __builtin_prefetch(records + (search.at_ends ? n - 1 : search.g.probe) * rs);
            searches.push_back(search);
        }
        // Blocks held all at once, else each entry's search on its own.
        for (const Search& s : searches) {
            if (db->Holds(DecodeDataWord(entry_at(s.entry).substr(xrs - 2)))) continue;
            for (const Search& t : searches) alone.push_back(t.entry);
            searches.clear();
            break;
        }
    } else {
        for (uint32_t j = 0; j < count; ++j) alone.push_back(j);
    }
    const auto below = [&](const char* record, std::string_view key) {
        if (!bytes) return primary_.Compare(std::string_view(record, kb), key) < 0;
        for (size_t i = 0; i < kb; ++i) {
            if (record[i] != key[i])
                return static_cast<uint8_t>(record[i]) < static_cast<uint8_t>(key[i]);
        }
        return false;
    };
    const auto number = [&](const char* key) { return KeyNumber(key, kb); };
    for (bool open = true; open;) {
        open = false;
        for (Search& s : searches) {
            if (!s.g.open()) continue;
            const std::string_view key = PrimaryKey(entry_at(s.entry));
            if (s.at_ends) {
                const uint32_t n = s.g.hi;
                s.g.Start(number(key.data()), number(s.records), number(s.records + (n - 1) * rs),
                          n);
                s.at_ends = false;
            } else {
                s.g.Step(below(s.records + s.g.probe * rs, key));
            }
            if (s.g.open()) {
                __builtin_prefetch(s.records + s.g.probe * rs);
                open = true;
            }
        }
    }
    for (const Search& s : searches) {
        const std::string_view entry = entry_at(s.entry);
        const uint32_t hint = DecodeDataWord(entry.substr(xrs - 2));
        const uint32_t lo = s.g.lo;
        if (lo < RecordsIn(hint) &&
            std::memcmp(s.records + lo * rs, entry.data() + key_offset_, kb) == 0) {
            (*out)[s.entry] = {hint, lo};
            __builtin_prefetch(s.records + lo * rs);
            __builtin_prefetch(s.records + lo * rs + rs - 1);
        } else {
            alone.push_back(s.entry);  // out of order, or not in the hint's block
        }
    }
    for (const uint32_t j : alone) {
        RecordAddress at;
        if (Resolve(entry_at(j), db, &at)) (*out)[j] = at;
    }
}

namespace {

// Writes an address (8 bytes) as the identity of an unkeyed index's record.
void PutAddress(RecordAddress at, char* out) {
    std::memcpy(out, &at.block, 4);
    std::memcpy(out + 4, &at.slot, 4);
}

}  // namespace

void RecordSums::Include(const FileHeader& table, const IndexInfo& index, bool keyed) {
    if (Find(index, keyed) != nullptr) return;
    Item item{index.fields, keyed, {}, 0, {}};
    for (const int field : index.fields) {
        const FieldDesc& f = table.fields[static_cast<size_t>(field)];
        item.pieces.push_back({static_cast<uint32_t>(f.offset), static_cast<uint32_t>(f.bytes)});
        item.size += static_cast<size_t>(f.bytes);
    }
    if (keyed) {
        const size_t key = PrimaryKeySize(table);
        item.pieces.push_back({0, static_cast<uint32_t>(key)});
        item.size += key;
    } else {
        item.size += 8;
    }
    scratch_.resize(std::max(scratch_.size(), item.size));
    items_.push_back(std::move(item));
}

void RecordSums::Add(const char* row, RecordAddress at) {
    for (Item& item : items_) {
        char* to = scratch_.data();
        for (const Piece& p : item.pieces) {
            CopyShortBytes(to, row + p.offset, p.bytes);
            to += p.bytes;
        }
        if (!item.keyed) PutAddress(at, to);
        item.sum.Add(scratch_.data(), item.size);
    }
}

void RecordSums::AddChain(const FamilyFile& db, const Chain& chain) {
    const size_t rs = db.header().record_size;
    BlockReader blocks(&db, size_t{1} << 20);
    for (const ChainBlock& b : chain.blocks()) {
        const char* records = blocks.Get(b.number, 64).data() + df::kBlockHeadSize;
        for (uint32_t s = 0; s < b.records; ++s) Add(records + s * rs, {b.number, s});
    }
}

const MultisetSum* RecordSums::Find(const IndexInfo& index, bool keyed) const {
    for (const Item& item : items_) {
        if (item.keyed == keyed && item.fields == index.fields) return &item.sum;
    }
    return nullptr;
}

namespace {

// The entries' side summed as RecordSums sums the records, their key order
// checked on the way; then the two sums compared.
bool MatchRecords(const SecondaryOrder& order, const IndexInfo& index, const FamilyFile& db,
                  const Chain& chain, const KeyComparer& x_order, const RecordSums* sums) {
    const FileHeader& table = db.header();
    const FileHeader& xh = order.entries().header();
    const size_t m = index.fields.size();
    const size_t xrs = xh.record_size;
    const auto key_bytes = static_cast<size_t>(x_order.key_bytes());
    size_t copied = 0;  // the indexed fields at the head of an entry
    for (size_t i = 0; i < m; ++i) copied += static_cast<size_t>(xh.fields[i].bytes);
    const size_t item_size = copied + (order.keyed() ? PrimaryKeySize(table) : 8);
    // A keyed entry whose primary key follows its fields holds its item at
    // its head: summed where it lies.
    const bool in_place = order.keyed() && order.key_offset() == copied && item_size <= xrs;
    std::string item(item_size, '\0');
    MultisetSum from_index;
    BlockReader x_blocks(&order.entries(), size_t{1} << 20);
    std::string carried;  // the last key of the block before
    for (const ChainBlock& b : order.entry_chain().blocks()) {
        const std::string_view block = x_blocks.Get(b.number, 64);
        std::string_view previous = carried;
        for (uint32_t s = 0; s < b.records; ++s) {
            const std::string_view entry = block.substr(df::kBlockHeadSize + s * xrs, xrs);
            const std::string_view key = entry.substr(0, key_bytes);
            if (!previous.empty() && x_order.exact() && x_order.Compare(previous, key) > 0)
                return false;
            previous = key;
            if (in_place) {
                from_index.Add(entry.data(), item_size);
                continue;
            }
            std::memcpy(item.data(), entry.data(), copied);
            if (order.keyed()) {
                const std::string_view pk = order.PrimaryKey(entry);
                std::memcpy(item.data() + copied, pk.data(), pk.size());
            } else {
                const RecordAddress at = order.StoredAddress(entry);
                if (!order.InChain(at.block) || at.slot >= order.RecordsIn(at.block)) return false;
                PutAddress(at, item.data() + copied);
            }
            from_index.Add(item.data(), item_size);
        }
        if (b.records > 0) carried.assign(previous);
    }
    const MultisetSum* from_table = sums != nullptr ? sums->Find(index, order.keyed()) : nullptr;
    RecordSums own;
    if (from_table == nullptr) {
        own.Include(table, index, order.keyed());
        own.AddChain(db, chain);
        from_table = own.Find(index, order.keyed());
    }
    return from_index == *from_table;
}

// The entry-by-entry check: each entry's record found and compared, so that
// every finding names its entry.
void DiagnoseEntries(const SecondaryOrder& order, const IndexInfo& index, const FamilyFile& db,
                     const Chain& chain, const KeyComparer& x_order, Findings* findings) {
    const FileHeader& table = db.header();
    const FamilyFile& x = order.entries();
    const FileHeader& xh = x.header();
    const collation::SortOrder& sort = SortOrderOf(table);
    BlockReader x_blocks(&x, size_t{1} << 20);
    BlockReader db_blocks(&db, size_t{8} << 20);
    const size_t xrs = xh.record_size;
    std::string previous;
    std::vector<bool> placed(static_cast<size_t>(chain.total_records()), false);
    for (const ChainBlock& b : order.entry_chain().blocks()) {
        for (uint32_t s = 0; s < b.records; ++s) {
            // Re-read each time: the finder's reads may take the X block's slot.
            const std::string_view rec =
                x_blocks.Get(b.number).substr(df::kBlockHeadSize + s * xrs, xrs);
            const std::string_view key = rec.substr(0, static_cast<size_t>(x_order.key_bytes()));
            if (!previous.empty() && x_order.exact() && x_order.Compare(previous, key) > 0) {
                findings->Add(DBIERR_INDEXCORRUPT, x.path(), b.number, s,
                              "entry out of key order");
            }
            previous = std::string(key);
            const std::string entry(rec);
            RecordAddress at;
            if (!order.Resolve(entry, &db_blocks, &at)) {
                findings->Add(DBIERR_INDEXCORRUPT, x.path(), b.number, s,
                              "entry names no record of the table");
                continue;
            }
            // The entry's own copy of the indexed fields must be the record's.
            const std::string_view row = order.Record(at, &db_blocks);
            if (const int i = DifferingField(index, table, xh, sort, row, entry); i >= 0) {
                findings->Add(DBIERR_INDEXCORRUPT, x.path(), b.number, s,
                              "entry's " + index.field_names[static_cast<size_t>(i)] +
                                  " differs from the record's");
            }
            const uint64_t position = order.PositionOf(at);
            if (placed[position]) {
                findings->Add(DBIERR_INDEXCORRUPT, x.path(), b.number, s,
                              "entry names a record another entry names");
                continue;
            }
            placed[position] = true;
        }
    }
}

}  // namespace

bool EntriesMatchRecords(const OpenedSecondaryIndex& files, const IndexInfo& index,
                         const FamilyFile& db, const Chain& chain, const RecordSums* sums) {
    const SecondaryOrder order(*files.x, files.x_chain, db, chain, files.key_layout,
                               index.fields.size());
    return MatchRecords(order, index, db, chain, XEntryOrder(files.x->header(), index, db.header()),
                        sums);
}

std::shared_ptr<const SecondaryOrder> LoadSecondaryOrder(sys::Env* env, const IndexInfo& index,
                                                         const FamilyFile& db, const Chain& chain,
                                                         std::optional<uint8_t> primary_stamp,
                                                         Findings* findings,
                                                         uint64_t* entries_checked,
                                                         const RecordSums* sums) {
    const size_t before = findings->total();
    OpenedSecondaryIndex files;
    if (!OpenSecondaryFiles(env, index, db, primary_stamp, findings, entries_checked, &files))
        return nullptr;
    const KeyComparer x_order = XEntryOrder(files.x->header(), index, db.header());
    auto order = std::make_shared<SecondaryOrder>(std::move(files.x), std::move(files.x_chain), db,
                                                  chain, files.key_layout, index.fields.size());
    // A false proof sends it to the entry-by-entry search that says what is wrong.
    if (!MatchRecords(*order, index, db, chain, x_order, sums))
        DiagnoseEntries(*order, index, db, chain, x_order, findings);
    if (findings->total() != before) return nullptr;
    return order;
}

}  // namespace diduriza::px
