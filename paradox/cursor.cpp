#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "paradox/block_reader.h"
#include "paradox/bytes.h"
#include "paradox/field_codec.h"
#include "paradox/format/db_format.h"
#include "paradox/index_tree.h"
#include "paradox/key_compare.h"
#include "paradox/row_view.h"
#include "paradox/table_impl.h"
#include "system/path.h"

namespace diduriza::px {
namespace {

namespace df = db_format;

// Blocks read together when a walk reaches one it does not hold: what a
// sequential walk wants from one read of the system.
constexpr uint32_t kRunBlocks = 32;
// What a walk in windows keeps of the table's blocks: a few runs, read in
// file order, each block once a window.
constexpr size_t kWindowRuns = size_t{512} << 10;
constexpr size_t kChainBudget = size_t{1} << 20;

// A position in a chain walked forwards one record at a time.
struct ChainPlace {
    size_t block = 0;  // chain index
    uint32_t slot = 0;
};

// Moves p to the record at 0-based position i of the chain, one step when
// it is the next record, a search otherwise (known is false then).
void Place(const Chain& chain, uint64_t i, bool next, ChainPlace* p) {
    if (next) {
        if (++p->slot < chain.blocks()[p->block].records) return;
        // Empty blocks hold no position.
        do {
            ++p->block;
        } while (chain.blocks()[p->block].records == 0);
        p->slot = 0;
        return;
    }
    p->block = chain.IndexOf(i);
    p->slot = static_cast<uint32_t>(i - chain.StartOf(p->block));
}

// Blocks after chain index k that follow it in the file too: one read.
uint32_t RunAt(const Chain& chain, size_t k) {
    const std::vector<ChainBlock>& blocks = chain.blocks();
    uint32_t run = 1;
    while (run < kRunBlocks && k + run < blocks.size() &&
           blocks[k + run].number == blocks[k].number + run)
        ++run;
    return run;
}

// A cursor over the chain (primary key or block order) or over the entries
// of a secondary index.
class TableCursor final : public Cursor {
  public:
    TableCursor(const Table::Impl* table, std::shared_ptr<const SecondaryOrder> order,
                const IndexInfo* index)
        : table_(table),
          order_(std::move(order)),
          // A walk in chain order wants a run of blocks at a time; an index
          // order jumps about the table and keeps what it can.
          blocks_(table->db.get(), order_ ? BlockReader::WalkBudget() : kChainBudget),
          count_(order_ ? order_->size() : table->chain.total_records()),
          layout_(table->db->header().fields, table->db->header().record_size),
          text_buffers_(table->db->header().fields.size()) {
        at_begin_ = at_end_ = count_ == 0;
        const FileHeader& h = table->db->header();
        if (order_) entries_ = std::make_unique<BlockReader>(&order_->entries(), size_t{1} << 20);
        if (order_ && index == nullptr) index = table->FindIndex(table->selected);
        if (order_ && index != nullptr) {
            key_fields_ = index->fields;
            descending_ = index->descending_fields;
            case_insensitive_ = index->case_insensitive;
        } else {
            for (int i = 0; i < h.key_fields; ++i) key_fields_.push_back(i);
        }
    }

    bool First() override { return MoveTo(1); }
    bool Last() override { return MoveTo(count_); }

    bool Next() override {
        if (position_ == 0 && !at_end_) return First();
        if (position_ >= count_) {
            at_end_ = true;
            return false;
        }
        // The next record of a block already read and checked, in chain
        // order: one step over the block's bytes.
        if (record_in_block_ && !order_ &&
            place_.slot + 1 < table_->chain.blocks()[place_.block].records) {
            ++place_.slot;
            ++place_position_;
            ++position_;
            ++address_.slot;
            record_ = std::string_view(record_.data() + record_.size(), record_.size());
            return true;
        }
        return MoveTo(position_ + 1);
    }

    bool Prior() override {
        if (position_ <= 1) {
            at_begin_ = true;
            return false;
        }
        return MoveTo(position_ - 1);
    }

    bool AtEnd() const override { return at_end_; }
    bool AtBegin() const override { return at_begin_; }
    uint32_t RecordCount() const override { return static_cast<uint32_t>(count_); }
    uint32_t RecordNumber() const override { return static_cast<uint32_t>(position_); }

    bool SeekRecord(uint32_t n) override {
        if (n == 0 || n > count_) return false;
        return MoveTo(n);
    }

    bool HasRecord() const override { return position_ != 0; }
    RecordAddress Address() const override { return address_; }
    const std::string& RecordBytes() const override {
        Require();
        record_copy_.assign(record_);
        return record_copy_;
    }

    RowView Row() const override {
        Require();
        return RowView(layout_, record_, table_->decode, text_buffers_.data());
    }

    Value Field(int i) const override {
        Require();
        const auto& fields = table_->db->header().fields;
        if (i < 0 || static_cast<size_t>(i) >= fields.size()) {
            throw EngineError(DBIERR_INVALIDPARAM,
                              {"Table: " + table_->info.path, "no field " + std::to_string(i)});
        }
        return Row().Field(i).ToValue();
    }

    Value Field(const std::string& name) const override {
        const auto& fields = table_->info.fields;
        for (size_t i = 0; i < fields.size(); ++i) {
            if (sys::EqualsIgnoreCase(fields[i].name, name)) return Field(static_cast<int>(i));
        }
        throw EngineError(DBIERR_INVALIDPARAM, {"Table: " + table_->info.path, "no field " + name});
    }

    std::string CanonicalRow() const override {
        std::string line;
        const RowView row = Row();
        for (int i = 0; i < row.size(); ++i) {
            if (i > 0) line.push_back('\t');
            row.Field(i).AppendCanonicalText(&line);
        }
        return line;
    }

    bool SeekKey(const std::vector<Value>& key, bool exact) override {
        PrepareSearch(key);
        const uint64_t at = Bound(false);
        const bool found = at <= count_ && CompareAt(at) == 0;
        if (exact && !found) {
            if (position_ != 0) MoveTo(position_);  // the search may have read over its block
            return false;
        }
        if (at > count_) {
            if (count_ > 0) MoveTo(count_);
            return false;
        }
        MoveTo(at);
        return found;
    }

    uint32_t KeyPosition(const std::vector<Value>& key, bool after) override {
        PrepareSearch(key);
        const uint64_t at = Bound(after);
        if (position_ != 0) MoveTo(position_);  // the search may have read over its block
        return static_cast<uint32_t>(at);
    }

    std::string Bookmark() const override {
        Require();
        const FileHeader& h = table_->db->header();
        std::string mark;
        if (h.key_fields > 0) {
            mark.push_back(kMarkKey);
            for (int i = 0; i < h.key_fields; ++i) {
                const FieldDesc& f = h.fields[static_cast<size_t>(i)];
                mark.append(record_.substr(static_cast<size_t>(f.offset),
                                           static_cast<size_t>(f.bytes)));
            }
            return mark;
        }
        mark.push_back(kMarkAddress);
        for (const uint32_t word : {address_.block, address_.slot})
            for (int shift = 0; shift < 32; shift += 8) mark.push_back(static_cast<char>(word >> shift));
        mark.append(record_);
        return mark;
    }

    bool SeekBookmark(std::string_view mark) override {
        const FileHeader& h = table_->db->header();
        if (mark.empty()) return false;
        if (mark[0] == kMarkKey && h.key_fields > 0) return SeekPrimaryKey(mark.substr(1));
        if (mark[0] == kMarkAddress && h.key_fields == 0 && mark.size() == 9 + static_cast<size_t>(h.record_size))
            return SeekAddress(mark.substr(1, 8), mark.substr(9));
        return false;
    }

  private:
    static constexpr char kMarkKey = 'K', kMarkAddress = 'A';

    // The search's key: wanted_ compared under search_cmp_ with the first
    // bytes of each position's key (search_fields_ cut from its record, or
    // the X entry's copy of them in a secondary order).
    void PrepareSearch(const std::vector<Value>& key) {
        const FileHeader& h = table_->db->header();
        if (key_fields_.empty()) {
            throw EngineError(DBIERR_NOTINDEXED, {"Table: " + table_->info.path});
        }
        if (key.empty() || key.size() > key_fields_.size()) {
            throw EngineError(DBIERR_INVALIDPARAM,
                              {"Table: " + table_->info.path,
                               "key of " + std::to_string(key.size()) + " values for " +
                                   std::to_string(key_fields_.size()) + " key fields"});
        }
        std::string wanted;
        for (size_t i = 0; i < key.size(); ++i) {
            const auto field = static_cast<size_t>(key_fields_[i]);
            wanted += EncodeField(h.fields[field], key[i], table_->decode.text_code_page,
                                  table_->info.fields[field].name);
        }
        SetSearch(std::move(wanted), key.size());
    }

    // The search for the key bytes of the first `fields` key fields.
    void SetSearch(std::string wanted, size_t fields) {
        const FileHeader& h = table_->db->header();
        search_fields_.clear();
        for (size_t i = 0; i < fields; ++i)
            search_fields_.push_back(h.fields[static_cast<size_t>(key_fields_[i])]);
        wanted_ = std::move(wanted);
        search_cmp_.emplace(search_fields_, descending_, &SortOrderOf(h), case_insensitive_);
    }

    // The order's whole key as a record holds it.
    std::string KeyOfRecord(std::string_view record) const {
        std::string key;
        for (const int i : key_fields_) {
            const FieldDesc& f = table_->db->header().fields[static_cast<size_t>(i)];
            key.append(record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes)));
        }
        return key;
    }

    // The search key of the record at position n (1-based).
    std::string_view KeyAt(uint64_t n) {
        if (order_) {
            // The index keeps a copy of its fields at the head of each entry.
            const Chain& x_chain = order_->entry_chain();
            const size_t k = x_chain.IndexOf(n - 1);
            const auto slot = static_cast<size_t>(n - 1 - x_chain.StartOf(k));
            return entries_->Get(x_chain.blocks()[k].number)
                .substr(df::kBlockHeadSize + slot * order_->entry_size(), wanted_.size());
        }
        const std::string_view rec = RecordAt(n, nullptr);
        key_.clear();
        for (const FieldDesc& f : search_fields_)
            key_.append(rec.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes)));
        return key_;
    }

    int CompareAt(uint64_t n) { return search_cmp_->Compare(KeyAt(n), wanted_); }

    // The first position whose key is not below the search key (after:
    // above it); count_ + 1 when there is none. A binary search, led in
    // primary order by the tree to the block where such keys begin.
    uint64_t Bound(bool after) {
        const auto before = [&](uint64_t n) {
            const int c = CompareAt(n);
            return after ? c <= 0 : c < 0;
        };
        uint64_t lo = 1, hi = count_ + 1;
        // The tree over the order's entries (the .PX over the table's
        // records, an index's .Y over its X entries) leads to the block
        // where such keys begin.
        const FamilyFile* tree = order_ ? order_->tree() : table_->px.get();
        if (tree != nullptr) {
            const FileHeader& h = table_->db->header();
            const collation::SortOrder& sort = SortOrderOf(h);
            const Chain& searched = order_ ? order_->entry_chain() : table_->chain;
            const KeyComparer tree_cmp =
                order_ ? KeyComparer(DataKeyFields(order_->entries().header()), descending_, &sort,
                                     case_insensitive_)
                       : KeyComparer(DataKeyFields(h), {}, &sort, false);
            const uint32_t block = FindDataBlock(*tree, wanted_, tree_cmp);
            if (const std::optional<size_t> b = ChainIndexOfBlock(searched, block)) {
                const uint64_t start = searched.StartOf(*b);
                const uint64_t end = start + searched.blocks()[*b].records;
                lo = start + 1;
                // The tree is checked at open, but a stale one only narrows
                // less: each end is taken only when its neighbour agrees.
                if (lo > 1 && !before(lo - 1)) lo = 1;
                if (end >= lo && end <= count_ && !before(end)) {
                    // The block's last key is not below the key: the search
                    // stays inside the block, a look-up reads one block.
                    hi = end;
                } else if (end + 1 <= count_ && !before(end + 1)) {
                    hi = end + 1;
                }
            }
        }
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (before(mid)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    // A keyed table's record by its primary key, in any order: in a
    // secondary order the record, found through the primary index, gives
    // the index key whose entries are searched for the one naming it.
    bool SeekPrimaryKey(std::string_view pk) {
        const FileHeader& h = table_->db->header();
        if (pk.size() != static_cast<size_t>(PrimaryKeyBytes(h))) return false;
        if (!order_) {
            return SeekEqualRun(std::string(pk), [&] { return record_.substr(0, pk.size()) == pk; });
        }
        const std::unique_ptr<Cursor> primary = NewTableCursor(table_, nullptr);
        if (!primary->SeekBookmark(std::string(1, kMarkKey) + std::string(pk))) return false;
        const RecordAddress at = primary->Address();
        return SeekEqualRun(KeyOfRecord(primary->RecordBytes()), [&] { return address_ == at; });
    }

    static int PrimaryKeyBytes(const FileHeader& h) {
        int bytes = 0;
        for (int i = 0; i < h.key_fields; ++i) bytes += h.fields[static_cast<size_t>(i)].bytes;
        return bytes;
    }

    // An unkeyed table's record by where it was and its bytes.
    bool SeekAddress(std::string_view where, std::string_view bytes) {
        uint32_t word[2] = {0, 0};
        for (size_t w = 0; w < 2; ++w)
            for (size_t i = 0; i < 4; ++i)
                word[w] |= uint32_t{static_cast<uint8_t>(where[w * 4 + i])} << (8 * i);
        const RecordAddress at{word[0], word[1]};
        if (order_) {
            return SeekEqualRun(KeyOfRecord(bytes),
                                [&] { return address_ == at && record_ == bytes; });
        }
        const std::vector<ChainBlock>& blocks = table_->chain.blocks();
        for (size_t k = 0; k < blocks.size(); ++k) {
            if (blocks[k].number != at.block || at.slot >= blocks[k].records) continue;
            const uint64_t n = table_->chain.StartOf(k) + at.slot + 1;
            const uint64_t was = position_;
            MoveTo(n);
            if (record_ == bytes) return true;
            Restore(was);
            break;
        }
        return false;
    }

    void Restore(uint64_t was) {
        if (was != 0) {
            MoveTo(was);
        } else {
            position_ = 0;
            at_begin_ = true;
            at_end_ = count_ == 0;
        }
    }

    // Moves to the record among those whose key equals `key` that `is`
    // accepts, trying them in order; false, the position unchanged, when
    // none does.
    template <typename Accepts>
    bool SeekEqualRun(std::string key, Accepts is) {
        const uint64_t was = position_;
        SetSearch(std::move(key), key_fields_.size());
        for (uint64_t n = Bound(false); n <= count_ && CompareAt(n) == 0; ++n) {
            MoveTo(n);
            if (is()) return true;
        }
        Restore(was);
        return false;
    }

    // The chain index of the block numbered `number` of chain (the table's
    // or the order's entries), if the chain holds it.
    std::optional<size_t> ChainIndexOfBlock(const Chain& chain, uint32_t number) {
        std::vector<uint32_t>& index = &chain == &table_->chain ? chain_index_ : entry_chain_index_;
        const std::vector<ChainBlock>& blocks = chain.blocks();
        if (index.empty()) {
            for (size_t k = 0; k < blocks.size(); ++k) {
                if (blocks[k].number >= index.size()) index.resize(blocks[k].number + 1u, 0);
                index[blocks[k].number] = static_cast<uint32_t>(k + 1);
            }
        }
        if (number >= index.size() || index[number] == 0) return std::nullopt;
        return index[number] - 1;
    }

    // The bytes of the record at position n (1-based), valid until the next
    // read; its address in *at. A block whose head no longer agrees with what
    // the open found is refused, never read as records.
    std::string_view RecordAt(uint64_t n, RecordAddress* at) {
        record_in_block_ = false;  // the reads below may reuse the current record's slot
        const bool next = n == place_position_ + 1 && place_position_ != 0;
        RecordAddress a;
        uint32_t run = 1;
        size_t k = 0;
        if (!order_) {
            Place(table_->chain, n - 1, next, &place_);
            place_position_ = n;
            k = place_.block;
            a = {table_->chain.blocks()[k].number, place_.slot};
            // A walk reads a run of blocks at a time; a look-up its one block.
            if (a.block != checked_block_ && next) run = RunAt(table_->chain, k);
        } else {
            const Chain& x_chain = order_->entry_chain();
            Place(x_chain, n - 1, next, &place_);
            place_position_ = n;  // where place_ is, whatever the reads below do
            if (n >= window_first_ && n < window_first_ + window_at_.size())
                return FromWindow(n, at);
            // The first steps after a look-up are still a look-up's (a
            // search's range of a row or two), not yet a walk.
            steps_ = next ? steps_ + 1 : 0;
            const bool walking = steps_ > kLookUpSteps;
            if (walking && !order_->Fits(BlockReader::WalkBudget())) {
                FillWindow(n);
                return FromWindow(n, at);
            }
            const uint32_t x_block = x_chain.blocks()[place_.block].number;
            if (!walking && x_block != x_block_) {
                // A look-up (a first read, a search's probe) finds its own
                // entry's record only: the block's entries, spread over the
                // table, are found together when a walk comes to them.
                const size_t xrs = order_->entry_size();
                const std::string_view entry =
                    entries_->Get(x_block).substr(df::kBlockHeadSize + place_.slot * xrs, xrs);
                if (!order_->Resolve(entry, &blocks_, &a)) NamesNoRecord(n);
            } else {
                if (x_block != x_block_ || resolved_.empty()) {
                    // The block's entries found together, as the cursor comes to it.
                    x_block_ = 0;
                    if (next && !preloaded_) {
                        preloaded_ = true;  // a walk, not a look-up
                        order_->Preload(&blocks_, BlockReader::WalkBudget());
                    }
                    const std::string_view entries =
                        entries_->Get(x_block, RunAt(x_chain, place_.block))
                            .substr(df::kBlockHeadSize);
                    order_->ResolveBlock(entries, x_chain.blocks()[place_.block].records,
                                         &blocks_, &resolved_);
                    x_block_ = x_block;
                }
                a = resolved_[place_.slot];
                if (a.block == 0) NamesNoRecord(n);
            }
        }
        const std::string_view block = blocks_.Get(a.block, run);
        if (a.block != checked_block_) {
            CheckBlockHead(block, a.block, order_ ? std::nullopt : std::optional<size_t>(k));
            checked_block_ = a.block;
        }
        if (at != nullptr) *at = a;
        const size_t rs = table_->db->header().record_size;
        return block.substr(df::kBlockHeadSize + a.slot * rs, rs);
    }

    // A forward walk over a table larger than the budget: the records of the
    // next entries from position n (as many as the budget holds), their
    // blocks visited in file order, each read once in runs, and the records
    // copied out in index order. An entry that names no record, or whose
    // block no longer agrees with the chain, fails only when the cursor
    // comes to it, as it would on the path one block at a time.
    void FillWindow(uint64_t n) {
        const Chain& x_chain = order_->entry_chain();
        const size_t xrs = order_->entry_size();
        const size_t ls = order_->locator_size();
        const size_t rs = table_->db->header().record_size;
        // The window takes the budget, less a few runs for its blocks (read
        // in file order), the entries' reader and the counting pass below:
        // the more records a window holds, the fewer times the table's blocks
        // are read. An entry is held as its locator, record, address and
        // place in the visiting order.
        const size_t budget = BlockReader::WalkBudget();
        const size_t runs = std::min(budget / 8, kWindowRuns);
        if (!window_blocks_) window_blocks_ = std::make_unique<BlockReader>(table_->db.get(), runs);
        BlockReader& blocks = *window_blocks_;
        const size_t kept = runs + (size_t{1} << 20) + (size_t{UINT16_MAX} + 2) * sizeof(uint32_t);
        const uint64_t room = (budget > 2 * kept ? budget - kept : budget / 2) /
                              (rs + ls + sizeof(RecordAddress) + sizeof(uint32_t));
        const auto w = static_cast<size_t>(std::clamp<uint64_t>(room, 1, count_ - n + 1));
        window_locators_.resize(w * ls);
        window_.resize(w * rs);
        window_at_.assign(w, RecordAddress{0, 0});
        window_first_ = n;
        // The entries' locators, from place_ on through the X chain.
        size_t got = 0;
        for (size_t k = place_.block, slot = place_.slot; got < w && k < x_chain.blocks().size();
             ++k, slot = 0) {
            const uint32_t records = x_chain.blocks()[k].records;
            if (slot >= records) continue;
            const std::string_view block =
                entries_->Get(x_chain.blocks()[k].number, RunAt(x_chain, k));
            const size_t take = std::min<size_t>(records - slot, w - got);
            for (size_t j = 0; j < take; ++j) {
                order_->CopyLocator(block.substr(df::kBlockHeadSize + (slot + j) * xrs, xrs),
                                    window_locators_.data() + (got + j) * ls);
            }
            got += take;
        }
        window_at_.resize(got);
        const auto locator = [&](size_t i) {
            return std::string_view(window_locators_.data() + i * ls, ls);
        };
        // The entries by the block they point at (blocks number at most
        // 65 535), in index order within a block: one counting pass.
        window_starts_.assign(size_t{UINT16_MAX} + 2, 0);
        for (size_t i = 0; i < got; ++i)
            ++window_starts_[(order_->HintBlock(locator(i)) & UINT16_MAX) + 1];
        for (size_t b = 1; b < window_starts_.size(); ++b) window_starts_[b] += window_starts_[b - 1];
        window_sorted_.resize(got);
        for (size_t i = 0; i < got; ++i)
            window_sorted_[window_starts_[order_->HintBlock(locator(i)) & UINT16_MAX]++] =
                static_cast<uint32_t>(i);
        uint32_t agreed = 0;  // the last block whose head was checked
        for (const uint32_t i : window_sorted_) {
            const uint32_t hint = order_->HintBlock(locator(i));
            if (order_->InChain(hint) && !blocks.Holds(hint))
                order_->ReadChainRun(&blocks, hint, kRunBlocks);
            RecordAddress a;
            if (!order_->ResolveLocator(locator(i), &blocks, &a)) continue;  // block 0: names none
            const std::string_view block = blocks.Get(a.block);
            if (a.block != agreed) {
                if (!BlockAgrees(block, a.block, std::nullopt)) {
                    window_at_[i] = {a.block, kDisagrees};
                    continue;
                }
                agreed = a.block;
            }
            window_at_[i] = a;
            std::memcpy(window_.data() + i * rs, block.data() + df::kBlockHeadSize + a.slot * rs,
                        rs);
        }
    }

    std::string_view FromWindow(uint64_t n, RecordAddress* at) const {
        const size_t i = static_cast<size_t>(n - window_first_);
        const RecordAddress a = window_at_[i];
        if (a.block == 0) NamesNoRecord(n);
        if (a.slot == kDisagrees) Disagrees(a.block);
        if (at != nullptr) *at = a;
        const size_t rs = table_->db->header().record_size;
        return std::string_view(window_.data() + i * rs, rs);
    }

    [[noreturn]] void NamesNoRecord(uint64_t n) const {
        throw EngineError(DBIERR_INDEXCORRUPT,
                          {"Table: " + table_->info.path, "index entry " + std::to_string(n) +
                                                              " names no record of the table"});
    }

    [[noreturn]] void Disagrees(uint32_t number) const {
        throw EngineError(DBIERR_FILECORRUPT,
                          {"Table: " + table_->info.path,
                           "block " + std::to_string(number) +
                               " no longer agrees with the table's chain"});
    }

    // The head of a block about to be read against the chain the open walked:
    // its count (and, by chain index k, its links).
    void CheckBlockHead(std::string_view block, uint32_t number, std::optional<size_t> k) const {
        if (!BlockAgrees(block, number, k)) Disagrees(number);
    }

    bool BlockAgrees(std::string_view block, uint32_t number, std::optional<size_t> k) const {
        const Chain& chain = table_->chain;
        // Without a chain index the cursor is in index order, whose table
        // blocks know theirs.
        const size_t index = k ? *k : order_->ChainIndexOf(number);
        const BlockHead head{GetU16LE(block, 0), GetU16LE(block, 2), GetS16LE(block, 4)};
        const std::vector<ChainBlock>& blocks = chain.blocks();
        const uint16_t next = index + 1 < blocks.size() ? blocks[index + 1].number : 0;
        const uint16_t prev = index > 0 ? blocks[index - 1].number : 0;
        return index < blocks.size() && table_->db->RecordCount(head) == blocks[index].records &&
               head.next == next && head.prev == prev;
    }

    void Require() const {
        if (position_ == 0)
            throw EngineError(DBIERR_INVALIDPARAM,
                              {"Table: " + table_->info.path, "no current record"});
    }

    bool MoveTo(uint64_t n) {
        if (n == 0 || n > count_) {
            at_begin_ = at_end_ = count_ == 0;
            return false;
        }
        position_ = 0;  // on no record should the read fail
        record_ = RecordAt(n, &address_);
        record_in_block_ = true;
        position_ = n;
        at_begin_ = false;
        at_end_ = false;
        return true;
    }

    const Table::Impl* table_;
    std::shared_ptr<const SecondaryOrder> order_;
    BlockReader blocks_;
    std::unique_ptr<BlockReader> entries_;  // the X file's, in a secondary order
    uint64_t count_;
    RowLayout layout_;
    mutable std::vector<std::string> text_buffers_;  // one for each field
    uint64_t position_ = 0;
    bool at_begin_ = true;
    bool at_end_ = false;
    RecordAddress address_;
    std::string_view record_;
    // record_ lies in the block the last read brought, at place_.
    bool record_in_block_ = false;
    // Where RecordAt last was, in the chain it walks.
    ChainPlace place_;
    uint64_t place_position_ = 0;
    uint32_t checked_block_ = 0;
    uint32_t x_block_ = 0;
    std::vector<RecordAddress> resolved_;  // the records of x_block_'s entries
    bool preloaded_ = false;
    // Steps forward one entry at a time since the last look-up.
    static constexpr uint64_t kLookUpSteps = 8;
    uint64_t steps_ = 0;
    // A forward walk's window (tables larger than the budget): the records
    // of the entries at positions window_first_ on, in index order.
    static constexpr uint32_t kDisagrees = UINT32_MAX;  // slot: the block changed
    uint64_t window_first_ = 0;
    std::vector<RecordAddress> window_at_;
    std::vector<char> window_;
    std::vector<char> window_locators_;
    std::vector<uint32_t> window_sorted_;  // indexes in the window, by the block each points at
    std::vector<uint32_t> window_starts_;  // per block: where its entries start in window_sorted_
    std::unique_ptr<BlockReader> window_blocks_;
    mutable std::string record_copy_;
    std::vector<int> key_fields_;
    // By block number: the chain index + 1 (0: not in the chain), of the
    // table's chain and of the order's entries.
    std::vector<uint32_t> chain_index_;
    std::vector<uint32_t> entry_chain_index_;
    std::vector<bool> descending_;
    bool case_insensitive_ = false;
    // The key searched for, its fields and their order.
    std::string wanted_;
    std::vector<FieldDesc> search_fields_;
    std::optional<KeyComparer> search_cmp_;
    std::string key_;  // the key of a record being compared
};

}  // namespace

std::unique_ptr<Cursor> NewTableCursor(const Table::Impl* table,
                                       std::shared_ptr<const SecondaryOrder> order,
                                       const IndexInfo* index) {
    return std::make_unique<TableCursor>(table, std::move(order), index);
}

}  // namespace diduriza::px
