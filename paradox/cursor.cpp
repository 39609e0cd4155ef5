#include <algorithm>
#include <cstring>
#include <memory>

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
// What a walk in windows keeps of the table's blocks.
constexpr size_t kWindowRuns = size_t{2} << 20;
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
                const std::string& index)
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
        if (const IndexInfo* info = order_ ? table->FindIndex(index) : nullptr) {
            key_fields_ = info->fields;
            descending_ = info->descending_fields;
            case_insensitive_ = info->case_insensitive;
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
        std::vector<FieldDesc> fields;
        std::string wanted;
        for (size_t i = 0; i < key.size(); ++i) {
            const FieldDesc& f = h.fields[static_cast<size_t>(key_fields_[i])];
            fields.push_back(f);
            wanted += EncodeField(f, key[i], table_->decode.text_code_page,
                                  table_->info.fields[static_cast<size_t>(key_fields_[i])].name);
        }
        const collation::SortOrder& sort = SortOrderOf(h);
        const KeyComparer cmp(fields, descending_, &sort, case_insensitive_);
        std::string k;
        const size_t key_bytes = wanted.size();
        const auto record_key = [&](uint64_t n) -> const std::string& {
            if (order_) {
                // An index entry begins with its key fields as the record
                // holds them: the search reads the index, not the table.
                const Chain& x_chain = order_->entry_chain();
                const size_t b = x_chain.IndexOf(n - 1);
                const uint64_t slot = n - 1 - x_chain.StartOf(b);
                const std::string_view block = entries_->Get(x_chain.blocks()[b].number);
                k.assign(block.substr(df::kBlockHeadSize + slot * order_->entry_size(), key_bytes));
                return k;
            }
            const std::string_view rec = RecordAt(n, nullptr);
            k.clear();
            for (const FieldDesc& f : fields)
                k.append(rec.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes)));
            return k;
        };
        // Lower bound of the key over positions 1..count.
        uint64_t lo = 1, hi = count_ + 1;
        // The tree over the order's entries (the .PX over the table's
        // records, an index's .Y over its X entries) leads to the block
        // where such keys begin.
        const FamilyFile* tree = order_ ? order_->tree() : table_->px.get();
        if (tree != nullptr) {
            const Chain& searched = order_ ? order_->entry_chain() : table_->chain;
            const KeyComparer tree_cmp =
                order_ ? KeyComparer(DataKeyFields(order_->entries().header()), descending_, &sort,
                                     case_insensitive_)
                       : KeyComparer(DataKeyFields(h), {}, &sort, false);
            const uint32_t block = FindDataBlock(*tree, wanted, tree_cmp);
            if (const std::optional<size_t> b = ChainIndexOfBlock(searched, block)) {
                const uint64_t start = searched.StartOf(*b);
                const uint64_t end = start + searched.blocks()[*b].records;
                lo = start + 1;
                // Where the block's last key is not below the key, the search
                // stays inside the block: a look-up reads one block, not all.
                if (end > start && cmp.Compare(record_key(end), wanted) >= 0) hi = end;
            }
            if (lo > 1 && cmp.Compare(record_key(lo - 1), wanted) >= 0)
                lo = 1;  // a stale tree: search it all
        }
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (cmp.Compare(record_key(mid), wanted) < 0) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        const bool found = lo <= count_ && cmp.Compare(record_key(lo), wanted) == 0;
        if (exact && !found) {
            // The search read other blocks: take the current record's again.
            if (position_ != 0) MoveTo(position_);
            return false;
        }
        if (lo > count_) {
            if (count_ > 0) MoveTo(count_);
            return false;
        }
        MoveTo(lo);
        return found;
    }

  private:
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
        // The window takes the budget; its blocks, read in file order, need
        // no more than a few runs.
        const size_t budget = BlockReader::WalkBudget();
        if (!window_blocks_)
            window_blocks_ =
                std::make_unique<BlockReader>(table_->db.get(), std::min(budget / 8, kWindowRuns));
        BlockReader& blocks = *window_blocks_;
        // An entry held as its locator, record, address and place in the
        // visiting order: the fewer bytes, the fewer windows, each of which
        // reads the table's blocks once.
        const uint64_t room = budget * 3 / 4 / (rs + ls + sizeof(RecordAddress) + sizeof(uint32_t));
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
};

}  // namespace

std::unique_ptr<Cursor> NewTableCursor(const Table::Impl* table,
                                       std::shared_ptr<const SecondaryOrder> order,
                                       const std::string& index) {
    return std::make_unique<TableCursor>(table, std::move(order), index);
}

}  // namespace diduriza::px
