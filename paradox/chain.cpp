/*
 * Follows the block links of a data file from its header, collects each block's number and record
 * count, and reports broken links and counts as findings. WalkChain marks the blocks it visits in
 * seen, and the free-list walk then continues on the same marks, so that what stays unmarked is an
 * orphan. Chain keeps running record totals, which turn a position into block and slot by binary
 * search. WalkIndexChain makes the same walk and reports its problems as index damage.
 */
#include "paradox/chain.h"

#include <algorithm>
#include <string>

#include "paradox/block_reader.h"
#include "paradox/bytes.h"
#include "paradox/format/db_format.h"

namespace diduriza::px {
namespace df = db_format;

// starts_ has one entry more than blocks_: counts of 3, 0 and 5 make it 0, 3, 3, 8.
void Chain::Append(ChainBlock b) {
    if (starts_.empty()) starts_.push_back(0);
    blocks_.push_back(b);
    starts_.push_back(starts_.back() + b.records);
}

// i must be below total_records(), which also rules out an empty chain.
size_t Chain::IndexOf(uint64_t i) const {
    // starts_ is sorted; find the block whose range holds i.
    const auto it = std::upper_bound(starts_.begin() + 1, starts_.end(), i);
    // The first start above i lies behind any empty blocks: with starts 0, 3, 3, 8, position 3
    // belongs to the third block, not to the empty second.
    return static_cast<size_t>(it - starts_.begin()) - 1;
}

void Chain::Locate(uint64_t i, uint16_t* block, uint16_t* slot) const {
    const size_t k = IndexOf(i);
    *block = blocks_[k].number;
    *slot = static_cast<uint16_t>(i - starts_[k]);
}

namespace {

// Block heads read with their neighbours: a chain written in file order
// costs one read of the system per run of blocks, not one per block.
class HeadReader {
  public:
    explicit HeadReader(const FamilyFile& file) : blocks_(&file, kBudget) {}
    BlockHead Read(uint32_t n) {
        // block_ points into the reader's buffer, so it holds only until the next Read.
        block_ = blocks_.Get(n, kRun);
        return {GetU16LE(block_, 0), GetU16LE(block_, 2), GetS16LE(block_, 4)};
    }
    // The block the last Read() read.
    std::string_view block() const { return block_; }

  private:
    static constexpr size_t kBudget = size_t{1} << 20;
    static constexpr uint32_t kRun = 32;
    BlockReader blocks_;
    std::string_view block_;
};

// What the first keys of a walk may take; beyond it the index check reads
// the blocks again.
constexpr size_t kFirstKeysBudget = size_t{16} << 20;

// seen must already hold 1 for the blocks of the used chain; those met here get 2, and the two
// marks tell a cross-link from a cycle.
void WalkFreeList(const FamilyFile& file, HeadReader* heads, std::vector<uint8_t>* seen,
                  Findings* findings) {
    const FileHeader& h = file.header();
    const std::string& path = file.path();
    uint32_t n = h.first_free_block;
    uint32_t steps = 0;
    while (n != 0) {
        if (n > h.file_blocks || n > file.PhysicalBlocks()) {
            findings->Add(DBIERR_FILECORRUPT, path, n, -1, "free list leads out of the file");
            return;
        }
        if ((*seen)[n] != 0) {
            findings->Add(
                DBIERR_FILECORRUPT, path, n, -1,
                (*seen)[n] == 1 ? "free list leads into the used chain" : "free list has a cycle");
            return;
        }
        (*seen)[n] = 2;
        if (++steps > h.file_blocks) return;
        n = heads->Read(n).next;
    }
}

}  // namespace

Chain WalkChain(const FamilyFile& file, Findings* findings, size_t first_key_bytes) {
    const FileHeader& h = file.header();
    const std::string& path = file.path();
    Chain chain;
    // Keys are kept only when they fit a block and the whole file's stay within 16 MiB: for 65,535
    // blocks, 100 bytes each are kept and 300 are not.
    const size_t key_bytes =
        first_key_bytes <= h.block_size - df::kBlockHeadSize &&
                first_key_bytes * h.file_blocks <= kFirstKeysBudget
            ? first_key_bytes
            : 0;
    chain.KeepFirstKeys(key_bytes);
    HeadReader heads(file);
    std::vector<uint8_t> seen(static_cast<size_t>(h.file_blocks) + 1, 0);
    uint32_t n = h.first_block;
    uint32_t prev = 0;
    bool broken = false;
    while (n != 0) {
        if (n > h.file_blocks || n > file.PhysicalBlocks()) {
            // The bad link stands in prev, so the finding names that block; 0 means the header's
            // own link.
            findings->Add(DBIERR_FILECORRUPT, path, prev, -1,
                          "link to block " + std::to_string(n) + " leads out of the file");
            broken = true;
            break;
        }
        if (seen[n] != 0) {
            findings->Add(DBIERR_FILECORRUPT, path, prev, -1,
                          "link to block " + std::to_string(n) + " closes a cycle");
            broken = true;
            break;
        }
        seen[n] = 1;
        const BlockHead head = heads.Read(n);
        if (head.prev != prev) {
            findings->Add(
                DBIERR_FILECORRUPT, path, n, -1,
                "back link " + std::to_string(head.prev) + ", expected " + std::to_string(prev));
        }
        int count = file.RecordCount(head);
        if (count < 0) {
            findings->Add(
                DBIERR_FILECORRUPT, path, n, -1,
                "record count field " + std::to_string(head.last_offset) + " is impossible");
            // The block stays in the chain with no records, so that the walk can go on through its
            // next link.
            count = 0;
        }
        // A short last block is normal as long as the records it holds are
        // there; bytes cut off inside them are lost data, not zeros.
        const uint64_t start = h.header_size + static_cast<uint64_t>(n - 1) * h.block_size;
        const uint64_t used =
            start + df::kBlockHeadSize + static_cast<uint64_t>(count) * h.record_size;
        if (used > file.size()) {
            // Avoids an unsigned wrap when the file ends inside the block's head. Otherwise whole
            // is also the 0-based slot of the first lost record: 450 bytes behind the head with
            // 100-byte records give 4.
            const int64_t whole = file.size() < start + df::kBlockHeadSize
                                      ? 0
                                      : (file.size() - start - df::kBlockHeadSize) / h.record_size;
            findings->Add(DBIERR_FILECORRUPT, path, n, whole,
                          "the file ends inside the block's records (" + std::to_string(whole) +
                              " of " + std::to_string(count) + " present)");
            count = static_cast<int>(whole);
        }
        chain.Append({static_cast<uint16_t>(n), static_cast<uint16_t>(count)});
        // Added for empty blocks too, whose bytes need not be a key, so that FirstKey(k) stays in
        // step with chain index k.
        if (key_bytes != 0) chain.AppendFirstKey(heads.block().substr(df::kBlockHeadSize, key_bytes));
        prev = n;
        n = head.next;
    }
    // After a break the totals could differ for that reason alone, so the header is compared only
    // with a chain walked to its end.
    if (!broken) {
        if (!chain.blocks().empty() && chain.blocks().back().number != h.last_block) {
            findings->Add(DBIERR_HEADERCORRUPT, path,
                          "last block " + std::to_string(h.last_block) +
                              " but the chain ends at block " +
                              std::to_string(chain.blocks().back().number));
        }
        if (chain.blocks().size() != h.blocks_in_use) {
            findings->Add(DBIERR_HEADERCORRUPT, path,
                          "header counts " + std::to_string(h.blocks_in_use) +
                              " blocks in use, the chain has " +
                              std::to_string(chain.blocks().size()));
        }
        if (chain.total_records() != h.num_records) {
            findings->Add(DBIERR_HEADERCORRUPT, path,
                          "header counts " + std::to_string(h.num_records) +
                              " records, the blocks hold " + std::to_string(chain.total_records()));
        }
    }
    WalkFreeList(file, &heads, &seen, findings);
    // Blocks behind a break in either list are unmarked as well and count as orphans.
    for (uint32_t b = 1; b < seen.size(); ++b) {
        if (seen[b] == 0) chain.AddOrphan(static_cast<uint16_t>(b));
    }
    return chain;
}

Chain WalkIndexChain(const FamilyFile& file, Findings* findings) {
    Findings own;
    Chain chain = WalkChain(file, &own);
    // Only the error code changes; place and text are kept.
    for (const Problem& p : own.problems())
        findings->Add(DBIERR_INDEXCORRUPT, p.file, p.block, p.record, p.what);
    return chain;
}

}  // namespace diduriza::px
