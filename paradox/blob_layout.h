// What a blob of each type holds at its start, and so which of its bytes the
// record's leader copies. One rule for every reader, check, copy and salvage:
//
//   memo, binary          the leader copies the first bytes
//   graphic, OLE          an 8-byte prefix, then the data: the leader copies
//                         the bytes after the prefix (or, as some writers
//                         store it, the first bytes)
//   formatted memo        a table of formatting runs, then the text:
//                           +0  4  count (the runs below are one fewer)
//                           +4  4  text length, counting its trailing NUL
//                           +8  6 each  the runs
//                           then the text, then the rest of the formatting;
//                         the leader copies the bytes from the text on (or,
//                         for a blob not in that layout, the first bytes)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "paradox/field_type.h"

namespace diduriza::px {

// Where a formatted memo's text lies in its blob (without the trailing NUL);
// nothing when the blob is not in the formatted layout.
struct FormattedText {
    size_t offset = 0;
    size_t length = 0;
};
std::optional<FormattedText> FindFormattedText(std::string_view blob);

// The offset of the blob's bytes a writer copies into the leader.
size_t LeaderSource(FieldType type, std::string_view blob);

// Whether the leader (the record's copy) belongs to this blob: it copies the
// bytes from LeaderSource, or the first bytes. A leader longer than what is
// left of the blob compares over the blob's bytes only.
bool LeaderAgrees(FieldType type, std::string_view leader, std::string_view blob);

// The leader bytes of a blob field: the leader_size bytes from LeaderSource
// (from the start for a blob the leader holds whole), zero-padded.
std::string MakeLeader(FieldType type, std::string_view blob, size_t leader_size);

// The text a memo or formatted memo holds, in the table's code page: a memo
// whole, a formatted memo's text without its formatting.
std::string_view MemoText(FieldType type, std::string_view blob);

}  // namespace diduriza::px
