// The header of a family file as bytes: the inverse of ParseHeader, with the
// values other programs expect of a writer (see the constants below).
#pragma once

#include <cstdint>
#include <string>

#include "paradox/header.h"

namespace diduriza::px {

// Bytes before block 1 for this structure: the used part rounded up to a
// multiple of 2048. Counts in the header do not change it.
uint32_t HeaderSizeFor(const FileHeader& header);

// The whole header (HeaderSizeFor bytes). Uses kind, file_type, version,
// level, has_extension, record_size, block_size, the counts and chain ends,
// index root and levels, key fields, fields, names, field numbers, sort order
// and code page, stamps, auto-increment, index flags and encryption1/2
// (encryption1 = the key for files without the extension; the writer puts
// 0xFF00FF00 there for those with it). update_time: seconds since 1970.
std::string EncodeHeader(const FileHeader& header, uint32_t update_time);

}  // namespace diduriza::px
