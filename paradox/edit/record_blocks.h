// The used blocks of a data file in chain order, with the free list: the
// block-level rules of record changes (a keyed insert goes into its
// predecessor's block, a full last block gets a new block after it, any
// other full block splits half and half; an emptied block is freed, except
// block 1, which takes over the next block's records; a table that loses its
// last record gives up every block). Every block whose bytes change is
// marked dirty, so that only those are written.
//
// Only the chain's directory stays in memory (each block's number, record
// count and first key: bounded by the 65535 blocks a file can have). Record
// bytes come through a cache with a byte budget, read from the file when a
// block is needed; a dirty block stays cached until the change is written.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "paradox/chain.h"
#include "paradox/edit/chain_directory.h"
#include "paradox/family_file.h"
#include "paradox/format/db_format.h"
#include "paradox/key_compare.h"

namespace diduriza::px {

// The plain bytes of block n of the file the blocks live in.
using BlockFetch = std::function<std::string(uint16_t)>;

class RecordBlocks {
  public:
    static constexpr size_t kDefaultCacheBytes = size_t{4} << 20;

    // key_bytes: the length of the leading key whose first value per block
    // the directory keeps (0 for a table without a key).
    RecordBlocks(int record_size, int block_size, size_t key_bytes = 0,
                 size_t cache_bytes = kDefaultCacheBytes);

    // Takes the chain as the open walked it and the free list of `file`;
    // blocks are read through `reader` when needed (each one once now, for
    // its first key, when there is a key).
    void Load(const FamilyFile& file, const Chain& chain, BlockFetch reader);
    // Blocks not cached are read through `reader` from now on.
    void SetReader(BlockFetch reader) { reader_ = std::move(reader); }
    // Lays out `records` anew, packed from block 1 on, nothing free (used
    // when the chain has to be put into key order first).
    void Repack(const std::vector<std::string>& records);

    uint64_t record_count() const { return dir_.records(); }
    size_t block_count() const { return dir_.size(); }
    // The k-th block of chain order (walks the chain's runs).
    uint16_t block_number(size_t k) const { return dir_.At(k); }
    uint16_t block_records(size_t k) const { return dir_.count(dir_.At(k)); }
    // Block n by its number: whether it is on the chain, its records, its
    // first key and the block after it in chain order (0 after the last).
    bool on_chain(uint16_t n) const { return dir_.Contains(n); }
    uint16_t records_in(uint16_t n) const { return dir_.count(n); }
    std::string_view key_of(uint16_t n) const {
        return std::string_view(keys_).substr(n * key_bytes_, key_bytes_);
    }
    uint16_t next_block(uint16_t n) const { return dir_.next(n); }
    std::string At(uint64_t position) const;
    // The block holding the record at `position`.
    uint16_t BlockOf(uint64_t position) const;
    // Every record in chain order, with its block (reads every block).
    void ForEach(const std::function<void(uint16_t, std::string_view)>& visit) const;
    // The records of block n when it is on the chain.
    void ForEachIn(uint16_t n, const std::function<void(std::string_view)>& visit) const;

    // In a keyed file: the first position whose key is not less than `key`
    // under `order` (which may compare a leading part of the key only);
    // *equal when the record there has that key.
    uint64_t LowerBound(std::string_view key, const KeyComparer& order, bool* equal) const;

    // Inserts so that the record ends up at `position` of chain order
    // (record_count() appends).
    void Insert(uint64_t position, std::string record);
    void Replace(uint64_t position, std::string record);
    void Erase(uint64_t position);

    uint16_t file_blocks() const { return file_blocks_; }
    uint16_t first_free() const { return free_.empty() ? 0 : free_.front(); }
    uint16_t first_block() const { return dir_.first(); }
    uint16_t last_block() const { return dir_.last(); }

    // What became of the chain's blocks since the last ClearDirty(), in
    // order, for the index tree over them: a block's first key or count
    // changed, a block joined the chain after another (0: into an empty
    // chain), a block left it, or the file was laid out anew.
    struct LeafChange {
        enum class Kind : uint8_t { kChanged, kAdded, kRemoved, kReset };
        Kind kind;
        uint16_t block = 0;
        uint16_t after = 0;
    };
    const std::vector<LeafChange>& changes() const { return changes_; }

    // Blocks that took in records of another block since the last
    // ClearDirty() (a split's new block, block 1 taking its neighbour's).
    const std::set<uint16_t>& moved() const { return moved_; }

    // Blocks whose bytes changed since the last ClearDirty().
    const std::set<uint16_t>& dirty() const { return dirty_; }
    void ClearDirty();
    // The plain bytes of block n as they now stand (a used or a free block).
    std::string BlockBytes(uint16_t n) const;

  private:
    struct Place {
        uint16_t block = 0;
        size_t slot = 0;
    };
    struct Cached {
        std::string records;  // the block's records, back to back
        bool dirty = false;
        std::list<uint16_t>::iterator lru;  // clean blocks only
    };
    Place Locate(uint64_t position) const;
    int Capacity() const { return (block_size_ - db_format::kBlockHeadSize) / record_size_; }
    // The records of block n, read when not cached.
    std::string& Records(uint16_t n) const;
    // Marks block n dirty (reading it first), which keeps it cached until
    // ClearDirty().
    std::string& Dirty(uint16_t n);
    void Evict() const;
    void Drop(uint16_t n);
    // Room in keys_ for block n's first key.
    void KeySlot(uint16_t n);
    // The first key of block n from its records, without logging a change.
    void PutKey(uint16_t n, const std::string& records);
    void SetKey(uint16_t n);
    void Log(LeafChange::Kind kind, uint16_t block, uint16_t after = 0);
    void Count(uint16_t n, int delta);
    // No blocks, cached, used or free.
    void Empty();
    uint16_t Allocate();
    void Free(uint16_t n);
    // Puts a new block with `records` into the chain after block `after`.
    void AddAfter(uint16_t after, std::string records);
    // Puts a new block into the cache, dirty.
    Cached& Fresh(uint16_t n, std::string records);
    void MarkAround(uint16_t n);

    int record_size_;
    int block_size_;
    size_t key_bytes_;
    size_t budget_;
    BlockFetch reader_;  // none: every block lives in the cache
    ChainDirectory dir_;
    std::string keys_;                        // key_bytes_ per block number
    std::vector<uint16_t> free_;              // head first
    std::map<uint16_t, uint16_t> free_prev_;  // the prev word each free block keeps
    uint16_t file_blocks_ = 0;
    std::set<uint16_t> dirty_;
    std::vector<LeafChange> changes_;
    std::set<uint16_t> moved_;
    mutable std::unordered_map<uint16_t, Cached> cache_;
    mutable std::list<uint16_t> lru_;  // clean cached blocks, most recent first
    mutable size_t cached_bytes_ = 0;
};

}  // namespace diduriza::px
