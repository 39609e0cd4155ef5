/*
 * Turns the blob reference in a record's field into the blob's bytes, reading them from the .MB
 * file and refusing a reference that does not match what lies there. ParseBlobRef splits the field
 * into leader, position, length and modification number; Open admits a file with a valid header
 * block; Read then follows the reference to a whole block or to a slot. File contents are read
 * through ReadAt, which checks the range against the size taken at Open and decrypts when the key
 * is not 0. Check walks the block headers without looking at the blobs.
 */
#include "paradox/blob_file.h"

#include <algorithm>

#include "paradox/blob_layout.h"
#include "paradox/bytes.h"
#include "paradox/cipher.h"
#include "paradox/format/mb_format.h"
#include "paradox/status_error.h"
#include "system/env.h"

namespace diduriza::px {
namespace mf = mb_format;

namespace {
// Encrypted bytes are decrypted in whole pieces of this size, counted from the start of the file,
// so ReadAt widens its range to these bounds.
constexpr uint64_t kCipherChunk = 256;
}  // namespace

// The reference is the last kRefSize bytes of the field and the leader is what precedes it, so b
// must hold at least kRefSize bytes. The leader stays a view into b, whose bytes must outlive the
// returned reference.
BlobRef ParseBlobRef(std::string_view b, FieldType type) {
    BlobRef ref;
    ref.type = type;
    const size_t leader = b.size() - mf::kRefSize;
    ref.leader = b.substr(0, leader);
    const std::string_view tail = b.substr(leader);
    // One word packs the block offset and, in its low byte, the index: 0x00003005 gives offset
    // 0x3000 and index 5.
    const uint32_t v = GetU32LE(tail, mf::kRefOffset);
    ref.offset = v & mf::kRefOffsetMask;
    ref.index = static_cast<uint8_t>(v & mf::kRefIndexMask);
    ref.length = GetU32LE(tail, mf::kRefLength);
    ref.mod = GetU16LE(tail, mf::kRefMod);
    return ref;
}

BlobFile::BlobFile(std::string path, std::unique_ptr<sys::File> file, uint64_t size, uint32_t key)
    : path_(std::move(path)), file_(std::move(file)), size_(size), key_(key) {}

BlobFile::~BlobFile() {
    if (file_) (void)file_->Close();
}

std::shared_ptr<BlobFile> BlobFile::Open(sys::Env* env, const std::string& path, uint32_t key) {
    std::string actual;
    sys::Status s = env->Resolve(path, &actual);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path, DBIERR_BLOBFILEMISSING);
    std::unique_ptr<sys::File> file;
    s = env->Open(actual, sys::OpenMode::kRead, &file);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, actual, DBIERR_BLOBFILEMISSING);
    uint64_t size = 0;
    s = file->Size(&size);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, actual, DBIERR_BLOBFILEMISSING);
    // Built before the header is checked, so that ReadAt can decrypt the header and the destructor
    // closes the file if a check throws.
    std::shared_ptr<BlobFile> mb(new BlobFile(actual, std::move(file), size, key));
    if (size < mf::kUnitSize) {
        throw EngineError(DBIERR_MEMOCORRUPT,
                          {"File: " + actual, "too short for a blob file header"});
    }
    const std::string head = mb->ReadAt(0, 3);
    if (GetU8(head, mf::kBlockType) != mf::kTypeHeader || GetU16LE(head, mf::kBlockUnits) == 0) {
        throw EngineError(DBIERR_MEMOCORRUPT,
                          {"File: " + actual, "the first block is not a blob file header"});
    }
    return mb;
}

std::string BlobFile::ReadAt(uint64_t offset, size_t n) const {
    // Comparing n with what is left avoids offset + n, which could wrap for a huge offset.
    if (offset > size_ || n > size_ - offset) {
        throw EngineError(DBIERR_MEMOCORRUPT, {"File: " + path_, "read past the end at offset " +
                                                                     std::to_string(offset)});
    }
    // With a key, offset 4105 and n 10 read 4096 to 4352, or to the end of the file if that comes
    // first; the last line cuts the 10 bytes back out.
    const uint64_t start = key_ != 0 ? offset / kCipherChunk * kCipherChunk : offset;
    uint64_t end = offset + n;
    if (key_ != 0)
        end = std::min<uint64_t>((end + kCipherChunk - 1) / kCipherChunk * kCipherChunk, size_);
    std::string buf(static_cast<size_t>(end - start), '\0');
    size_t got = 0;
    const sys::Status s = file_->ReadAt(start, buf.data(), buf.size(), &got);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_);
    // size_ dates from Open, so a file cut shorter since then is caught here.
    if (got < buf.size()) {
        throw EngineError(DBIERR_MEMOCORRUPT,
                          {"File: " + path_, "short read at offset " + std::to_string(start)});
    }
    if (key_ != 0) DecryptBlobBytes(key_, start, &buf);
    return buf.substr(static_cast<size_t>(offset - start), n);
}

void BlobFile::Corrupt(const BlobRef& ref, const std::string& what) const {
    throw EngineError(DBIERR_MEMOCORRUPT,
                      {"File: " + path_, "blob at offset " + std::to_string(ref.offset) +
                                             " index " + std::to_string(ref.index) + " of " +
                                             std::to_string(ref.length) + " bytes: " + what});
}

// The record and the blob it points at carry the same modification number;
// another means the record points at another version of the blob.
void BlobFile::CheckMod(const BlobRef& ref, uint16_t stored) const {
    if (stored == ref.mod) return;
    throw EngineError(DBIERR_BLOBMODIFIED,
                      {"File: " + path_, "blob at offset " + std::to_string(ref.offset) +
                                             " has modification number " + std::to_string(stored) +
                                             ", the record " + std::to_string(ref.mod)});
}

std::string BlobFile::Read(const BlobRef& ref) const {
    if (ref.InLeader()) return std::string(ref.leader.substr(0, ref.length));
    // Offset 0 is the header block, so a reference with offset 0 but an index set is refused here
    // too.
    if (ref.offset == 0 || ref.offset % mf::kUnitSize != 0)
        Corrupt(ref, "offset is not a block of the file");
    if (ref.offset >= size_) Corrupt(ref, "offset lies past the end of the file");
    const std::string head = ReadAt(ref.offset, mf::kSingleData);
    const uint8_t type = GetU8(head, mf::kBlockType);
    const uint64_t units = GetU16LE(head, mf::kBlockUnits);
    if (ref.index == mf::kSingleIndex) {
        if (type != mf::kTypeSingle)
            Corrupt(ref, "block type " + std::to_string(type) + " is not a blob block");
        const uint32_t stored = GetU32LE(head, mf::kSingleLength);
        // Checked before the length, so that a blob of another version is reported as BLOBMODIFIED
        // even when its length differs too.
        CheckMod(ref, GetU16LE(head, mf::kSingleMod));
        if (stored != ref.length)
            Corrupt(ref, "the block holds " + std::to_string(stored) + " bytes");
        // The sum is made in 64 bits, since a stored length near 4 GB could wrap in 32 and pass.
        if (mf::kSingleData + static_cast<uint64_t>(stored) > units * mf::kUnitSize) {
            Corrupt(ref, "length exceeds the block");
        }
        return CheckLeader(ref, ReadAt(ref.offset + mf::kSingleData, stored));
    }
    if (type != mf::kTypeSuballocated)
        Corrupt(ref, "block type " + std::to_string(type) + " is not a suballocated block");
    if (ref.index >= mf::kSlotCount) Corrupt(ref, "slot number out of range");
    const std::string slot =
        ReadAt(ref.offset + mf::kSlotTable + ref.index * mf::kSlotSize, mf::kSlotSize);
    const uint32_t start = static_cast<uint32_t>(GetU8(slot, mf::kSlotStart)) * mf::kChunkSize;
    const uint32_t chunks = GetU8(slot, mf::kSlotChunks);
    const uint32_t last = GetU8(slot, mf::kSlotLastBytes);
    if (chunks == 0 || last == 0 || last > mf::kChunkSize)
        Corrupt(ref, "the slot is empty or deleted");
    CheckMod(ref, GetU16LE(slot, mf::kSlotMod));
    // All chunks but the last are full: 3 chunks with 5 bytes in the last give 2 * kChunkSize + 5.
    const uint32_t length = (chunks - 1) * mf::kChunkSize + last;
    if (length != ref.length) Corrupt(ref, "the slot holds " + std::to_string(length) + " bytes");
    if (start < mf::kSubDataStart || start + length > mf::kUnitSize)
        Corrupt(ref, "the slot lies outside its block");
    return CheckLeader(ref, ReadAt(ref.offset + start, length));
}

// The leader is a copy of the blob's bytes: another start means the record
// points at another blob of the same length.
std::string BlobFile::CheckLeader(const BlobRef& ref, std::string data) const {
    if (LeaderAgrees(ref.type, ref.leader, data)) return data;
    Corrupt(ref, "the leader in the record differs from the blob's bytes");
}

void BlobFile::Check(Findings* findings) const {
    if (size_ % mf::kUnitSize != 0) {
        findings->Add(DBIERR_MEMOCORRUPT, path_,
                      "size " + std::to_string(size_) + " is not a multiple of 4096");
    }
    uint64_t off = 0;
    // Only whole units are walked: of 10000 bytes the first 8192, the other 1808 being covered by
    // the finding above.
    const uint64_t whole = size_ / mf::kUnitSize * mf::kUnitSize;
    while (off < whole) {
        const std::string head = ReadAt(off, 3);
        const uint8_t type = GetU8(head, mf::kBlockType);
        const uint64_t units = GetU16LE(head, mf::kBlockUnits);
        const bool known = type == mf::kTypeHeader || type == mf::kTypeSingle ||
                           type == mf::kTypeSuballocated || type == mf::kTypeFree;
        if (!known || units == 0 || off + units * mf::kUnitSize > whole) {
            findings->Add(DBIERR_MEMOCORRUPT, path_,
                          "block at offset " + std::to_string(off) + " (type " +
                              std::to_string(type) + ", " + std::to_string(units) +
                              " units) is not a valid block");
            // The unit count of a bad block is no guide to the next one, so the walk tries the
            // following unit; one damaged block of several units can give several findings.
            off += mf::kUnitSize;
            continue;
        }
        off += units * mf::kUnitSize;
    }
}

}  // namespace diduriza::px
