// Graphic blobs carry an 8-byte prefix before the picture; the dump form
// hashes the picture alone, as other readers return it.
#pragma once

#include <string>

#include "paradox/field_type.h"
#include "paradox/format/mb_format.h"

namespace diduriza::px {

inline std::string CanonicalBlobBytes(FieldType type, std::string bytes) {
    if (type == FieldType::kGraphic && bytes.size() >= mb_format::kPrefixSize) {
        bytes.erase(0, mb_format::kPrefixSize);
    }
    return bytes;
}

}  // namespace diduriza::px
