#include "paradox/index_tree.h"

#include <string>

#include "paradox/block_reader.h"
#include "paradox/bytes.h"
#include "paradox/format/db_format.h"
#include "paradox/format/index_format.h"

namespace diduriza::px {
namespace df = db_format;
namespace ix = index_format;

std::vector<FieldDesc> DataKeyFields(const FileHeader& data) {
    // Capped at the fields described: a header with 5 key fields but 3 descriptions gives 3, not a
    // read past the end of the vector.
    std::vector<FieldDesc> keys(
        data.fields.begin(),
        data.fields.begin() + std::min<size_t>(data.key_fields, data.fields.size()));
    return keys;
}

namespace {

class TreeWalker {
  public:
    TreeWalker(const FamilyFile& tree, const FamilyFile& data, const Chain& chain,
               const KeyComparer& order, Findings* findings)
        : tree_(tree),
          data_(data),
          chain_(chain),
          order_(order),
          findings_(findings),
          visited_(static_cast<size_t>(tree.header().file_blocks) + 1, 0),
          key_bytes_(static_cast<size_t>(order.key_bytes())),
          data_blocks_(&data, size_t{1} << 20) {}

    // Visits the block at `level`; its first key and the records below it.
    bool Visit(uint32_t block, int level, std::string* first_key, uint64_t* count) {
        const std::string& path = tree_.path();
        // Block numbers start at 1. The test against file_blocks also keeps the index into
        // visited_ in range, so it must come first.
        if (block == 0 || block > tree_.header().file_blocks || block > tree_.PhysicalBlocks()) {
            Report(0, -1, "entry leads to block " + std::to_string(block) + ", not in the file");
            return false;
        }
        // Marks are not cleared on the way back up, so a block shared by two parents is reported
        // as well as a true cycle, and no block is walked twice.
        if (visited_[block] != 0) {
            Report(block, -1, "block reached twice (a cycle in the tree)");
            return false;
        }
        visited_[block] = 1;
        const std::string bytes = tree_.ReadBlock(block);
        const int n = tree_.RecordCount(ParseBlockHead(bytes));
        // On failure the caller's first_key and count stay untouched, so they may be used only
        // after a true result.
        if (n <= 0) {
            Report(block, -1, n == 0 ? "empty index block" : "impossible entry count");
            return false;
        }
        const size_t rs = tree_.header().record_size;
        uint64_t sum = 0;
        std::string previous;
        for (int i = 0; i < n; ++i) {
            // With a record size of 10, entry 2 starts 20 bytes past the block head; the key comes
            // first, the block and count words after it.
            const std::string_view entry =
                std::string_view(bytes).substr(df::kBlockHeadSize + i * rs, rs);
            const std::string key(entry.substr(0, key_bytes_));
            const uint32_t child = DecodeDataWord(entry.substr(key_bytes_ + ix::kEntryBlockOffset));
            const uint64_t records =
                DecodeDataWord(entry.substr(key_bytes_ + ix::kEntryCountOffset));
            ++stats_.entries;
            if (i == 0) *first_key = key;
            // Equal neighbours pass, and order is judged only when the comparer is exact.
            if (i > 0 && order_.exact() && order_.Compare(previous, key) > 0) {
                Report(block, i, "entries out of key order");
            }
            previous = key;
            // The records this entry stands for: what its subtree holds
            // when that could be walked, the stored count otherwise.
            uint64_t below = records;
            if (level == 1) {
                CheckLeafEntry(block, i, key, child, records);
            } else {
                std::string child_key;
                uint64_t child_count = 0;
                if (Visit(child, level - 1, &child_key, &child_count)) {
                    // Compared byte for byte, not through order_: keys that merely sort as equal
                    // are still reported as different.
                    if (child_key != key)
                        Report(block, i,
                               "key differs from the first key of block " + std::to_string(child));
                    // A count is a word: a subtree of more records than it
                    // holds keeps the low 16 bits of its count.
                    if ((child_count & 0xFFFF) != records) {
                        // A child holding 70000 records matches a stored count of 4464 (70000 -
                        // 65536); any other count is reported.
                        Report(block, i,
                               "counts " + std::to_string(records) + " records, block " +
                                   std::to_string(child) + " holds " + std::to_string(child_count));
                    }
                    // The full sum goes up rather than the stored word, so the levels above and
                    // the final total work with a count that has not wrapped.
                    below = child_count;
                }
            }
            sum += below;
        }
        (void)path;
        *count = sum;
        return true;
    }

    // Call once, after the root's Visit has succeeded: it relies on the cursor and entry count
    // that the whole walk built up.
    void Finish(uint64_t total) {
        const FileHeader& th = tree_.header();
        if (next_leaf_ != chain_.blocks().size()) {
            Report(0, -1,
                   "level-1 entries cover " + std::to_string(next_leaf_) + " of the " +
                       std::to_string(chain_.blocks().size()) + " data blocks");
        }
        if (stats_.entries != th.num_records) {
            Report(0, -1,
                   "header counts " + std::to_string(th.num_records) + " entries, the tree holds " +
                       std::to_string(stats_.entries));
        }
        if (total != data_.header().num_records) {
            Report(0, -1,
                   "entries count " + std::to_string(total) + " records, the data file holds " +
                       std::to_string(data_.header().num_records));
        }
    }

    TreeStats stats() const { return stats_; }

  private:
    void CheckLeafEntry(uint32_t block, int i, const std::string& key, uint32_t child,
                        uint64_t records) {
        if (next_leaf_ >= chain_.blocks().size()) {
            Report(block, i,
                   "entry for data block " + std::to_string(child) + " beyond the data chain");
            // A block the file holds past the chain's end: the data file's
            // header or links lost it, not the index, and a repair that
            // trusted the chain would drop its rows.
            if (!data_past_chain_ && child >= 1 && child <= data_.PhysicalBlocks()) {
                data_past_chain_ = true;
                findings_->Add(DBIERR_FILECORRUPT, data_.path(), child, -1,
                               "the primary index names this block, which the file holds past "
                               "the end of its data chain");
            }
            return;
        }
        const ChainBlock& expected = chain_.blocks()[next_leaf_++];
        if (child != expected.number) {
            Report(block, i,
                   "entry names data block " + std::to_string(child) + ", the chain has block " +
                       std::to_string(expected.number) + " there");
            return;
        }
        if (records != expected.records) {
            Report(block, i,
                   "counts " + std::to_string(records) + " records, data block " +
                       std::to_string(child) + " holds " + std::to_string(expected.records));
        }
        if (expected.records > 0) {
            // The chain's walk may have kept the key; else leaves name the
            // data blocks in chain order: read them in runs.
            const std::string_view first =
                chain_.FirstKeyBytes() == key_bytes_
                    ? chain_.FirstKey(next_leaf_ - 1)
                    : data_blocks_.Get(child, 32).substr(df::kBlockHeadSize, key_bytes_);
            if (first != key) {
                Report(block, i,
                       "key differs from the first record of data block " + std::to_string(child));
            }
        }
    }

    // Block 0 stands for the tree as a whole and record -1 for no particular entry.
    void Report(uint32_t block, int64_t record, std::string what) {
        findings_->Add(DBIERR_INDEXCORRUPT, tree_.path(), block, record, std::move(what));
    }

    const FamilyFile& tree_;
    const FamilyFile& data_;
    const Chain& chain_;
    const KeyComparer& order_;
    Findings* findings_;
    std::vector<uint8_t> visited_;
    size_t key_bytes_;
    BlockReader data_blocks_;
    size_t next_leaf_ = 0;
    bool data_past_chain_ = false;
    TreeStats stats_;
};

bool CheckTreeHeader(const FamilyFile& tree, const FamilyFile& data, Findings* findings) {
    const FileHeader& th = tree.header();
    const std::vector<FieldDesc> keys = DataKeyFields(data.header());
    bool same = th.fields.size() == keys.size();
    // Testing `same` first ends the loop at the first mismatch and keeps th.fields[i] in range
    // when the field counts differ.
    for (size_t i = 0; same && i < keys.size(); ++i) {
        same = th.fields[i].type == keys[i].type && th.fields[i].size == keys[i].size;
    }
    if (!same) {
        findings->Add(DBIERR_INDEXCORRUPT, tree.path(),
                      "key fields do not match those of " + data.path());
    }
    return same;
}

}  // namespace

TreeStats CheckIndexTree(const FamilyFile& tree, const FamilyFile& data, const Chain& data_chain,
                         const KeyComparer& order, Findings* findings) {
    if (!CheckTreeHeader(tree, data, findings)) return {};
    WalkIndexChain(tree, findings);
    const FileHeader& th = tree.header();
    TreeWalker walker(tree, data, data_chain, order, findings);
    // With no records in either header or in the chain there is nothing to walk, whatever the
    // level count says.
    if (th.num_records == 0 && data.header().num_records == 0 && data_chain.total_records() == 0) {
        return {};
    }
    // Visit counts levels down to 1, so it must not be started at 0.
    if (th.index_levels == 0) {
        findings->Add(DBIERR_INDEXCORRUPT, tree.path(), "the index is empty, the data file is not");
        return {};
    }
    std::string first_key;
    uint64_t total = 0;
    // If the root cannot be walked the totals mean nothing and are skipped; a failure further down
    // does not prevent them.
    if (walker.Visit(th.index_root, th.index_levels, &first_key, &total)) walker.Finish(total);
    return walker.stats();
}

}  // namespace diduriza::px

namespace diduriza::px {

uint32_t FindDataBlock(const FamilyFile& tree, std::string_view key, const KeyComparer& order) {
    const FileHeader& th = tree.header();
    if (th.num_records == 0 || th.index_levels == 0) return 0;
    const size_t rs = th.record_size;
    const auto key_bytes = static_cast<size_t>(order.key_bytes());
    uint32_t block = th.index_root;
    for (int level = th.index_levels; level >= 1; --level) {
        // Checked at each level, since the number comes from the entry above; the level count
        // bounds the loop even if blocks point back at each other.
        if (block == 0 || block > th.file_blocks || block > tree.PhysicalBlocks()) return 0;
        const std::string bytes = tree.ReadBlock(block);
        const int n = tree.RecordCount(ParseBlockHead(bytes));
        if (n <= 0) return 0;
        const std::string_view entries = std::string_view(bytes).substr(df::kBlockHeadSize);
        int chosen = 0;
        for (int i = 1; i < n; ++i) {
            // Stops at equality, because records with the key may already begin in the block
            // before. With entries 10, 20, 30, a search for 20 takes 10, for 25 takes 20, and for
            // 5 takes 10 as the first. Only key.size() bytes are compared, which lets a prefix
            // work.
            if (order.Compare(entries.substr(i * rs, key.size()), key) >= 0) break;
            chosen = i;
        }
        const std::string_view entry = entries.substr(static_cast<size_t>(chosen) * rs, rs);
        block = DecodeDataWord(entry.substr(key_bytes + ix::kEntryBlockOffset));
    }
    // Taken straight from a level-1 entry and not checked here against the data file's blocks.
    return block;
}

}  // namespace diduriza::px
