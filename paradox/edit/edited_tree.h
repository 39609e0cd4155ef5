// An index tree (.PX, .Ynn/.YGn) changed in place as its data file changes:
// the level-1 entry of a data block is found through the block's number, its
// key and count are changed where they stand and the first keys and counts
// above it follow; a block that overflows splits (the root into a new level),
// one that empties or runs low is merged into its neighbour, a root left
// with one entry gives way to its child. Only the blocks that changed are
// written. New blocks come from the file's free list or its end and are
// chained after the last block, as the engine allocates them.
//
// The tree's entries stay in memory: about one per data block, bounded by
// the 65535 blocks of a data file.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/edit/file_image.h"
#include "paradox/edit/record_blocks.h"
#include "paradox/family_file.h"

namespace diduriza::px {

class EditedTree {
  public:
    EditedTree(int key_bytes, int block_size);

    // Reads the tree of `file` as the open checked it: the blocks reached
    // from the root, the chain links and the free list.
    void Load(const FamilyFile& file);
    // Lays the tree out anew over the blocks of `data` (the file is then
    // written whole).
    void Rebuild(const RecordBlocks& data);
    // Takes in the changes `data` logged since its last ClearDirty().
    void Apply(const RecordBlocks& data);

    // The header `head` with the tree's counts, root, levels and `stamp`,
    // and the blocks that changed since Written().
    FileImage Image(std::string head, uint8_t stamp, uint32_t key) const;
    void Written();

    uint8_t levels() const { return levels_; }

  private:
    struct Entry {
        uint16_t child = 0;
        uint16_t count = 0;  // a word: the low 16 bits of the records below
    };
    struct Node {
        bool used = false;
        uint8_t level = 0;
        uint16_t parent = 0;
        uint16_t next = 0;
        uint16_t prev = 0;
        std::vector<Entry> entries;
        // key_bytes_ for each entry, in the entries' order: one piece of
        // memory, so that encoding a block reads no scattered keys.
        std::string keys;
    };

    size_t Capacity() const;
    // The block's bytes: its head and its entries.
    std::string NodeBytes(const Node& node) const;
    void ReadEntries(const std::string& bytes, Node* node) const;
    // Levels, parents and the level-1 blocks of data blocks, from the root down.
    void LinkFromRoot();
    Node& At(uint16_t n);
    size_t IndexIn(uint16_t node, uint16_t child);
    void Adopt(uint16_t node, uint16_t child);
    // The first keys and counts from `node` up to the root.
    void Recount(uint16_t node);
    std::string_view KeyAt(const Node& node, size_t i) const {
        return std::string_view(node.keys).substr(i * static_cast<size_t>(key_bytes_),
                                                  static_cast<size_t>(key_bytes_));
    }
    // Entry i's key := key, cut or padded with zero bytes to key_bytes_.
    void PutKey(Node* node, size_t i, std::string_view key) const;
    void InsertEntry(uint16_t node, size_t at, std::string key, Entry e);
    void RemoveEntry(uint16_t node, size_t at);
    void Split(uint16_t node);
    void MergeIfLow(uint16_t node);
    void CollapseRoot();
    uint16_t Allocate(uint8_t level);
    void Release(uint16_t node);
    void Clear();
    void Mark(uint16_t n) { dirty_.insert(n); }

    int key_bytes_;
    int block_size_;
    std::vector<Node> nodes_;        // by block number
    std::vector<uint16_t> leaf_of_;  // by data block: the level-1 block naming it
    std::vector<uint16_t> free_;     // head first
    uint16_t root_ = 0;              // 0: an empty tree
    uint8_t levels_ = 0;
    uint32_t entries_ = 0;  // on all levels
    uint16_t in_use_ = 0;
    uint16_t file_blocks_ = 0;
    uint16_t first_ = 0;
    uint16_t last_ = 0;
    bool whole_ = false;  // written whole: the file is cut to its blocks
    std::set<uint16_t> dirty_;
    std::string written_head_;          // the header on disk, when this tree wrote it
    mutable std::string pending_head_;  // the header of the last image, until Written()
};

}  // namespace diduriza::px
