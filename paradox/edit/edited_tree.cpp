/*
 * Keeps an index tree in memory as nodes by block number, each linked two ways: to its parent and
 * children in the tree, and to its neighbours on the file's block chain. Load or Rebuild fills the
 * nodes; Apply then replays the logged changes of the data blocks, finding the entry to change
 * through leaf_of_. Changes climb from level 1 to the root through Recount, Split and MergeIfLow,
 * and the blocks touched gather in dirty_. Image encodes those blocks and the header, and Written,
 * called once they are stored, starts the next round.
 */
#include "paradox/edit/edited_tree.h"

#include <algorithm>
#include <cstring>

#include "paradox/bytes.h"
#include "paradox/edit/data_block.h"
#include "paradox/edit/index_images.h"
#include "paradox/edit/tree_image.h"
#include "paradox/errors.h"
#include "paradox/format/db_format.h"
#include "paradox/format/index_format.h"
#include "paradox/write/tree_levels.h"

namespace diduriza::px {
namespace df = db_format;
namespace ix = index_format;

EditedTree::EditedTree(int key_bytes, int block_size)
    : key_bytes_(key_bytes), block_size_(block_size), leaf_of_(size_t{df::kMaxBlocks} + 1, 0) {
    // A root split makes a new root with two entries at once, so a block must have room for two.
    if (Capacity() < 2)
        throw EngineError(DBIERR_RECTOOBIG, {"an index block holds fewer than two keys"});
}

// With 10-byte entries and a 2048-byte block behind a 6-byte head, 2042 / 10 gives 204 entries.
size_t EditedTree::Capacity() const {
    return static_cast<size_t>((block_size_ - df::kBlockHeadSize) / (key_bytes_ + ix::kEntryTailSize));
}

// Number 0 is never a block, so a missing parent or leaf ends here as an error. The reference
// holds only until nodes_ is resized, which Allocate may do.
EditedTree::Node& EditedTree::At(uint16_t n) {
    if (n == 0 || n >= nodes_.size() || !nodes_[n].used)
        throw EngineError(DBIERR_INDEXCORRUPT, {"index block " + std::to_string(n) + " is not in the tree"});
    return nodes_[n];
}

size_t EditedTree::IndexIn(uint16_t node, uint16_t child) {
    const std::vector<Entry>& entries = At(node).entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].child == child) return i;
    }
    throw EngineError(DBIERR_INDEXCORRUPT,
                      {"index block " + std::to_string(node) + " lost its entry for block " +
                       std::to_string(child)});
}

// Data blocks and index blocks are numbered separately, so the node's level decides which table
// takes the link. The level must be set before this is called.
void EditedTree::Adopt(uint16_t node, uint16_t child) {
    if (At(node).level == 1) {
        leaf_of_[child] = node;
    } else {
        At(child).parent = node;
    }
}

namespace {

// Entries of an index block's bytes.
int EntriesIn(const std::string& bytes, int entry_size) {
    const BlockHead head = ParseBlockHead(bytes);
    // An empty block stores a negative last offset. Otherwise an offset of 20 with 10-byte entries
    // means three entries, capped below at what the block can hold.
    if (head.last_offset < 0) return 0;
    return std::min(head.last_offset / entry_size + 1,
                    (static_cast<int>(bytes.size()) - df::kBlockHeadSize) / entry_size);
}

}  // namespace

void EditedTree::Load(const FamilyFile& file) {
    const FileHeader& h = file.header();
    Clear();
    // Clear set this to true; a loaded file is changed block by block and not cut to size.
    whole_ = false;
    nodes_.assign(static_cast<size_t>(h.file_blocks) + 1, Node());
    file_blocks_ = h.file_blocks;
    first_ = h.first_block;
    last_ = h.last_block;
    in_use_ = h.blocks_in_use;
    entries_ = h.num_records;
    // Every block of the chain, so that any neighbour's link can be rewritten.
    for (uint32_t n = h.first_block, steps = 0; n != 0 && n <= h.file_blocks && steps < h.file_blocks;
         ++steps) {
        const std::string bytes = file.ReadBlock(n);
        Node& node = nodes_[n];
        const BlockHead head = ParseBlockHead(bytes);
        node.used = true;
        node.next = head.next;
        node.prev = head.prev;
        ReadEntries(bytes, &node);
        n = head.next;
    }
    // The free list is read head first, in the order Allocate will use it. The step count ends the
    // walk even if the links form a ring.
    for (uint32_t n = h.first_free_block, steps = 0; n != 0 && steps < h.file_blocks; ++steps) {
        free_.push_back(static_cast<uint16_t>(n));
        n = file.ReadBlockHead(n).next;
    }
    // Zero levels mean an empty tree, whatever root the header names; root_ stays 0 from Clear.
    if (h.index_levels == 0) return;
    root_ = h.index_root;
    levels_ = h.index_levels;
    LinkFromRoot();
}

void EditedTree::Rebuild(const RecordBlocks& data) {
    std::vector<TreeEntry> leaves;
    leaves.reserve(data.block_count());
    for (uint16_t n = data.first_block(); n != 0; n = data.next_block(n))
        leaves.push_back({std::string(data.key_of(n)), n, data.records_in(n)});
    const TreeImage tree = BuildTree(std::move(leaves), key_bytes_, block_size_);
    Clear();
    // With no data blocks the cleared state is the result, and since whole_ is set the file
    // shrinks to its header.
    if (tree.blocks.empty()) return;
    nodes_.assign(tree.blocks.size() + 1, Node());
    for (size_t i = 0; i < tree.blocks.size(); ++i) {
        const std::string& bytes = tree.blocks[i];
        Node& node = nodes_[i + 1];
        node.used = true;
        node.next = GetU16LE(bytes, df::kBlockNext);
        node.prev = GetU16LE(bytes, df::kBlockPrev);
        ReadEntries(bytes, &node);
        // The whole file is laid out anew, so each block has to go into the next image.
        Mark(static_cast<uint16_t>(i + 1));
    }
    file_blocks_ = in_use_ = static_cast<uint16_t>(tree.blocks.size());
    first_ = 1;
    last_ = file_blocks_;
    entries_ = tree.entries;
    root_ = tree.root;
    levels_ = tree.levels;
    LinkFromRoot();
}

// Walks down with a list of its own instead of recursion. A node's level is set before its entries
// are adopted, because Adopt chooses by level; below level 1 there are only data blocks, so the
// walk stops there.
void EditedTree::LinkFromRoot() {
    std::vector<std::pair<uint16_t, uint8_t>> todo{{root_, levels_}};
    while (!todo.empty()) {
        const auto [n, level] = todo.back();
        todo.pop_back();
        At(n).level = level;
        for (const Entry& e : At(n).entries) {
            Adopt(n, e.child);
            if (level > 1) todo.emplace_back(e.child, static_cast<uint8_t>(level - 1));
        }
    }
}

// Appends to the node, so it must come in without entries or keys.
void EditedTree::ReadEntries(const std::string& bytes, Node* node) const {
    const int entry_size = key_bytes_ + ix::kEntryTailSize;
    const auto kb = static_cast<size_t>(key_bytes_);
    const int count = EntriesIn(bytes, entry_size);
    for (int i = 0; i < count; ++i) {
        const std::string_view e =
            std::string_view(bytes).substr(df::kBlockHeadSize + static_cast<size_t>(i * entry_size),
                                           static_cast<size_t>(entry_size));
        node->keys.append(e.substr(0, kb));
        node->entries.push_back({DecodeDataWord(e.substr(kb + ix::kEntryBlockOffset)),
                                 DecodeDataWord(e.substr(kb + ix::kEntryCountOffset))});
    }
}

void EditedTree::Clear() {
    nodes_.clear();
    free_.clear();
    std::fill(leaf_of_.begin(), leaf_of_.end(), 0);
    root_ = 0;
    levels_ = 0;
    entries_ = 0;
    in_use_ = 0;
    file_blocks_ = 0;
    first_ = last_ = 0;
    // What comes after is a new layout: the next image cuts the file to its blocks and writes the
    // header without comparing it.
    whole_ = true;
    dirty_.clear();
}

uint16_t EditedTree::Allocate(uint8_t level) {
    uint16_t n;
    if (!free_.empty()) {
        n = free_.front();
        free_.erase(free_.begin());
    } else {
        if (file_blocks_ >= df::kMaxBlocks)
            throw EngineError(DBIERR_TABLEFULL, {"the index needs too many blocks"});
        n = ++file_blocks_;
    }
    // This may move the nodes, so callers fetch their references again with At after allocating.
    if (nodes_.size() <= n) nodes_.resize(n + size_t{1});
    Node& node = nodes_[n];
    node = Node();
    node.used = true;
    node.level = level;
    node.prev = last_;
    if (last_ != 0) {
        At(last_).next = n;
        Mark(last_);
    } else {
        first_ = n;
    }
    last_ = n;
    ++in_use_;
    Mark(n);
    return n;
}

void EditedTree::Release(uint16_t n) {
    const uint16_t prev = At(n).prev, next = At(n).next;
    if (prev != 0) {
        At(prev).next = next;
        Mark(prev);
    } else {
        first_ = next;
    }
    if (next != 0) {
        At(next).prev = prev;
        Mark(next);
    } else {
        last_ = prev;
    }
    nodes_[n] = Node();
    // The freed block becomes the list's head and links to the old head, whose own link stays as
    // it was. So n is the only free block to write.
    free_.insert(free_.begin(), n);
    --in_use_;
    Mark(n);
}

// Carries a node's first key and record sum into its parent's entry, level by level. The node must
// have entries, and its parent must already name it.
void EditedTree::Recount(uint16_t n) {
    while (n != root_) {
        const uint16_t p = At(n).parent;
        const size_t i = IndexIn(p, n);
        uint32_t sum = 0;
        for (const Entry& e : At(n).entries) sum += e.count;
        // An entry counts its records in a short: a block whose records
        // outgrow it is split, as the writer groups its levels.
        if (sum > kMaxEntryCount && At(n).entries.size() > 1) {
            // Split recounts both halves up to the root itself, so this walk ends here.
            Split(n);
            return;
        }
        Node& up = At(p);
        PutKey(&up, i, KeyAt(At(n), 0));
        up.entries[i].count = static_cast<uint16_t>(sum & 0xFFFF);
        Mark(p);
        n = p;
    }
}

void EditedTree::PutKey(Node* node, size_t i, std::string_view key) const {
    const auto kb = static_cast<size_t>(key_bytes_);
    char* at = node->keys.data() + i * kb;
    const size_t n = std::min(key.size(), kb);
    // A short key is padded: 3 bytes with key_bytes_ of 5 get two zero bytes, leaving nothing of
    // the old key behind.
    if (n > 0) std::memmove(at, key.data(), n);
    std::memset(at + n, 0, kb - n);
}

// The node may hold one entry more than its capacity until the Split at the end. Without a split
// the entries above are not updated, so the caller has to run Recount.
void EditedTree::InsertEntry(uint16_t node, size_t at, std::string key, Entry e) {
    Node& to = At(node);
    to.entries.insert(to.entries.begin() + static_cast<std::ptrdiff_t>(at), e);
    to.keys.insert(at * static_cast<size_t>(key_bytes_), static_cast<size_t>(key_bytes_), '\0');
    PutKey(&to, at, key);
    Adopt(node, e.child);
    ++entries_;
    Mark(node);
    if (At(node).entries.size() > Capacity()) Split(node);
}

void EditedTree::Split(uint16_t node) {
    const uint8_t level = At(node).level;
    const uint16_t m = Allocate(level);
    Node& from = At(node);
    // Seven entries leave three here and move four to the new block, which then stands right after
    // this one in its parent.
    const size_t keep = from.entries.size() / 2;
    Node& to = At(m);
    to.entries.assign(from.entries.begin() + static_cast<std::ptrdiff_t>(keep), from.entries.end());
    to.keys = from.keys.substr(keep * static_cast<size_t>(key_bytes_));
    from.entries.resize(keep);
    from.keys.resize(keep * static_cast<size_t>(key_bytes_));
    // The moved children must point to the new block, or later lookups would search the old one
    // for them.
    for (const Entry& e : At(m).entries) Adopt(m, e.child);
    Mark(node);
    if (node == root_) {
        if (levels_ >= ix::kMaxTreeLevels)
            throw EngineError(DBIERR_TABLEFULL, {"the index needs too many levels"});
        const uint16_t r = Allocate(static_cast<uint8_t>(level + 1));
        // The counts of 0 are placeholders, filled in by the two Recount calls at the end.
        At(r).entries = {{node, 0}, {m, 0}};
        At(r).keys = std::string(KeyAt(At(node), 0)) + std::string(KeyAt(At(m), 0));
        At(node).parent = r;
        At(m).parent = r;
        entries_ += 2;
        root_ = r;
        ++levels_;
    } else {
        const uint16_t p = At(node).parent;
        // This can split the parent in turn and move either half under another block; Recount
        // reads the parent afresh, so it still climbs the right path.
        InsertEntry(p, IndexIn(p, node) + 1, std::string(KeyAt(At(m), 0)), {m, 0});
    }
    Recount(node);
    Recount(m);
}

void EditedTree::RemoveEntry(uint16_t node, size_t at) {
    Node& from = At(node);
    from.entries.erase(from.entries.begin() + static_cast<std::ptrdiff_t>(at));
    from.keys.erase(at * static_cast<size_t>(key_bytes_), static_cast<size_t>(key_bytes_));
    --entries_;
    Mark(node);
    if (!At(node).entries.empty()) {
        Recount(node);
        MergeIfLow(node);
        return;
    }
    if (node == root_) {
        Clear();
        return;
    }
    // The parent and the index are read first, since Release wipes the node.
    const uint16_t p = At(node).parent;
    const size_t i = IndexIn(p, node);
    Release(node);
    RemoveEntry(p, i);
}

void EditedTree::MergeIfLow(uint16_t node) {
    // Below half full, a block joins a neighbour it fits into.
    if (node == root_ || At(node).entries.size() >= std::max<size_t>(Capacity() / 2, 1)) return;
    const uint16_t p = At(node).parent;
    const size_t i = IndexIn(p, node);
    const std::vector<Entry>& siblings = At(p).entries;
    uint16_t left = node, right = node;
    // Only blocks under the same parent are joined: the left neighbour if there is one, otherwise
    // the right. The left block takes in the right one in both cases, so appending keeps the
    // entries in order.
    if (i > 0) {
        left = siblings[i - 1].child;
    } else if (i + 1 < siblings.size()) {
        right = siblings[i + 1].child;
    } else {
        return;
    }
    if (At(left).entries.size() + At(right).entries.size() > Capacity()) return;
    const std::vector<Entry> moved = std::move(At(right).entries);
    At(left).keys += At(right).keys;
    for (const Entry& e : moved) {
        At(left).entries.push_back(e);
        Adopt(left, e.child);
    }
    Mark(left);
    const size_t ri = IndexIn(p, right);
    Release(right);
    RemoveEntry(p, ri);
    // Removing the entry may have merged the parent too, so left is recounted last, along its
    // present path. If the joined records exceed an entry's count, Recount splits the block again.
    Recount(left);
}

void EditedTree::CollapseRoot() {
    // A root with a single entry adds a level and chooses nothing. The loop repeats, as the child
    // that takes over may have just one entry as well.
    while (levels_ > 1 && At(root_).entries.size() == 1) {
        const uint16_t old = root_;
        root_ = At(old).entries.front().child;
        At(root_).parent = 0;
        Release(old);
        --entries_;
        --levels_;
    }
}

void EditedTree::Apply(const RecordBlocks& data) {
    using Kind = RecordBlocks::LeafChange::Kind;
    for (const RecordBlocks::LeafChange& c : data.changes()) {
        // A data file laid out anew: so is its tree, from what it now holds.
        if (c.kind == Kind::kReset) {
            Rebuild(data);
            return;
        }
    }
    // What the directory now says of a block (its last change wins).
    const auto key = [&](uint16_t block) {
        return data.on_chain(block) ? data.key_of(block) : std::string_view();
    };
    const auto entry = [&](uint16_t block) {
        return Entry{block, data.on_chain(block) ? data.records_in(block) : uint16_t{0}};
    };
    for (const RecordBlocks::LeafChange& c : data.changes()) {
        switch (c.kind) {
            case Kind::kChanged: {
                const uint16_t leaf = leaf_of_[c.block];
                const size_t i = IndexIn(leaf, c.block);
                PutKey(&At(leaf), i, key(c.block));
                At(leaf).entries[i].count = entry(c.block).count;
                Mark(leaf);
                Recount(leaf);
                break;
            }
            case Kind::kAdded:
                if (root_ == 0) {
                    if (c.after != 0)
                        throw EngineError(DBIERR_INDEXCORRUPT, {"the index lost its blocks"});
                    root_ = Allocate(1);
                    levels_ = 1;
                    InsertEntry(root_, 0, std::string(key(c.block)), entry(c.block));
                } else {
                    const uint16_t leaf = leaf_of_[c.after];
                    InsertEntry(leaf, IndexIn(leaf, c.after) + 1, std::string(key(c.block)),
                                entry(c.block));
                    // The insertion may have split the leaf, so the block's present leaf is looked
                    // up again.
                    Recount(leaf_of_[c.block]);
                }
                break;
            case Kind::kRemoved: {
                const uint16_t leaf = leaf_of_[c.block];
                RemoveEntry(leaf, IndexIn(leaf, c.block));
                leaf_of_[c.block] = 0;
                break;
            }
            case Kind::kReset:
                break;
        }
    }
    // Done once after the whole log, so the root is not lowered and raised again between changes.
    if (root_ != 0) CollapseRoot();
}

namespace {

// Flips the top bit and stores the high byte first: 5 becomes 0x8005, bytes 80 05, and 0 becomes
// 80 00.
void PutDataWord(char* at, uint16_t value) {
    const auto v = static_cast<uint16_t>(value ^ 0x8000);
    at[0] = static_cast<char>(v >> 8);
    at[1] = static_cast<char>(v & 0xFF);
}

}  // namespace

std::string EditedTree::NodeBytes(const Node& node) const {
    const auto entry_size = static_cast<size_t>(key_bytes_ + ix::kEntryTailSize);
    const auto kb = static_cast<size_t>(key_bytes_);
    std::string bytes(static_cast<size_t>(block_size_), '\0');
    PutU16LE(&bytes, df::kBlockNext, node.next);
    PutU16LE(&bytes, df::kBlockPrev, node.prev);
    PutU16LE(&bytes, df::kBlockLastOffset,
             static_cast<uint16_t>((static_cast<int>(node.entries.size()) - 1) *
                                   static_cast<int>(entry_size)));
    // Checked before the copying starts, as the loop writes through a bare pointer.
    if (df::kBlockHeadSize + node.entries.size() * entry_size > bytes.size())
        throw EngineError(DBIERR_INDEXCORRUPT, {"an index block overflows"});
    char* at = bytes.data() + df::kBlockHeadSize;
    if (node.keys.size() != node.entries.size() * kb)
        throw EngineError(DBIERR_INDEXCORRUPT, {"an index block lost its keys"});
    for (size_t i = 0; i < node.entries.size(); ++i) {
        const Entry& e = node.entries[i];
        if (e.count > kMaxEntryCount) {
            throw EngineError(DBIERR_TABLEFULL,
                              {"an index entry counts more records than its short holds"});
        }
        std::memcpy(at, node.keys.data() + i * kb, kb);
        PutDataWord(at + kb + ix::kEntryBlockOffset, e.child);
        PutDataWord(at + kb + ix::kEntryCountOffset, e.count);
        // An unused word still goes through the encoding, so it is stored as 80 00 and not as two
        // zero bytes.
        PutDataWord(at + kb + ix::kEntryUnusedOffset, 0);
        at += entry_size;
    }
    return bytes;
}

FileImage EditedTree::Image(std::string head, uint8_t stamp, uint32_t key) const {
    const int entry_size = key_bytes_ + ix::kEntryTailSize;
    PatchChainCounts(&head, entries_, in_use_, file_blocks_, first_, last_,
                     free_.empty() ? 0 : free_.front());
    // An empty tree is written with root 1 and zero levels; Load goes by the levels and reads it
    // back as empty.
    PutU16LE(&head, df::kIndexRoot, root_ == 0 ? 1 : root_);
    head[df::kIndexLevels] = static_cast<char>(levels_);
    head[df::kIndexStamp] = static_cast<char>(stamp);
    FileImage image;
    image.key = key;
    for (uint16_t n : dirty_) {
        if (n < nodes_.size() && nodes_[n].used) {
            image.blocks.emplace_back(n, NodeBytes(nodes_[n]));
            continue;
        }
        // A changed block no longer in use is written as an empty one that links to the next free
        // block, or to 0 at the list's end.
        const auto it = std::find(free_.begin(), free_.end(), n);
        if (it == free_.end()) continue;
        const uint16_t next = it + 1 == free_.end() ? 0 : *(it + 1);
        image.blocks.emplace_back(n, EncodePackedBlock(next, 0, {}, entry_size, block_size_));
    }
    // A 2048-byte header and three blocks of 2048 bytes give a length of 8192.
    if (whole_) image.truncate_to = head.size() + static_cast<uint64_t>(block_size_) * file_blocks_;
    // A tree whose counts and stamp stayed as they were keeps its header.
    image.header_written = !whole_ && head == written_head_;
    image.header = head;
    // Kept apart from written_head_, so an image that never reaches Written does not count as the
    // header on disk.
    pending_head_ = std::move(head);
    return image;
}

// Call it only after the image is stored: it forgets which blocks changed, and a later Image would
// leave them out.
void EditedTree::Written() {
    written_head_ = std::move(pending_head_);
    pending_head_.clear();
    dirty_.clear();
    whole_ = false;
}

}  // namespace diduriza::px
