// Decoding of one field's bytes into a Value, and the checks the integrity
// check makes on them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/header.h"
#include "paradox/value.h"

namespace diduriza::px {

class BlobFile;

struct DecodeContext {
    int text_code_page = 0;                 // for UTF-8 text (0 = default)
    int canonical_code_page = 0;            // for the dump form (0 = raw)
    std::shared_ptr<const BlobFile> blobs;  // may be null
};

Value DecodeField(const FieldDesc& field, std::string_view bytes, const DecodeContext& context);

// What is wrong with the stored bytes of a field (empty when nothing): a
// logical byte or a BCD head no writer produces. Odd dates, times and bytes
// after an Alpha value's end occur in tables the vendor shipped, so they are
// values, not damage.
std::string CheckFieldBytes(const FieldDesc& field, std::string_view bytes);
// True when a field of the record fails CheckFieldBytes.
bool HoldsInvalidValue(const std::vector<FieldDesc>& fields, std::string_view record);

// The BCD digits as decimal text, "[-]I[.F]" with exactly `decimals` digits
// after the point. A digit nibble above 9 (left by conversions from floating
// point) ends the significant digits: it and the nibbles after it count as 0.
std::string DecodeBcd(std::string_view bytes, int decimals);

}  // namespace diduriza::px
