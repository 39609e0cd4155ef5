#include "paradox/salvage/block_proof.h"

#include <algorithm>
#include <functional>

#include "paradox/field_codec.h"
#include "paradox/format/db_format.h"
#include "paradox/index_tree.h"
#include "paradox/salvage/salvage_source.h"

namespace diduriza::px {

BlockProof::BlockProof(const SalvageSource& source, const FileHeader& structure)
    : source_(source), structure_(structure), record_size_(source.geometry().record_size) {
    if (structure.key_fields > 0 && structure.file_type == db_format::kFileTypeKeyed)
        keys_.emplace(DataKeyFields(structure), std::vector<bool>{}, &SortOrderOf(structure), false);
}

std::string_view BlockProof::Records(std::string_view bytes, uint32_t records) const {
    const size_t start = std::min<size_t>(db_format::kBlockHeadSize, bytes.size());
    return bytes.substr(start, std::min(bytes.size() - start, records * record_size_));
}

std::string_view BlockProof::Content(uint32_t n, std::string_view bytes, uint32_t records,
                                    std::string* raw) const {
    if (source_.geometry().key == 0) return Records(bytes, records);
    const size_t present = source_.ReadBlock(n, raw, /*decrypt=*/false);
    return std::string_view(*raw).substr(0, present);
}

std::string BlockProof::Judge(uint32_t n, std::string_view bytes, uint32_t records) {
    const std::string_view all = Records(bytes, records);
    // Records that do not decode, and keys that do not rise after the one
    // before: a damaged record or two leave the rest of the block standing,
    // bytes no writer left show at half of them or more. Records the end
    // of the file cuts off say nothing of the block.
    uint32_t bad = 0, whole = 0;
    std::string_view previous;
    for (uint32_t s = 0; s < records; ++s) {
        const std::string_view record = all.substr(std::min(all.size(), s * record_size_), record_size_);
        if (record.size() < record_size_) break;
        ++whole;
        if (HoldsInvalidValue(structure_.fields, record)) {
            ++bad;
            continue;
        }
        if (keys_ && keys_->exact() && !previous.empty() &&
            keys_->Compare(previous.substr(0, static_cast<size_t>(keys_->key_bytes())),
                           record.substr(0, static_cast<size_t>(keys_->key_bytes()))) >= 0)
            ++bad;
        previous = record;
    }
    if (whole >= 2 && bad * 2 >= whole)
        return std::to_string(bad) + " of the block's " + std::to_string(whole) +
               " records do not decode or are out of key order: the block holds bytes no "
               "writer left there";
    std::string raw, other, other_raw;
    const std::string_view content = Content(n, bytes, records, &raw);
    const size_t hash = std::hash<std::string_view>()(content);
    const bool blank = std::all_of(all.begin(), all.end(), [](char c) { return c == 0; });
    if (!blank) {
        const auto [from, to] = seen_.equal_range(hash);
        for (auto it = from; it != to; ++it) {
            const size_t present = source_.ReadBlock(it->second.block, &other);
            other.resize(present);
            if (Content(it->second.block, other, it->second.records, &other_raw) == content)
                return "the block holds the same bytes as block " +
                       std::to_string(it->second.block);
        }
    }
    seen_.emplace(hash, Seen{n, records});
    return {};
}

}  // namespace diduriza::px
