// Secondary indexes: found by name beside the table (BASE.Xnn + BASE.Ynn,
// BASE.XGn + BASE.YGn), their definitions read from the X file's header, and
// their files checked against the table when one is chosen.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "paradox/chain.h"
#include "paradox/collation/sort_order.h"
#include "paradox/family_file.h"
#include "paradox/family_name.h"
#include "paradox/key_compare.h"
#include "paradox/problem.h"
#include "paradox/table.h"
#include "system/env_fwd.h"

namespace diduriza::px {

// Every secondary index whose X file lies beside the table. A definition that
// cannot be read from a damaged header is still listed (named as far as the
// header allows), so that choosing it reports the damage.
std::vector<IndexInfo> FindSecondaryIndexes(sys::Env* env, const TableLocation& at,
                                            const FileHeader& table);

// The files of a secondary index, checked up to its entries.
struct OpenedSecondaryIndex {
    std::unique_ptr<FamilyFile> x, y;
    Chain x_chain;
    // Entries find their records by primary key and block hint (a maintained
    // index), else by Tup No, Blk Num and Tup Offset.
    bool key_layout = false;
};

// Opens the index's files and checks them against the table (X header
// against the table's fields, the stamp, the entry count, X chain, Y header
// and tree against the X file). False, with the problems in findings, when
// its entries are not to be read.
bool OpenSecondaryFiles(sys::Env* env, const IndexInfo& index, const FamilyFile& db,
                        std::optional<uint8_t> primary_stamp, Findings* findings,
                        uint64_t* entries_checked, OpenedSecondaryIndex* out);

// Whether the index is one the engine does not maintain (types 3 and 6)
// whose X file holds a definition that fits the table: such an index falls
// behind its table by design and is brought up to date from the records.
bool RebuildableFromTable(sys::Env* env, const IndexInfo& index, const FamilyFile& db);

// Where an X entry says its record is: the primary key and block hint (key
// layout), else the block and the record's byte offset in the block's data.
struct XEntryTarget {
    std::string_view primary_key;
    uint32_t block = 0;  // the hint, or Blk Num
    uint32_t offset = 0;
};
XEntryTarget ParseXEntry(const OpenedSecondaryIndex& files, const FileHeader& table, size_t fields,
                         std::string_view entry);

// The first indexed field whose copy in the X entry is not the record's
// value; -1 when every one is.
int DifferingField(const IndexInfo& index, const FileHeader& table, const FileHeader& x,
                   const collation::SortOrder& sort, std::string_view row,
                   std::string_view entry);

class BlockReader;

// A checked secondary index as an order of the table's records: its entries
// in the order of the X file's chain (the order of its tree's leaves, as the
// check found them), each resolved to its record when a cursor comes to it.
// Holds the X file and a number per block, never an entry per record.
class SecondaryOrder {
  public:
    SecondaryOrder(std::unique_ptr<FamilyFile> x, Chain x_chain, const FamilyFile& db,
                   const Chain& chain, bool keyed, size_t fields);
    // Over an X file the caller keeps open for as long as the order lives.
    SecondaryOrder(const FamilyFile& x, Chain x_chain, const FamilyFile& db, const Chain& chain,
                   bool keyed, size_t fields);

    uint64_t size() const { return x_chain_.total_records(); }
    const FamilyFile& entries() const { return *x_; }
    const Chain& entry_chain() const { return x_chain_; }
    size_t entry_size() const { return x_->header().record_size; }

    // The record an entry names, its table blocks read through db; false
    // when it names none.
    bool Resolve(std::string_view entry, BlockReader* db, RecordAddress* at) const;
    // The records of one X block's entries (count of them, in its order),
    // as Resolve finds them one by one, into out: the searches of their
    // blocks taken a step at a time all together, so that their reads of
    // memory overlap instead of waiting one for another. An entry that names
    // no record gets block 0.
    void ResolveBlock(std::string_view entries, uint32_t count, BlockReader* db,
                      std::vector<RecordAddress>* out) const;
    // A walk in index order visits every block of the table's chain: when
    // the file fits the budget, they are read into db at once, in file order.
    void Preload(BlockReader* db, size_t budget) const;
    // Reads chain block n into db with the chain blocks after it that db does
    // not hold, up to most in one read; how many it read.
    uint32_t ReadChainRun(BlockReader* db, uint32_t n, uint32_t most) const;
    // Whether the table's blocks all fit the budget.
    bool Fits(size_t budget) const;
    // What finds an entry's record, cut from it: the primary key (keyed) or
    // Blk Num, then the entry's last two bytes (the block hint or Tup
    // Offset). A walk holding many entries at once holds these instead.
    size_t locator_size() const { return (keyed_ ? key_bytes_ : 2) + 2; }
    void CopyLocator(std::string_view entry, char* out) const;
    // Resolve, from an entry's locator.
    bool ResolveLocator(std::string_view locator, BlockReader* db, RecordAddress* at) const;
    // The block a locator points at: its hint, or Blk Num.
    uint32_t HintBlock(std::string_view locator) const;
    // The table's record at an address Resolve gave, read through db.
    std::string_view Record(RecordAddress at, BlockReader* db) const;

    bool keyed() const { return keyed_; }
    bool InChain(uint32_t block) const {
        return block < position_.size() && position_[block] >= 0;
    }
    // The block's index in the table's chain; the chain's length for a block
    // not in it.
    size_t ChainIndexOf(uint32_t block) const {
        return InChain(block) ? static_cast<size_t>(position_[block]) : chain_->blocks().size();
    }
    uint16_t RecordsIn(uint32_t block) const {
        return chain_->blocks()[static_cast<size_t>(position_[block])].records;
    }
    // Position in chain order of the record at an address in the chain.
    uint64_t PositionOf(RecordAddress at) const {
        return chain_->StartOf(static_cast<size_t>(position_[at.block])) + at.slot;
    }
    // Where an unkeyed entry says its record is (not checked).
    RecordAddress StoredAddress(std::string_view entry) const;
    // Where in an entry the primary key (keyed) or Blk Num (unkeyed) lies.
    size_t key_offset() const { return key_offset_; }
    // The primary key a keyed entry copies.
    std::string_view PrimaryKey(std::string_view entry) const {
        return entry.substr(key_offset_, key_bytes_);
    }

  private:
    bool Find(std::string_view head, std::string_view tail, BlockReader* db,
              RecordAddress* at) const;
    RecordAddress AddressOf(std::string_view blk_num, std::string_view tup_offset) const;
    bool FindInBlock(std::string_view key, uint32_t block, BlockReader* db,
                     RecordAddress* at) const;

    std::unique_ptr<FamilyFile> owned_;
    const FamilyFile* x_;
    Chain x_chain_;
    const FamilyFile* db_;
    const Chain* chain_;
    bool keyed_;
    size_t key_offset_;  // of the primary key (keyed) or Blk Num (unkeyed) in an entry
    size_t key_bytes_;   // of the table's primary key
    std::vector<int32_t> position_;  // table block -> its index in the chain, or -1
    KeyComparer primary_;            // the table's key order
};

// A multiset of byte strings of one length, as two 64-bit sums of a hash of
// each: equal sums mean, but for a chance of about 2^-128, equal multisets.
class MultisetSum {
  public:
    // Each hash takes its item 16 bytes at a time: the two words, each masked
    // by a key of its place, multiplied 64 by 64 into 128 bits and folded to
    // 64; the folds are added, and the sum folded once more with a constant.
    // Only that last multiply waits for others, so the multiplies of an item
    // (and of the next) overlap. The last 1 to 15 bytes are read as words
    // that overlap, which for items of one length loses nothing. Inline: a
    // call per item costs as much as the hash.
    [[gnu::always_inline]] void Add(const char* p, size_t n) {
        uint64_t a = n, b = n;
        uint64_t ka = kSeedA, kb = kSeedB;
        const auto fold = [&](uint64_t w0, uint64_t w1) __attribute__((always_inline)) {
            a += Fold(w0 ^ ka, w1 ^ (ka + kStepA));
            b += Fold(w0 ^ kb, w1 ^ (kb + kStepB));
            ka += 2 * kStepA;
            kb += 2 * kStepB;
        };
        size_t i = 0;
        for (; i + 16 <= n; i += 16) fold(Word(p + i, 8), Word(p + i + 8, 8));
        const size_t rest = n - i;
        if (rest > 8) {
            fold(Word(p + i, 8), Word(p + n - 8, 8));
        } else if (rest >= 4) {
            fold(Word(p + i, 4) | Word(p + n - 4, 4) << 32, 0);
        } else if (rest > 0) {
            const auto byte = [&](size_t at) { return uint64_t{static_cast<uint8_t>(p[at])}; };
            fold(byte(i) | byte(i + rest / 2) << 8 | byte(n - 1) << 16, 0);
        }
        a_ += Fold(a ^ kStepB, kMixA);
        b_ += Fold(b ^ kStepA, kMixB);
    }
    bool operator==(const MultisetSum& o) const { return a_ == o.a_ && b_ == o.b_; }

  private:
    static constexpr uint64_t kSeedA = 0x9E3779B97F4A7C15u, kSeedB = 0xC2B2AE3D27D4EB4Fu;
    static constexpr uint64_t kStepA = 0xA0761D6478BD642Fu, kStepB = 0xE7037ED1A0B428DBu;
    static constexpr uint64_t kMixA = 0xFF51AFD7ED558CCDu, kMixB = 0xC4CEB9FE1A85EC53u;
    // The low `bytes` (4 or 8) bytes at p as a number.
    static uint64_t Word(const char* p, size_t bytes) {
        uint64_t w = 0;
        std::memcpy(&w, p, bytes == 8 ? 8 : 4);
        return w;
    }
    static uint64_t Fold(uint64_t x, uint64_t y) {
        __extension__ typedef unsigned __int128 Wide;
        const Wide r = static_cast<Wide>(x) * y;
        return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
    }
    uint64_t a_ = 0, b_ = 0;
};

// The records' side of the proofs of several secondary indexes, summed in
// one pass over the table (the check's own pass over the records, or one
// for every index a table may switch to) instead of one pass per index.
class RecordSums {
  public:
    // Sums the records as this index's entries copy them: its fields, then
    // the primary key (keyed: a maintained index) or the record's address.
    void Include(const FileHeader& table, const IndexInfo& index, bool keyed);
    // Each record of the chain once, in any order.
    void Add(const char* row, RecordAddress at);
    // Every record of the chain, read in one pass.
    void AddChain(const FamilyFile& db, const Chain& chain);
    // The sum for an index; null when it was not included.
    const MultisetSum* Find(const IndexInfo& index, bool keyed) const;
    bool empty() const { return items_.empty(); }

  private:
    struct Piece {
        uint32_t offset, bytes;
    };
    struct Item {
        std::vector<int> fields;
        bool keyed;
        std::vector<Piece> pieces;  // the indexed fields, then the key (keyed)
        size_t size;                // of the bytes summed
        MultisetSum sum;
    };
    std::vector<Item> items_;
    std::string scratch_;  // one item's bytes
};

// The quick proof that an opened index's entries are sound: one pass over
// the X file (key order, addresses in range) and one over the table (or its
// sums, when given and holding the index), each summed as a multiset of the
// records' identities and indexed fields. True means, but for a chance of
// 2^-128, that the entries name the records one to one and copy their
// fields byte for byte; false says nothing of what is wrong (a
// case-insensitive index's folded copies, for one, never match).
bool EntriesMatchRecords(const OpenedSecondaryIndex& files, const IndexInfo& index,
                         const FamilyFile& db, const Chain& chain,
                         const RecordSums* sums = nullptr);

// Opens the index's files and checks them against the table (X header
// against the table's fields, X chain, Y header and tree against the X file,
// every entry against its record, the records' side taken from sums where
// they hold the index). Problems go to findings, and then the order is null.
// With the primary index's stamp given, an X file whose copy of it differs
// is out of date and is not read further.
std::shared_ptr<const SecondaryOrder> LoadSecondaryOrder(sys::Env* env, const IndexInfo& index,
                                                         const FamilyFile& db, const Chain& chain,
                                                         std::optional<uint8_t> primary_stamp,
                                                         Findings* findings,
                                                         uint64_t* entries_checked = nullptr,
                                                         const RecordSums* sums = nullptr);

}  // namespace diduriza::px
