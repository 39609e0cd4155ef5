#include "paradox/foreign_file.h"

#include "paradox/bytes.h"
#include "paradox/format/db_format.h"

namespace diduriza::px {
namespace df = db_format;

namespace {

struct Signature {
    size_t offset;
    std::string_view bytes;
    const char* kind;
};

// The signatures of the formats most often found under a .db name.
constexpr Signature kSignatures[] = {
    {0, std::string_view("SQLite format 3\0", 16), "an SQLite database"},
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "an OLE compound file, as Thumbs.db is"},
    {0, "PK\x03\x04", "a ZIP archive"},
    {0, "\x1F\x8B", "a gzip file"},
    {12, std::string_view("\x62\x31\x05\x00", 4), "a Berkeley DB database"},
    {12, std::string_view("\x00\x05\x31\x62", 4), "a Berkeley DB database"},
    {12, std::string_view("\x61\x15\x06\x00", 4), "a Berkeley DB database"},
    {12, std::string_view("\x00\x06\x15\x61", 4), "a Berkeley DB database"},
};

}  // namespace

std::string ForeignFileKind(std::string_view head, uint64_t size) {
    if (head.size() <= df::kFileType) return "";
    const uint8_t type = GetU8(head, df::kFileType);
    const uint16_t header_size = GetU16LE(head, df::kHeaderSize);
    const bool type_ok = type <= df::kFileTypeCompositeSecondaryInc;
    const bool header_ok = header_size >= df::kFixedPartEnd && header_size <= size;
    // A file type and header size that fit are a Paradox file's, whatever
    // else its first bytes hold: damage there is for the check to report.
    if (type_ok && header_ok) return "";
    for (const Signature& s : kSignatures) {
        if (head.size() >= s.offset + s.bytes.size() &&
            head.substr(s.offset, s.bytes.size()) == s.bytes)
            return s.kind;
    }
    if (!type_ok && !header_ok) return "a file without a Paradox file type and header size";
    return "";
}

}  // namespace diduriza::px
