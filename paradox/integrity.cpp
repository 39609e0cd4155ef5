#include "paradox/integrity.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "paradox/blob_file.h"
#include "paradox/block_reader.h"
#include "paradox/family_name.h"
#include "paradox/field_codec.h"
#include "paradox/family/order_key.h"
#include "paradox/family/record_sorter.h"
#include "paradox/format/db_format.h"
#include "paradox/index_tree.h"
#include "paradox/header.h"
#include "paradox/key_compare.h"
#include "paradox/lock/lock_manager.h"
#include "paradox/secondary_index.h"
#include "paradox/table_impl.h"

namespace diduriza::px {
namespace df = db_format;
namespace {

std::string_view RecordOf(std::string_view block, uint32_t slot, size_t record_size) {
    return block.substr(df::kBlockHeadSize + slot * record_size, record_size);
}

// What the pass over the records leaves for the checks of the indexes.
struct RecordSummary {
    // Every record's key above the previous one's under the primary order.
    bool in_key_order = true;
    // The first record's key of each block of the chain ("" for an empty block).
    std::vector<std::string> first_keys;
};

// Decodes every field of every record of the chain, blobs included, and
// sums the records for the proofs of the secondary indexes.
void CheckRecords(const Table::Impl& t, Findings* findings, IntegrityReport* report,
                  RecordSummary* summary, RecordSums* sums) {
    const FileHeader& h = t.db->header();
    const bool keyed = t.info.keyed;
    const collation::SortOrder& sort = SortOrderOf(h);
    KeyComparer primary(std::vector<FieldDesc>(h.fields.begin(), h.fields.begin() + h.key_fields),
                        {}, &sort, false);
    const auto key_bytes = static_cast<size_t>(primary.key_bytes());
    std::string previous_key;
    // Every blob in the .MB belongs to one record; a second reference to it
    // is a record pointed at another's blob (its leader may be too short to tell).
    std::unordered_set<uint64_t> blobs_seen;
    // Only fields whose bytes can be faulty or that hold a blob are looked at.
    std::vector<size_t> looked_at;
    for (size_t i = 0; i < h.fields.size(); ++i) {
        if (HasByteCheck(h.fields[i].type) || IsBlobType(h.fields[i].type)) looked_at.push_back(i);
    }
    BlockReader blocks(t.db.get(), size_t{1} << 20);
    for (const ChainBlock& b : t.chain.blocks()) {
        const std::string_view block = blocks.Get(b.number, 64);
        summary->first_keys.emplace_back(
            keyed && b.records > 0 ? RecordOf(block, 0, h.record_size).substr(0, key_bytes)
                                   : std::string_view());
        for (uint32_t s = 0; s < b.records; ++s) {
            const std::string_view rec = RecordOf(block, s, h.record_size);
            ++report->records_checked;
            if (!sums->empty() && rec.size() == h.record_size)
                sums->Add(rec.data(), {b.number, s});
            if (keyed) {
                const std::string_view key = rec.substr(0, key_bytes);
                if (!previous_key.empty() && primary.Compare(previous_key, key) >= 0) {
                    summary->in_key_order = false;
                    if (primary.exact())
                        findings->Add(DBIERR_FILECORRUPT, t.db->path(), b.number, s,
                                      "key not above the previous record's");
                }
                previous_key.assign(key);
            }
            for (const size_t i : looked_at) {
                const FieldDesc& f = h.fields[i];
                const std::string_view bytes =
                    rec.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes));
                const std::string what = CheckFieldBytes(f, bytes);
                const std::string& name = t.info.fields[i].name;
                if (!what.empty())
                    findings->Add(DBIERR_FILECORRUPT, t.db->path(), b.number, s,
                                  name + ": " + what);
                if (!IsBlobType(f.type)) continue;
                try {
                    const Value v = DecodeField(f, bytes, t.decode);
                    if (v.is_null()) continue;
                    ++report->blobs_checked;
                    (void)v.blob_bytes();
                    const BlobRef ref = ParseBlobRef(bytes, f.type);
                    if (ref.InLeader()) continue;
                    if (!blobs_seen.insert(static_cast<uint64_t>(ref.offset) | ref.index).second) {
                        findings->Add(DBIERR_MEMOCORRUPT, t.db->path(), b.number, s,
                                      name + ": the blob at offset " + std::to_string(ref.offset) +
                                          " index " + std::to_string(ref.index) +
                                          " is an earlier record's");
                    }
                } catch (const EngineError& e) {
                    const std::string detail =
                        e.context().size() > 1 ? e.context().back() : ErrorText(e.code());
                    findings->Add(e.code(), t.db->path(), b.number, s, name + ": " + detail);
                }
            }
        }
    }
}

// The problems of one index's entries, found in the order of a join, handed
// on in the order of the X file (each entry's in the order they are looked
// for), as a walk of the entries one by one would find them. Only as many
// are kept as the findings keep; the rest are counted.
class EntryFindings {
  public:
    enum Step { kOrder, kNoRecord, kDiffers, kNamedTwice };

    void Add(uint32_t entry, Step step, uint32_t block, uint32_t slot, std::string what) {
        items_.push_back({uint64_t{entry} * 4 + step, block, slot, std::move(what)});
        if (items_.size() >= 2 * Findings::kMaxKept) Trim();
    }

    void MoveTo(const std::string& path, Findings* findings) {
        Trim();
        std::sort(items_.begin(), items_.end(),
                  [](const Item& a, const Item& b) { return a.order < b.order; });
        for (Item& i : items_) findings->Add(DBIERR_INDEXCORRUPT, path, i.block, i.slot, std::move(i.what));
        // Past the kept ones the findings only count.
        for (size_t i = 0; i < dropped_; ++i) findings->Add(DBIERR_INDEXCORRUPT, path, {});
        items_.clear();
        dropped_ = 0;
    }

  private:
    struct Item {
        uint64_t order;
        uint32_t block;
        uint32_t slot;
        std::string what;
    };
    void Trim() {
        if (items_.size() <= Findings::kMaxKept) return;
        std::nth_element(items_.begin(), items_.begin() + Findings::kMaxKept, items_.end(),
                         [](const Item& a, const Item& b) { return a.order < b.order; });
        dropped_ += items_.size() - Findings::kMaxKept;
        items_.resize(Findings::kMaxKept);
    }
    std::vector<Item> items_;
    size_t dropped_ = 0;
};

void PutU32(std::string* out, size_t at, uint32_t v) {
    std::memcpy(out->data() + at, &v, sizeof v);
}
uint32_t GetU32(std::string_view in, size_t at) {
    uint32_t v;
    std::memcpy(&v, in.data() + at, sizeof v);
    return v;
}
void PutU32BE(std::string* out, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// The records of the chain one by one, in chain order, each block read once.
class ChainRecords {
  public:
    struct Record {
        size_t chain_index = 0;
        uint32_t block = 0;
        uint32_t slot = 0;
        std::string_view row;
    };
    explicit ChainRecords(const Table::Impl& t) : t_(t) {}

    bool Next(Record* r) {
        const std::vector<ChainBlock>& blocks = t_.chain.blocks();
        while (k_ < blocks.size() && slot_ >= blocks[k_].records) {
            ++k_;
            slot_ = 0;
            loaded_ = false;
        }
        if (k_ >= blocks.size()) return false;
        if (!loaded_) {
            block_ = t_.db->ReadBlock(blocks[k_].number);
            loaded_ = true;
        }
        *r = {k_, blocks[k_].number, slot_, RecordOf(block_, slot_, t_.db->header().record_size)};
        ++slot_;
        return true;
    }

  private:
    const Table::Impl& t_;
    size_t k_ = 0;
    uint32_t slot_ = 0;
    bool loaded_ = false;
    std::string block_;
};

// The check of one secondary index's entries against the records: the X
// file's entries in its chain order, sorted to the order in which the
// records are found (by primary key, or by position), and merged with the
// records in that order, so that each file is read once in order whatever
// the table's size; the sorts spill to files beside the table past the budget.
class EntryCheck {
  public:
    EntryCheck(const Table::Impl& t, const IndexInfo& index, const OpenedSecondaryIndex& files,
               const RecordSummary& summary, size_t budget)
        : t_(t),
          index_(index),
          files_(files),
          summary_(summary),
          table_(t.db->header()),
          xh_(files.x->header()),
          sort_(SortOrderOf(table_)),
          primary_(DataKeyFields(table_), {}, &sort_, false),
          key_bytes_(static_cast<size_t>(primary_.key_bytes())),
          budget_(budget),
          position_(static_cast<size_t>(table_.file_blocks) + 1, -1) {
        const std::vector<ChainBlock>& blocks = t.chain.blocks();
        for (size_t k = 0; k < blocks.size(); ++k)
            position_[blocks[k].number] = static_cast<int>(k);
    }

    void Run(Findings* findings) {
        if (files_.key_layout) {
            JoinByKey();
        } else {
            JoinByPosition();
        }
        problems_.MoveTo(files_.x->path(), findings);
    }

  private:
    // Sorted entries: a prefix to sort on, the entry's number in the X
    // file's order, its block and slot there, then the entry itself.
    size_t EntrySize(size_t prefix) const { return prefix + 12 + xh_.record_size; }

    // Sorts records on their leading primary key fields.
    std::unique_ptr<RecordSorter> KeySorter(size_t record_size, size_t budget) const {
        return MakeKeySorter(t_.env, t_.location.Directory(), record_size, DataKeyFields(table_),
                             {}, &sort_, false, budget, TempSealFor(table_.Key()));
    }

    // Walks the X file's entries in its chain order: checks their order, and
    // gives each to `take` with its number and place.
    template <typename Take>
    void WalkEntries(Take take) {
        const FamilyFile& x = *files_.x;
        KeyComparer x_order(DataKeyFields(xh_), index_.descending_fields, &sort_,
                            index_.case_insensitive);
        const auto x_key = static_cast<size_t>(x_order.key_bytes());
        const size_t xrs = xh_.record_size;
        std::string previous;
        uint32_t entry = 0;
        for (const ChainBlock& b : files_.x_chain.blocks()) {
            const std::string block = x.ReadBlock(b.number);
            for (uint32_t s = 0; s < b.records; ++s, ++entry) {
                const std::string_view rec = RecordOf(block, s, xrs);
                const std::string_view key = rec.substr(0, x_key);
                if (!previous.empty() && x_order.exact() && x_order.Compare(previous, key) > 0)
                    problems_.Add(entry, EntryFindings::kOrder, b.number, s,
                                  "entry out of key order");
                previous.assign(key);
                take(entry, b.number, s, rec);
            }
        }
    }

    void AddSorted(RecordSorter* sorter, std::string* buffer, size_t prefix, uint32_t entry,
                   uint32_t block, uint32_t slot, std::string_view rec) {
        PutU32(buffer, prefix, entry);
        PutU32(buffer, prefix + 4, block);
        PutU32(buffer, prefix + 8, slot);
        buffer->replace(prefix + 12, rec.size(), rec);
        sorter->Add(*buffer);
    }

    void CheckFields(uint32_t entry, uint32_t block, uint32_t slot, std::string_view row,
                     std::string_view rec) {
        if (const int i = DifferingField(index_, table_, xh_, sort_, row, rec); i >= 0) {
            problems_.Add(entry, EntryFindings::kDiffers, block, slot,
                          "entry's " + index_.field_names[static_cast<size_t>(i)] +
                              " differs from the record's");
        }
    }

    // Unkeyed layout: an entry names its record's block and byte offset.
    void JoinByPosition() {
        constexpr size_t kPrefix = 8;  // chain index, slot: big-endian, so bytes sort them
        const size_t size = EntrySize(kPrefix);
        auto sorter = std::make_unique<RecordSorter>(
            t_.env, t_.location.Directory(), size,
            RecordKeyMaker([](std::string_view e) { return std::string(e.substr(0, kPrefix)); }),
            budget_, TempSealFor(table_.Key()));
        std::string buffer(size, '\0');
        const size_t rs = table_.record_size;
        WalkEntries([&](uint32_t entry, uint32_t block, uint32_t slot, std::string_view rec) {
            const XEntryTarget target = ParseXEntry(files_, table_, index_.fields.size(), rec);
            const uint32_t at = target.offset / rs;
            if (target.offset % rs != 0 || !InChain(target.block) ||
                at >= t_.chain.blocks()[static_cast<size_t>(position_[target.block])].records) {
                problems_.Add(entry, EntryFindings::kNoRecord, block, slot,
                              "entry names no record of the table");
                return;
            }
            PutU32BE(&buffer, 0, static_cast<uint32_t>(position_[target.block]));
            PutU32BE(&buffer, 4, at);
            AddSorted(sorter.get(), &buffer, kPrefix, entry, block, slot, rec);
        });
        ChainRecords records(t_);
        ChainRecords::Record r;
        bool have = records.Next(&r);
        std::string e;
        std::string last;  // the address of the entry before, to find a second one
        while (sorter->Next(&e)) {
            const std::string_view address = std::string_view(e).substr(0, kPrefix);
            const uint32_t k = GetBE(address, 0), at = GetBE(address, 4);
            while (have && (r.chain_index < k || (r.chain_index == k && r.slot < at)))
                have = records.Next(&r);
            const uint32_t entry = GetU32(e, kPrefix), block = GetU32(e, kPrefix + 4),
                           slot = GetU32(e, kPrefix + 8);
            const std::string_view rec = std::string_view(e).substr(kPrefix + 12);
            // The address was checked against the chain: the record is there.
            CheckFields(entry, block, slot, r.row, rec);
            if (address == last)
                problems_.Add(entry, EntryFindings::kNamedTwice, block, slot,
                              "entry names a record another entry names");
            last.assign(address);
        }
    }

    static uint32_t GetBE(std::string_view in, size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
        return v;
    }

    bool InChain(uint32_t block) const { return block < position_.size() && position_[block] >= 0; }

    // The block a search of the chain on each block's first key leads to.
    size_t SearchChain(std::string_view key) const {
        const std::vector<ChainBlock>& blocks = t_.chain.blocks();
        size_t lo = 0, hi = blocks.size();
        while (hi - lo > 1) {
            const size_t mid = (lo + hi) / 2;
            if (blocks[mid].records == 0 ||
                primary_.Compare(std::string_view(summary_.first_keys[mid]).substr(0, key.size()),
                                 key) <= 0) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    // Maintained layout: an entry names its record by primary key, with the
    // block it is in as a hint; records with keys equal under the order
    // are taken together, and among them the entry's is the first with its
    // key's bytes in the hint's block, else in the block a search finds.
    void JoinByKey() {
        const size_t size = EntrySize(key_bytes_);
        const size_t kb = key_bytes_;
        // Without the records already in that order, they are sorted too.
        const bool sort_records = !summary_.in_key_order;
        const size_t share = sort_records ? budget_ / 2 : budget_;
        auto sorter = KeySorter(size, share);
        std::string buffer(size, '\0');
        WalkEntries([&](uint32_t entry, uint32_t block, uint32_t slot, std::string_view rec) {
            const XEntryTarget target = ParseXEntry(files_, table_, index_.fields.size(), rec);
            buffer.replace(0, kb, target.primary_key);
            AddSorted(sorter.get(), &buffer, kb, entry, block, slot, rec);
        });

        const size_t rs = table_.record_size;
        ChainRecords chain(t_);
        std::unique_ptr<RecordSorter> records;
        if (sort_records) {
            records = KeySorter(rs + 8, budget_ - share);
            std::string row(rs + 8, '\0');
            ChainRecords::Record r;
            while (chain.Next(&r)) {
                row.replace(0, rs, r.row);
                PutU32(&row, rs, r.block);
                PutU32(&row, rs + 4, r.slot);
                records->Add(row);
            }
        }
        std::string sorted_row;
        ChainRecords::Record r;
        auto next_record = [&] {
            if (!records) return chain.Next(&r);
            if (!records->Next(&sorted_row)) return false;
            r.row = std::string_view(sorted_row).substr(0, rs);
            r.block = GetU32(sorted_row, rs);
            r.slot = GetU32(sorted_row, rs + 4);
            return true;
        };
        bool have = next_record();
        // The records whose keys equal the current entry's under the order.
        std::string group_rows;
        std::vector<std::pair<uint32_t, uint32_t>> group;  // block, slot
        std::vector<bool> placed;
        std::string group_key;
        bool group_set = false;
        std::string e;
        while (sorter->Next(&e)) {
            const std::string_view pk = std::string_view(e).substr(0, kb);
            if (!group_set || primary_.Compare(pk, group_key) != 0) {
                while (have && primary_.Compare(r.row.substr(0, kb), pk) < 0) have = next_record();
                group_rows.clear();
                group.clear();
                while (have && primary_.Compare(r.row.substr(0, kb), pk) == 0) {
                    group_rows.append(r.row);
                    group.emplace_back(r.block, r.slot);
                    have = next_record();
                }
                placed.assign(group.size(), false);
                group_key.assign(pk);
                group_set = true;
            }
            const uint32_t entry = GetU32(e, kb), block = GetU32(e, kb + 4),
                           slot = GetU32(e, kb + 8);
            const std::string_view rec = std::string_view(e).substr(kb + 12);
            const uint32_t hint = ParseXEntry(files_, table_, index_.fields.size(), rec).block;
            auto row = [&](size_t j) { return std::string_view(group_rows).substr(j * rs, rs); };
            // The first record in the block with exactly the entry's key.
            auto first_in = [&](uint32_t in) {
                size_t found = group.size();
                for (size_t j = 0; j < group.size(); ++j) {
                    if (group[j].first == in && row(j).substr(0, kb) == pk &&
                        (found == group.size() || group[j].second < group[found].second))
                        found = j;
                }
                return found;
            };
            size_t j = InChain(hint) ? first_in(hint) : group.size();
            if (j == group.size() && !t_.chain.blocks().empty())
                j = first_in(t_.chain.blocks()[SearchChain(pk)].number);
            if (j == group.size()) {
                problems_.Add(entry, EntryFindings::kNoRecord, block, slot,
                              "entry names no record of the table");
                continue;
            }
            CheckFields(entry, block, slot, row(j), rec);
            if (placed[j]) {
                problems_.Add(entry, EntryFindings::kNamedTwice, block, slot,
                              "entry names a record another entry names");
            }
            placed[j] = true;
        }
    }

    const Table::Impl& t_;
    const IndexInfo& index_;
    const OpenedSecondaryIndex& files_;
    const RecordSummary& summary_;
    const FileHeader& table_;
    const FileHeader& xh_;
    const collation::SortOrder& sort_;
    KeyComparer primary_;
    size_t key_bytes_;
    size_t budget_;
    std::vector<int> position_;  // chain index of each block; -1 off the chain
    EntryFindings problems_;
};

// A family file that could not be read says nothing about the table: the
// check cannot run, and must not send anyone to repair a sound table.
void ThrowIfUnreadable(const Findings& findings) {
    for (const Problem& p : findings.problems()) {
        if (p.code == DBIERR_OSEACCES || p.code == DBIERR_OSSHAREVIOL || p.code == DBIERR_READERR)
            throw EngineError(p.code, {"File: " + p.file, p.what});
    }
}

// One secondary index's files against the table, its problems into findings.
void CheckSecondary(const Table::Impl& table, const IndexInfo& index, const RecordSummary& summary,
                    const RecordSums& sums, size_t memory_budget, Findings* findings,
                    IntegrityReport* report) {
    OpenedSecondaryIndex files;
    if (!OpenSecondaryFiles(table.env, index, *table.db, table.PrimaryStamp(), findings,
                            &report->index_entries_checked, &files))
        return;
    // A sound index is proved so by one pass over each file; the join that
    // names each entry's problem runs only when the proof fails. The join
    // finds records by a search of the chain, which holds only over records
    // in key order.
    if (summary.in_key_order && EntriesMatchRecords(files, index, *table.db, table.chain, &sums))
        return;
    EntryCheck(table, index, files, summary, memory_budget).Run(findings);
}

}  // namespace

namespace {

// One check of the family; *changed tells whether another user committed a
// change while it ran, so that what it found may be two states of the table
// side by side rather than damage.
IntegrityReport CheckOnce(const std::string& db_path, const OpenOptions& options,
                          size_t memory_budget, bool* changed) {
    *changed = false;
    IntegrityReport report;
    Findings findings;
    std::unique_ptr<Table::Impl> table;
    try {
        table = std::make_unique<Table::Impl>(db_path, options, &findings);
    } catch (const EngineError& e) {
        // A header that cannot be read is a finding; a table that cannot be
        // reached at all (missing, unreadable, no password) stops the check.
        if (e.code() != DBIERR_HEADERCORRUPT) throw;
        const std::string what = e.context().size() > 1 ? e.context()[1] : ErrorText(e.code());
        const std::string prefix = "File: ";
        const bool named = !e.context().empty() && e.context()[0].rfind(prefix, 0) == 0;
        findings.Add(e.code(), named ? e.context()[0].substr(prefix.size()) : db_path, what);
        report.problems = findings.problems();
        return report;
    }
    const FileHeader& h = table->db->header();
    if (h.modified2 != 0) {
        // The second "rebuild required" mark (the first, a write under way,
        // already stops the open): the table reads, but its files are not
        // known to agree.
        findings.Add(DBIERR_NEEDRESTRUCTURE, table->db->path(),
                     "the header marks the table for a rebuild");
    }
    // A keyed table without its primary index still opens (rows in block
    // order, which the rebuilds rely on), but it is not sound.
    std::string px_path;
    if (table->info.keyed && !table->px &&
        !table->env->Resolve(table->location.Member(MemberKind::kPrimaryIndex), &px_path).ok()) {
        findings.Add(DBIERR_INDEXCORRUPT, table->location.Member(MemberKind::kPrimaryIndex),
                     "the primary index file of the keyed table is missing");
    }
    for (uint16_t b : table->chain.orphans()) {
        findings.Add(DBIERR_FILECORRUPT, table->db->path(), b, -1,
                     "block is on neither the used chain nor the free list");
    }
    if (table->blobs) table->blobs->Check(&findings);
    RecordSummary summary;
    // The records' side of every index's proof comes from this one pass.
    RecordSums sums;
    for (const IndexInfo& index : table->indexes) {
        if (!index.primary && !index.fields.empty()) sums.Include(h, index, index.maintained);
    }
    CheckRecords(*table, &findings, &report, &summary, &sums);
    report.index_entries_checked = table->primary_entries;
    for (const IndexInfo& index : table->indexes) {
        if (index.primary) continue;
        Findings own;
        CheckSecondary(*table, index, summary, sums, memory_budget, &own, &report);
        if (own.empty()) continue;
        ThrowIfUnreadable(own);
        if (RebuildableFromTable(table->env, index, *table->db)) {
            const Problem& first = own.problems().front();
            report.notices.push_back({DBIERR_INDEXOUTOFDATE, first.file, 0, -1,
                                      "out of date (" + first.what +
                                          "): the engine does not maintain this index and "
                                          "brings it up to date when it is selected"});
            continue;
        }
        for (const Problem& p : own.problems())
            findings.Add(p.code, p.file, p.block, p.record, p.what);
    }
    ThrowIfUnreadable(findings);
    report.problems = findings.problems();
    *changed = ChangeMark(table->db->ReadRaw(0, df::kFixedPartEnd)) != table->opened_head;
    return report;
}

}  // namespace

IntegrityReport CheckIntegrity(const std::string& db_path, const OpenOptions& options,
                               size_t memory_budget) {
    // Other users may change the table while it is checked. A check that
    // found something while the table changed runs again; the last time with
    // the readers' lock held, so that no change comes between its reads.
    constexpr int kUnlockedChecks = 2;
    for (int attempt = 1; attempt <= kUnlockedChecks; ++attempt) {
        bool changed = false;
        try {
            IntegrityReport report = CheckOnce(db_path, options, memory_budget, &changed);
            if (!changed || (report.problems.empty() && report.notices.empty())) return report;
        } catch (const TableChangedError&) {
        }
    }
    const TableLocation location = TableLocation::FromPath(db_path);
    const TableLock reading = LockManager::Instance().AcquireRead(location.Directory(), location.base);
    bool changed = false;
    return CheckOnce(db_path, options, memory_budget, &changed);
}

}  // namespace diduriza::px
