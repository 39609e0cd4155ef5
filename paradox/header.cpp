/*
 * Turns the leading bytes of a family file into a FileHeader and throws on contradictions between
 * its parts. ParseHeader copies the fixed part raw, checks it, lets the version byte pick the
 * layout, then walks field info, names and header size, each step starting where the last one
 * ended. Later steps rely on limits the earlier ones have proved, so their order matters. The
 * counts are compared with the file's length separately, since that pass depends on the
 * HeaderCheck asked for.
 */
#include "paradox/header.h"

#include <algorithm>

#include "paradox/bytes.h"
#include "paradox/codepage.h"
#include "paradox/errors.h"
#include "paradox/format/index_format.h"
#include "paradox/table_rules.h"

namespace diduriza::px {
namespace df = db_format;

namespace {

constexpr uint32_t kPointerSize = 4;

// Never returns, so callers go on to use a checked pointer, optional or range without an else
// branch.
[[noreturn]] void Corrupt(const std::string& file, const std::string& what) {
    throw EngineError(DBIERR_HEADERCORRUPT, {"File: " + file, what});
}

// Trees hold only key fields plus a 6-byte tail in each record, and their headers carry neither
// the extension nor field names.
bool IsIndexTree(FileKind kind) {
    return kind == FileKind::kPrimaryIndex || kind == FileKind::kSecondaryTree;
}

// Reads NUL-terminated strings in [pos, end); false when one runs past end.
bool ReadCString(std::string_view b, size_t* pos, size_t end, std::string* out) {
    // The NUL itself must lie before the stop. On failure neither the position nor the output has
    // changed.
    const size_t stop = std::min(end, b.size());
    const size_t nul = b.find('\0', *pos);
    if (nul == std::string_view::npos || nul >= stop) return false;
    *out = std::string(b.substr(*pos, nul - *pos));
    *pos = nul + 1;
    return true;
}

// Copies values without judging them and needs at least 0x58 bytes. Fields with a meaning only in
// index files are read for every kind.
void ParseFixedPart(std::string_view b, FileHeader* h) {
    h->record_size = GetU16LE(b, df::kRecordSize);
    h->header_size = GetU16LE(b, df::kHeaderSize);
    h->file_type = GetU8(b, df::kFileType);
    h->block_size = static_cast<uint32_t>(GetU8(b, df::kBlockSizeCode)) * 1024;
    h->num_records = GetU32LE(b, df::kNumRecords);
    h->blocks_in_use = GetU16LE(b, df::kBlocksInUse);
    h->file_blocks = GetU16LE(b, df::kFileBlocks);
    h->first_block = GetU16LE(b, df::kFirstBlock);
    h->last_block = GetU16LE(b, df::kLastBlock);
    h->modified1 = GetU8(b, df::kModifiedFlags1);
    h->index_field_number = GetU8(b, df::kIndexFieldNumber);
    h->index_root = GetU16LE(b, df::kIndexRoot);
    h->index_levels = GetU8(b, df::kIndexLevels);
    h->num_fields = GetU16LE(b, df::kNumFields);
    h->key_fields = GetU16LE(b, df::kKeyFields);
    h->encryption1 = GetU32LE(b, df::kEncryption1);
    h->sort_order = GetU8(b, df::kSortOrder);
    h->modified2 = GetU8(b, df::kModifiedFlags2);
    h->index_stamp = GetU8(b, df::kIndexStamp);
    h->change_count1 = GetU8(b, df::kChangeCount1);
    h->change_count2 = GetU8(b, df::kChangeCount2);
    h->primary_stamp_copy = GetU8(b, df::kPrimaryStampCopy);
    h->version = GetU8(b, df::kVersion);
    h->auto_increment = static_cast<int32_t>(GetU32LE(b, df::kAutoIncrement));
    h->first_free_block = GetU16LE(b, df::kFirstFreeBlock);
    h->index_flags = GetU8(b, df::kIndexFlags);
}

// Besides refusing bad values, this sets up the later arithmetic: a nonzero block size keeps
// CheckHeaderCounts from dividing by zero, and a header no longer than the file keeps its unsigned
// subtraction from wrapping.
void CheckFixedPart(const FileHeader& h, uint64_t file_size, const std::string& file) {
    if (!FileTypeFits(h.kind, h.file_type)) {
        Corrupt(file, "file type " + std::to_string(h.file_type) + " does not fit the file");
    }
    // Gives back the stored size byte: 4096 yields 4, and a stored 0 stays 0 and is refused.
    const int code = static_cast<int>(h.block_size / 1024);
    if (code < df::kMinBlockSizeCode || code > df::kMaxBlockSizeCode) {
        Corrupt(file, "block size code " + std::to_string(code) + " out of range");
    }
    if (h.header_size < df::kFixedPartEnd || h.header_size > file_size) {
        Corrupt(file, "header size " + std::to_string(h.header_size) + " does not fit a file of " +
                          std::to_string(file_size) + " bytes");
    }
    if (h.num_fields == 0 || h.num_fields > df::kMaxFields) {
        Corrupt(file, "field count " + std::to_string(h.num_fields) + " out of range");
    }
    // A block must hold its 6-byte head and at least one record, so 2042 is the largest record
    // size for a 2048-byte block.
    if (h.record_size == 0 ||
        static_cast<uint32_t>(h.record_size) + df::kBlockHeadSize > h.block_size) {
        Corrupt(file, "record size " + std::to_string(h.record_size) + " does not fit a block of " +
                          std::to_string(h.block_size));
    }
    // A keyed table needs between one key field and all of its fields; an unkeyed one must state
    // exactly zero. For trees the number of levels is bounded instead.
    switch (h.kind) {
        case FileKind::kTable:
            if (h.file_type == df::kFileTypeKeyed
                    ? (h.key_fields == 0 || h.key_fields > h.num_fields)
                    : h.key_fields != 0) {
                Corrupt(file, "key field count " + std::to_string(h.key_fields) +
                                  " does not fit the table");
            }
            break;
        case FileKind::kSecondaryData:
            if (h.key_fields == 0 || h.key_fields > h.num_fields) {
                Corrupt(file, "key field count " + std::to_string(h.key_fields) + " out of range");
            }
            break;
        case FileKind::kPrimaryIndex:
        case FileKind::kSecondaryTree:
            if (h.index_levels > index_format::kMaxTreeLevels) {
                Corrupt(file, "index levels " + std::to_string(h.index_levels) + " out of range");
            }
            break;
    }
}

}  // namespace

// Expects a header that has passed CheckFixedPart, as the divisions and subtractions here are not
// guarded again.
void CheckHeaderCounts(const FileHeader& h, uint64_t file_size, const std::string& file) {
    // Rounds up, so a cut last block still counts. With a 2048-byte header and 4096-byte blocks, a
    // file of 7168 bytes has 5120 left: 2 physical blocks, but only 1 whole one.
    const uint64_t physical = (file_size - h.header_size + h.block_size - 1) / h.block_size;
    if (h.file_blocks > physical) {
        Corrupt(file, "header counts " + std::to_string(h.file_blocks) +
                          " blocks, the file holds " + std::to_string(physical));
    }
    // A data file's writer counts every block it adds before anything reads
    // it: whole blocks past the count mean the counts were lost, and reading
    // only the counted ones would give a smaller table as sound. (Index
    // files keep blocks past their count, and a short tail is a cut block.)
    const uint64_t whole = (file_size - h.header_size) / h.block_size;
    if (h.kind == FileKind::kTable && whole > h.file_blocks) {
        Corrupt(file, "the file holds " + std::to_string(whole) + " whole blocks, the header counts " +
                          std::to_string(h.file_blocks));
    }
    // Blocks are numbered from 1 and 0 means none, so a number equal to the block count is still
    // valid.
    if (h.blocks_in_use > h.file_blocks || h.first_block > h.file_blocks ||
        h.last_block > h.file_blocks || h.first_free_block > h.file_blocks) {
        Corrupt(file, "block numbers in the header exceed the " + std::to_string(h.file_blocks) +
                          " blocks of the file");
    }
    // Widened to 64 bits before multiplying, so a large block count cannot overflow and let a
    // wrong record count through.
    const uint64_t capacity =
        static_cast<uint64_t>(h.file_blocks) * static_cast<uint64_t>(h.RecordsPerBlock());
    if (h.num_records > capacity) {
        Corrupt(file, "record count " + std::to_string(h.num_records) + " exceeds what " +
                          std::to_string(h.file_blocks) + " blocks can hold");
    }
    // Data is read along the block chain, which needs a first block. Trees are entered at their
    // root, so they get their own test next.
    if (h.num_records > 0 && h.first_block == 0 && !IsIndexTree(h.kind)) {
        Corrupt(file, "records counted but no first block");
    }
    // An empty tree may have root 0 and no levels; one with entries needs a root among the counted
    // blocks.
    if (IsIndexTree(h.kind) && h.num_records > 0 &&
        (h.index_levels == 0 || h.index_root == 0 || h.index_root > h.file_blocks)) {
        Corrupt(file, "index root " + std::to_string(h.index_root) + " / levels " +
                          std::to_string(h.index_levels) + " do not fit the file");
    }
}

namespace {

// Reads one (type, size) pair per field and keeps a running offset, so a field after a leading BCD
// starts at 17. Returns the position behind the pairs.
size_t ParseFieldInfo(std::string_view b, size_t pos, FileHeader* h, const std::string& file) {
    if (pos + 2u * h->num_fields > h->header_size)
        Corrupt(file, "field descriptors run past the header");
    int offset = 0;
    for (int i = 0; i < h->num_fields; ++i) {
        const uint8_t code = GetU8(b, pos + 2 * i);
        const uint8_t size = GetU8(b, pos + 2 * i + 1);
        const auto type = FieldTypeFromCode(code);
        if (!type || !IsValidFieldSize(*type, size)) {
            Corrupt(file, "field " + std::to_string(i + 1) + ": type " + std::to_string(code) +
                              " size " + std::to_string(size) + " is not valid");
        }
        const int bytes = FieldBytes(*type, size);
        h->fields.push_back({*type, size, bytes, offset});
        offset += bytes;
    }
    // The field widths must add up to the stored record size exactly, or every value would be cut
    // at the wrong place. A tree whose only field takes 17 bytes must state 23.
    const int expected = offset + (IsIndexTree(h->kind) ? index_format::kEntryTailSize : 0);
    if (expected != h->record_size) {
        Corrupt(file, "record size " + std::to_string(h->record_size) + " but the fields take " +
                          std::to_string(expected));
    }
    return pos + 2u * h->num_fields;
}

// Returns where the names end: the bytes of the header the fields need.
size_t ParseNames(std::string_view b, size_t pos, const df::LevelLayout& level, FileHeader* h,
                  const std::string& file) {
    const size_t end = h->header_size;
    const size_t n = h->num_fields;
    // The pointer values are skipped, not followed: the names are found by their order alone. Five
    // fields in a data file mean 4 + 20 bytes to pass over.
    pos += kPointerSize;                                 // table-name pointer
    if (!IsIndexTree(h->kind)) pos += kPointerSize * n;  // field-name pointers
    const size_t name_len = static_cast<size_t>(level.table_name_length);
    if (pos + name_len > end) Corrupt(file, "table name runs past the header");
    const std::string_view stored = b.substr(pos, name_len);
    // The name sits in a fixed-width area. Without a NUL, find gives npos and the minimum keeps
    // the full width.
    h->table_name = std::string(stored.substr(0, std::min(stored.find('\0'), stored.size())));
    pos += name_len;
    if (IsIndexTree(h->kind)) return pos;

    for (size_t i = 0; i < n; ++i) {
        std::string name;
        if (!ReadCString(b, &pos, end, &name)) {
            Corrupt(file, "field name " + std::to_string(i + 1) + " runs past the header");
        }
        h->field_names.push_back(std::move(name));
    }
    if (!h->has_extension) return pos;
    if (pos + 2 * n > end) Corrupt(file, "field numbers run past the header");
    // Kept as stored, so in X files bit 15 still marks a descending field.
    for (size_t i = 0; i < n; ++i) h->field_numbers.push_back(GetU16LE(b, pos + 2 * i));
    pos += 2 * n;
    if (!ReadCString(b, &pos, end, &h->sort_order_name))
        Corrupt(file, "sort order name runs past the header");
    // Only composite X files store an index name; for other types it stays empty.
    const bool composite = h->file_type == df::kFileTypeCompositeSecondary ||
                           h->file_type == df::kFileTypeCompositeSecondaryInc;
    if (composite && !ReadCString(b, &pos, end, &h->index_name)) {
        Corrupt(file, "index name runs past the header");
    }
    return pos;
}

// The blocks start where the header says; a size the descriptions do not
// explain moves every record. Level 3.0 headers end with their names (an
// encrypted one may keep more after them); later ones are whole units.
void CheckHeaderSize(const FileHeader& h, size_t used, const std::string& file) {
    // Used bytes are compared only at level 3.0. For later levels 2048 or 4096 fits and 3000 does
    // not; descriptions running past the header were already refused while parsing.
    const bool exact = h.level == 30 && h.Key() == 0;
    const bool fits = h.level == 30 ? (exact ? h.header_size == used : h.header_size >= used)
                                    : h.header_size % df::kHeaderUnit == 0;
    if (!fits) {
        Corrupt(file, "header size " + std::to_string(h.header_size) + " does not fit the " +
                          std::to_string(used) + " bytes its descriptions take" +
                          (h.level == 30 ? "" : " in whole units of 2048"));
    }
}

}  // namespace

// The marker 0xFF00FF00 says that the checksum is in the extension. Where no extension was read,
// as in trees, the marker yields 0, which counts as no key.
uint32_t FileHeader::Key() const {
    if (has_extension && encryption1 == df::kLevel4Encrypted) return encryption2;
    if (encryption1 == df::kLevel4Encrypted) return 0;
    return encryption1;
}

// In a tree every field belongs to the key, so all are added up; elsewhere only the leading key
// fields are. The cap keeps the loop inside the parsed fields.
int FileHeader::KeyBytes() const {
    const size_t n =
        IsIndexTree(kind) ? fields.size() : std::min<size_t>(key_fields, fields.size());
    int bytes = 0;
    for (size_t i = 0; i < n; ++i) bytes += fields[i].bytes;
    return bytes;
}

bool FileTypeFits(FileKind kind, uint8_t t) {
    switch (kind) {
        case FileKind::kTable:
            return t == df::kFileTypeKeyed || t == df::kFileTypeUnkeyed;
        case FileKind::kPrimaryIndex:
            return t == df::kFileTypePrimaryIndex;
        case FileKind::kSecondaryData:
            return t == df::kFileTypeSingleSecondary || t == df::kFileTypeSingleSecondaryInc ||
                   t == df::kFileTypeCompositeSecondary || t == df::kFileTypeCompositeSecondaryInc;
        case FileKind::kSecondaryTree:
            return t == df::kFileTypeSecondaryTree || t == df::kFileTypeCompositeTree;
    }
    return false;
}

// The view must hold the entire header, while the file size is the length of the whole file and
// may be larger.
FileHeader ParseHeader(std::string_view b, uint64_t file_size, FileKind kind,
                       const std::string& file, HeaderCheck check) {
    if (file_size < df::kFixedPartEnd || b.size() < df::kFixedPartEnd) {
        Corrupt(file, "file of " + std::to_string(file_size) + " bytes is too short for a header");
    }
    FileHeader h;
    h.kind = kind;
    ParseFixedPart(b, &h);
    const df::LevelLayout* level = df::FindLevel(h.version);
    if (level == nullptr) Corrupt(file, "unknown version byte " + std::to_string(h.version));
    h.level = level->level;
    CheckFixedPart(h, file_size, file);
    // Field info and names are bounded by the header size, so this makes those reads stay inside
    // the view.
    if (b.size() < h.header_size) Corrupt(file, "header runs past the end of the file");

    // Trees lack the extension at any level, so their field info starts at 0x58 instead of 0x78.
    h.has_extension = level->has_extension && !IsIndexTree(kind);
    size_t pos = df::kFixedPartEnd;
    if (h.has_extension) {
        if (h.header_size < df::kExtensionEnd) Corrupt(file, "header too short for its level");
        h.encryption2 = GetU32LE(b, df::kEncryption2);
        h.code_page = GetU16LE(b, df::kCodePage);
        if (!IsKnownCodePage(h.code_page)) {
            Corrupt(file, "code page " + std::to_string(h.code_page) + " is not one the engine knows");
        }
        pos = df::kExtensionEnd;
    }
    pos = ParseFieldInfo(b, pos, &h, file);
    // ParseNames runs before the body of CheckHeaderSize, which sees the filled header through its
    // reference.
    CheckHeaderSize(h, ParseNames(b, pos, *level, &h, file), file);
    if (kind == FileKind::kTable) {
        if (const std::string why = TableHeaderProblem(h); !why.empty()) Corrupt(file, why);
    }
    if (check == HeaderCheck::kWhole) CheckHeaderCounts(h, file_size, file);
    return h;
}

// Headers that differ only in the two rebuild flags give the same mark, while changed counts or
// stamps give another. Bytes from 0x58 on, such as the update time, play no part. Short input
// gives a shorter mark, hence the bounds test on each flag.
std::string ChangeMark(std::string_view db_header) {
    std::string mark(db_header.substr(0, std::min<size_t>(db_header.size(), df::kFixedPartEnd)));
    for (const uint32_t flag : {df::kModifiedFlags1, df::kModifiedFlags2}) {
        if (flag < mark.size()) mark[flag] = 0;
    }
    return mark;
}

}  // namespace diduriza::px
