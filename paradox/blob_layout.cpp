/*
 * Finds the text of a formatted memo and decides which bytes of a blob its leader copies.
 * MakeLeader and LeaderAgrees both take the position from LeaderSource, so a leader made here
 * agrees with its own blob.
 */
#include "paradox/blob_layout.h"

#include <algorithm>

#include "paradox/bytes.h"
#include "paradox/format/mb_format.h"

namespace diduriza::px {
namespace mf = mb_format;

std::optional<FormattedText> FindFormattedText(std::string_view blob) {
    if (blob.size() < mf::kFormattedRuns) return std::nullopt;
    // Widened to 64 bits so that a huge count or length cannot wrap the bounds check. Count 3 and
    // length 6 give offset 8 + 2 * 6 = 20 and a text of 5 bytes.
    const uint64_t count = GetU32LE(blob, mf::kFormattedCount);
    const uint64_t length = GetU32LE(blob, mf::kFormattedTextLength);
    if (count == 0 || length == 0) return std::nullopt;
    const uint64_t offset = mf::kFormattedRuns + (count - 1) * mf::kFormattedRunSize;
    // The text ends in its NUL inside the blob: anything else is no such table.
    if (offset + length > blob.size() || blob[static_cast<size_t>(offset + length - 1)] != '\0')
        return std::nullopt;
    return FormattedText{static_cast<size_t>(offset), static_cast<size_t>(length - 1)};
}

size_t LeaderSource(FieldType type, std::string_view blob) {
    switch (type) {
        case FieldType::kGraphic:
        case FieldType::kOle:
            return blob.size() > mf::kPrefixSize ? mf::kPrefixSize : 0;
        case FieldType::kFmtMemo: {
            const std::optional<FormattedText> text = FindFormattedText(blob);
            return text ? text->offset : 0;
        }
        default:
            return 0;
    }
}

bool LeaderAgrees(FieldType type, std::string_view leader, std::string_view blob) {
    // Both sides are cut to the shorter of the leader and the bytes left, so an empty blob agrees
    // with any leader. The test of at comes first because substr throws past the end.
    const auto copies = [&](size_t at) {
        return at <= blob.size() &&
               blob.substr(at, leader.size()) == leader.substr(0, blob.size() - at);
    };
    const size_t source = LeaderSource(type, blob);
    return copies(0) || (source != 0 && copies(source));
}

std::string MakeLeader(FieldType type, std::string_view blob, size_t leader_size) {
    std::string leader(leader_size, '\0');
    // A blob the leader holds whole is read from it as it stands.
    const size_t source = blob.size() <= leader_size ? 0 : LeaderSource(type, blob);
    // A 12-byte graphic with a 10-byte leader copies bytes 8 to 11 and leaves six zeros.
    const std::string_view copied = blob.substr(source, leader_size);
    std::copy(copied.begin(), copied.end(), leader.begin());
    return leader;
}

std::string_view MemoText(FieldType type, std::string_view blob) {
    if (type != FieldType::kFmtMemo) return blob;
    const std::optional<FormattedText> text = FindFormattedText(blob);
    return text ? blob.substr(text->offset, text->length) : blob;
}

}  // namespace diduriza::px
