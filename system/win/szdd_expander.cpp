/*
 * Turns packed SZDD bytes back into the original data by way of a ring that holds the latest
 * output. ParseSzddHeader comes first, the size it finds goes to the constructor, the bytes after
 * the header go to Feed in pieces of any length, and Finish closes the run. Feed keeps the control
 * byte, the count of open items and a half-read pair in members, so a piece may end between any
 * two bytes. All output passes through Emit, which checks the stated size before it appends.
 */
#include "system/win/szdd_expander.h"

#include <cstring>

namespace diduriza::win {

bool ParseSzddHeader(std::string_view data, SzddHeader* header) {
    // Must come first: the reads below reach up to offset 13.
    if (data.size() < szdd::kHeaderSize) return false;
    if (std::memcmp(data.data() + szdd::kMagicOffset, szdd::kMagic, sizeof szdd::kMagic) != 0) {
        return false;
    }
    header->mode = static_cast<uint8_t>(data[szdd::kModeOffset]);
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) {
        // Goes from the highest byte down, so the stored bytes 00 01 00 00 give 256.
        size = (size << 8) | static_cast<uint8_t>(data[szdd::kExpandedSizeOffset + i]);
    }
    header->expanded_size = size;
    return true;
}

SzddExpander::SzddExpander(uint32_t expanded_size) : expanded_size_(expanded_size) {
    ring_.fill(szdd::kRingFill);
}

sys::Status SzddExpander::Emit(uint8_t byte, std::string* out) {
    if (produced_ >= expanded_size_) {
        return sys::Status::Error(sys::StatusCode::kIoError,
                                  "packed data yields more than its stated size");
    }
    out->push_back(static_cast<char>(byte));
    ring_[ring_pos_] = byte;
    // The ring size is a power of two, so the mask takes 4095 + 1 back to 0.
    ring_pos_ = (ring_pos_ + 1) & szdd::kRingMask;
    ++produced_;
    return sys::Status::Ok();
}

sys::Status SzddExpander::Feed(std::string_view packed, std::string* out) {
    for (const char c : packed) {
        const auto byte = static_cast<uint8_t>(c);
        if (items_left_ == 0) {
            control_ = byte;
            items_left_ = szdd::kItemsPerGroup;
            continue;
        }
        const bool literal = (control_ & 1) != 0;
        if (literal) {
            if (sys::Status s = Emit(byte, out); !s.ok()) return s;
        } else if (!have_half_pair_) {
            half_pair_ = byte;
            have_half_pair_ = true;
            continue;  // the same item goes on with its second byte
        } else {
            have_half_pair_ = false;
            // The pair F0 F2 gives position 0x0F0 | 0xF00 = 4080 and length 2 + 3 = 5.
            size_t from = half_pair_ | (static_cast<size_t>(byte & 0xF0) << 4);
            const size_t length = (byte & 0x0F) + szdd::kMinMatch;
            // Byte by byte: a reference may overlap the bytes it produces.
            for (size_t i = 0; i < length; ++i) {
                // On failure the bytes emitted so far stay in *out.
                if (sys::Status s = Emit(ring_[from], out); !s.ok()) return s;
                from = (from + 1) & szdd::kRingMask;
            }
        }
        // Reached only by a finished item; a first half leaves the control bit in place for its
        // second byte.
        control_ >>= 1;
        --items_left_;
    }
    return sys::Status::Ok();
}

sys::Status SzddExpander::Finish() const {
    if (have_half_pair_) {
        return sys::Status::Error(sys::StatusCode::kIoError,
                                  "packed data ends inside a back-reference");
    }
    if (produced_ != expanded_size_) {
        return sys::Status::Error(sys::StatusCode::kIoError,
                                  "packed data ends after " + std::to_string(produced_) + " of " +
                                      std::to_string(expanded_size_) + " bytes");
    }
    return sys::Status::Ok();
}

}  // namespace diduriza::win
