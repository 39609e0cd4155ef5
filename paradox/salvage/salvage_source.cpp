#include "paradox/salvage/salvage_source.h"

#include <algorithm>

#include "paradox/bytes.h"
#include "paradox/cipher.h"
#include "paradox/family_file.h"
#include "paradox/format/db_format.h"
#include "paradox/write/header_encoder.h"
#include "paradox/status_error.h"
#include "system/env.h"

namespace diduriza::px {
namespace df = db_format;

namespace {

// The raw header size is a 16-bit value, at most 65535, so one read of this length covers the
// header.
constexpr size_t kMaxHeaderRead = 0x10000;
constexpr uint32_t kMaxBlockNumber = 0xFFFF;

// The parsed header describes the same records as the structure.
bool Fits(const FileHeader& h, const FileHeader& structure) {
    // Names and offsets are not compared: record size, field count, and the type and width of each
    // field in order decide.
    if (h.record_size != structure.record_size || h.fields.size() != structure.fields.size())
        return false;
    for (size_t i = 0; i < h.fields.size(); ++i) {
        if (h.fields[i].type != structure.fields[i].type ||
            h.fields[i].bytes != structure.fields[i].bytes)
            return false;
    }
    return true;
}

// The key the raw header bytes name, when they can still be read.
uint32_t RawKey(const std::string& head) {
    if (head.size() < df::kEncryption1 + 4) return 0;
    const uint32_t first = GetU32LE(head, df::kEncryption1);
    // One value of the first field is a marker that sends the reader to a second field for the
    // key. The result 0 means plain, and also that the bytes end before the key.
    if (first != df::kLevel4Encrypted) return first;
    return head.size() >= df::kEncryption2 + 4 ? GetU32LE(head, df::kEncryption2) : 0;
}

}  // namespace

SalvageSource::SalvageSource(sys::Env* env, const std::string& db_path,
                             const FileHeader& structure, const std::string& password,
                             StructureFrom from) {
    sys::Status s = env->Resolve(db_path, &path_);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, db_path, DBIERR_NOSUCHTABLE);
    s = env->Open(path_, sys::OpenMode::kRead, &file_);
    if (s.ok()) s = file_->Size(&size_);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_, DBIERR_NOSUCHTABLE);
    std::string head(static_cast<size_t>(std::min<uint64_t>(size_, kMaxHeaderRead)), '\0');
    size_t got = 0;
    s = file_->ReadAt(0, head.data(), head.size(), &got);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_);
    head.resize(got);
    Measure(head, structure, password, from);
}

// Defined here because the header only forward-declares sys::File, and unique_ptr needs the
// complete type to delete it.
SalvageSource::~SalvageSource() = default;

void SalvageSource::Measure(const std::string& head, const FileHeader& structure,
                            const std::string& password, StructureFrom from) {
    SalvageGeometry& g = geometry_;
    g.record_size = structure.record_size;
    uint32_t stored_key = RawKey(head);
    if (head.size() >= df::kNumRecords + 4) g.stored_records = GetU32LE(head, df::kNumRecords);
    std::optional<FileHeader> parsed;
    try {
        parsed = ParseHeader(head, size_, FileKind::kTable, path_);
    } catch (const EngineError&) {
        // A header that does not parse: what of it still makes sense below.
    }
    if (parsed && Fits(*parsed, structure)) {
        g.header_size = parsed->header_size;
        g.block_size = parsed->block_size;
        g.first_block = parsed->first_block;
        g.header_records = parsed->num_records;
        g.auto_increment = parsed->auto_increment;
        g.header_read = true;
        stored_key = parsed->Key();
    } else if (parsed && parsed->record_size != structure.record_size) {
        // A sound header of records of another size: the structure given
        // is not this table's.
        throw EngineError(DBIERR_INCOMPATRECSTRUCTS,
                          {"Table: " + path_, "records of " + std::to_string(parsed->record_size) +
                                                  " bytes, the structure's " +
                                                  std::to_string(structure.record_size)});
    }
    if (!g.header_read) {
        const uint32_t header_size = head.size() > df::kHeaderSize + 1 ? GetU16LE(head, df::kHeaderSize) : 0;
        const uint32_t code = head.size() > df::kBlockSizeCode ? GetU8(head, df::kBlockSizeCode) : 0;
        ChooseLayout(header_size >= df::kFixedPartEnd && header_size <= size_ ? header_size : 0,
                     code >= 1 && code <= 32 && code * 1024 >= g.record_size + 6 ? code * 1024 : 0,
                     head.size() > df::kFileBlocks + 1 ? GetU16LE(head, df::kFileBlocks) : 0,
                     structure, from);
        g.first_block = head.size() > df::kFirstBlock + 1 ? GetU16LE(head, df::kFirstBlock) : 0;
    }
    // The stored checksum may be damaged when the header is; the password
    // is then the key, and without one the table is taken as plain. A
    // structure backup keeps the table's password: one without a password
    // says the table has none, and a checksum in a header that does not
    // parse is then damage (often a data block's bytes written over it).
    const uint32_t given = password.empty() ? 0 : PasswordChecksum(password);
    if (g.header_read && stored_key != 0 && given != stored_key) {
        throw EngineError(DBIERR_NOTSUFFTABLERIGHTS, {"Table: " + path_});
    }
    if (!g.header_read && stored_key != 0 && given == 0 && from != StructureFrom::kBackup) {
        throw EngineError(DBIERR_NOTSUFFTABLERIGHTS, {"Table: " + path_});
    }
    g.key = g.header_read ? stored_key : given;
}

void SalvageSource::ChooseLayout(uint32_t header_size, uint32_t block_size,
                                 uint32_t stored_blocks, const FileHeader& structure,
                                 StructureFrom from) {
    SalvageGeometry& g = geometry_;
    int best = -1;
    SalvageGeometry chosen = g;
    // A writer rounds the header up to 2048 bytes, as HeaderSizeFor does;
    // a level 3.0 header ends with its names, which a file of whole blocks
    // shows by its length. Heads that fit decide; then a block count the
    // file's length matches (one damaged size field leaves the count beside
    // it intact); then the first candidate: the raw header's size, the
    // structure backup's block size over the raw one.
    uint32_t blocks[] = {block_size, structure.block_size};
    if (from == StructureFrom::kBackup) std::swap(blocks[0], blocks[1]);
    for (const uint32_t b : blocks) {
        if (b == 0) continue;
        const auto by_length = static_cast<uint32_t>(size_ % b);
        for (const uint32_t h : {header_size, HeaderSizeFor(structure),
                                 by_length >= df::kFixedPartEnd ? by_length : 0u}) {
            if (h == 0) continue;
            g.header_size = h;
            g.block_size = b;
            const int score = PlausibleHeads() * 2 + (stored_blocks != 0 && Blocks() == stored_blocks);
            if (score > best) {
                best = score;
                chosen = g;
            }
        }
    }
    g = chosen;
}

int SalvageSource::PlausibleHeads() const {
    constexpr uint32_t kProbe = 8;
    const uint32_t blocks = Blocks();
    std::string block;
    int plausible = 0;
    for (uint32_t n = 1; n <= std::min(blocks, kProbe); ++n) {
        if (ReadBlock(n, &block) < 6) break;
        const BlockHead head = ParseBlockHead(block);
        // Zeros (the tail of a record, a cleared block) pass for a head of
        // one record and no links: they tell no layout from another.
        if (head.next == 0 && head.prev == 0 && head.last_offset == 0) continue;
        plausible += HeadRecords(head.last_offset, static_cast<int>(geometry_.record_size),
                                 RecordsPerBlock()) >= 0 &&
                     head.next <= blocks && head.prev <= blocks;
    }
    return plausible;
}

// last_offset is where the last record starts, counted from the first one. With 50-byte records,
// 40 to a block, -50 means empty and 150 means 4 records; 120 falls inside a record and 2000 would
// be a 41st, so both give -1.
int HeadRecords(int16_t last_offset, int record_size, int per_block) {
    if (last_offset == -record_size) return 0;
    if (last_offset < 0 || last_offset % record_size != 0 || last_offset / record_size >= per_block)
        return -1;
    return last_offset / record_size + 1;
}

uint32_t SalvageSource::Blocks() const {
    const SalvageGeometry& g = geometry_;
    if (size_ <= g.header_size || g.block_size == 0) return 0;
    // Rounds up for a short last block: a 12000-byte file with a 2048-byte header and 4096-byte
    // blocks has 9952 bytes of data, thus 3 blocks, the third with 1760 bytes.
    const uint64_t n = (size_ - g.header_size + g.block_size - 1) / g.block_size;
    return static_cast<uint32_t>(std::min<uint64_t>(n, kMaxBlockNumber));
}

int SalvageSource::RecordsPerBlock() const {
    const SalvageGeometry& g = geometry_;
    // For example (2048 - 6) / 50 gives 40 records; the remainder of the block is unused.
    return g.record_size == 0 ? 0 : static_cast<int>((g.block_size - 6) / g.record_size);
}

size_t SalvageSource::ReadBlock(uint32_t n, std::string* block, bool decrypt) const {
    const SalvageGeometry& g = geometry_;
    block->assign(g.block_size, '\0');
    const uint64_t offset = g.header_size + static_cast<uint64_t>(n - 1) * g.block_size;
    size_t got = 0;
    if (offset < size_) {
        const sys::Status s = file_->ReadAt(offset, block->data(), block->size(), &got);
        if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_);
    }
    if (g.key != 0 && decrypt) DecryptBlock(g.key, n, block);
    return got;
}

}  // namespace diduriza::px
