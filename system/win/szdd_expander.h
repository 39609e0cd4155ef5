// Unpacks SZDD data (see szdd_format.h) as it arrives, never producing more
// than the header states: damaged data ends in an error, not in wild output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "system/status.h"
#include "system/win/szdd_format.h"

namespace diduriza::win {

// The header fields that matter for unpacking.
struct SzddHeader {
    uint8_t mode = 0;
    uint32_t expanded_size = 0;
};

// True when data begins with a whole SZDD header; fills *header.
bool ParseSzddHeader(std::string_view data, SzddHeader* header);

class SzddExpander {
  public:
    explicit SzddExpander(uint32_t expanded_size);

    // Unpacks the next piece of packed data (after the header) and appends the
    // bytes it yields to *out. Fails when the data would yield more than the
    // stated size.
    sys::Status Feed(std::string_view packed, std::string* out);
    // Fails when the data ended before the stated size was reached or in the
    // middle of a back-reference.
    sys::Status Finish() const;

    uint64_t produced() const { return produced_; }

  private:
    sys::Status Emit(uint8_t byte, std::string* out);

    std::array<uint8_t, szdd::kRingSize> ring_;
    size_t ring_pos_ = szdd::kRingStart;
    uint32_t expanded_size_;
    uint64_t produced_ = 0;
    uint8_t control_ = 0;
    int items_left_ = 0;  // items still governed by control_
    bool have_half_pair_ = false;
    uint8_t half_pair_ = 0;
};

}  // namespace diduriza::win
