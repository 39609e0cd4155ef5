// A block whose head reads may still hold bytes no writer put there: a copy
// of another block, the garbage a block decrypts to under another block's
// number, records torn between two writes. Its records count only once the
// block proves itself: most of them decode, a keyed table's keys rise
// through it, and it is not a copy of a block salvaged before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "paradox/header.h"
#include "paradox/key_compare.h"

namespace diduriza::px {

class SalvageSource;

class BlockProof {
  public:
    BlockProof(const SalvageSource& source, const FileHeader& structure);

    // Why block n (its bytes as read, records live slots) is not taken as
    // a writer left it; empty when it proves itself.
    std::string Judge(uint32_t n, std::string_view bytes, uint32_t records);

  private:
    // The live records' bytes: the part a copy of another block repeats.
    std::string_view Records(std::string_view bytes, uint32_t records) const;
    // What a copy of block n repeats: its records, or, encrypted, its
    // stored bytes (the copy decrypts under its own number to other ones).
    std::string_view Content(uint32_t n, std::string_view bytes, uint32_t records,
                             std::string* raw) const;

    const SalvageSource& source_;
    const FileHeader& structure_;
    size_t record_size_;
    std::optional<KeyComparer> keys_;
    struct Seen {
        uint32_t block;
        uint32_t records;
    };
    // Hash of each proven block's records, to the block.
    std::unordered_multimap<size_t, Seen> seen_;
};

}  // namespace diduriza::px
