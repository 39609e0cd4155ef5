/*
 * Finds room for blobs in an in-memory copy of the blob file and turns each into the field bytes
 * that refer to it. The copy is a sequence of blocks, each starting on a unit boundary and giving
 * its own length in units, so a search for space walks from block to block by those counts. Store
 * picks a whole block or a slot in a shared one, and Release turns the same reference back into
 * free space. Changes touch the plain copy and note their units; Flush encrypts and queues just
 * these.
 */
#include "paradox/edit/blob_store.h"

#include <algorithm>
#include <vector>

#include "paradox/blob_layout.h"
#include "paradox/bytes.h"
#include "paradox/cipher.h"
#include "paradox/edit/family_file_writer.h"
#include "paradox/errors.h"
#include "paradox/format/mb_format.h"
#include "system/env.h"

namespace diduriza::px {
namespace mf = mb_format;

namespace {

// Chunk numbers count from the start of the unit, not of its data area, so a slot's start times
// kChunkSize is an offset from the block itself.
constexpr uint32_t kFirstDataChunk = mf::kSubDataStart / mf::kChunkSize;
constexpr uint32_t kChunksPerUnit = mf::kUnitSize / mf::kChunkSize;

uint32_t SlotOffset(uint32_t slot) {
    return mf::kSlotTable + slot * mf::kSlotSize;
}

}  // namespace

BlobStore::BlobStore(sys::Env* env, const std::string& path, uint32_t key)
    : path_(path), key_(key) {
    sys::Status s = sys::ReadFileToString(env, path, &image_);
    if (!s.ok()) throw EngineError(DBIERR_READERR, {"File: " + path, s.ToString()});
    if (image_.size() < mf::kUnitSize) {
        throw EngineError(DBIERR_MEMOCORRUPT,
                          {"File: " + path, "too short for a blob file header"});
    }
    // A trailing partial unit is dropped, so 10000 bytes become 8192 with 4096-byte units.
    // Appended blocks rely on this: they start at image_.size(), which must be a unit boundary.
    image_.resize(image_.size() / mf::kUnitSize * mf::kUnitSize);
    // Key 0 means a plain file. Decryption has to come before the type check, which reads the
    // plain header.
    if (key_ != 0) DecryptBlobBytes(key_, 0, &image_);
    if (TypeAt(0) != mf::kTypeHeader) {
        throw EngineError(DBIERR_MEMOCORRUPT,
                          {"File: " + path, "the first block is not a blob file header"});
    }
}

uint8_t BlobStore::TypeAt(uint64_t offset) const {
    return GetU8(image_, offset + mf::kBlockType);
}
uint16_t BlobStore::UnitsAt(uint64_t offset) const {
    return GetU16LE(image_, offset + mf::kBlockUnits);
}

// A header that gives 0 units counts as 1, so that the walk never starts on the header itself.
uint64_t BlobStore::FirstBlock() const {
    return static_cast<uint64_t>(std::max<uint16_t>(UnitsAt(0), 1)) * mf::kUnitSize;
}

void BlobStore::SetBlockHead(uint64_t offset, uint8_t type, uint16_t units) {
    image_[offset + mf::kBlockType] = static_cast<char>(type);
    PutU16LE(&image_, offset + mf::kBlockUnits, units);
    MarkDirty(offset, 3);
}

// The length must be at least 1, as the last unit is found from offset + length - 1. With
// 4096-byte units, offset 4095 and length 2 mark units 0 and 1.
void BlobStore::MarkDirty(uint64_t offset, uint64_t length) {
    for (uint64_t u = offset / mf::kUnitSize; u <= (offset + length - 1) / mf::kUnitSize; ++u) {
        dirty_units_.insert(u);
    }
}

// Steps the counter in the file header, so each call also makes unit 0 dirty. After 0xFFFF comes
// 1, never 0, the value Store leaves in a field whose data fits the leader.
uint16_t BlobStore::NextMod() {
    auto mod = static_cast<uint16_t>(GetU16LE(image_, mf::kHeaderModCounter) + 1);
    if (mod == 0) mod = 1;
    PutU16LE(&image_, mf::kHeaderModCounter, mod);
    MarkDirty(mf::kHeaderModCounter, 2);
    return mod;
}

// First fit from the front of the file. The caller must write the head of the returned block at
// once: until then it still carries its old type and count, or zeros if it was appended.
uint32_t BlobStore::TakeUnits(uint32_t units) {
    for (uint64_t off = FirstBlock(); off < image_.size();) {
        const uint16_t have = UnitsAt(off);
        if (have == 0) break;  // a broken block: nothing after it is trusted
        // A free block whose count runs past the end of the image is not reused.
        const bool inside = off + static_cast<uint64_t>(have) * mf::kUnitSize <= image_.size();
        if (TypeAt(off) == mf::kTypeFree && have >= units && inside) {
            // Taking 2 units of a free 5 writes a free head of 3 units behind them. When the
            // caller then sets its own head to 2, the walk lands on that rest.
            if (have > units)
                SetBlockHead(off + static_cast<uint64_t>(units) * mf::kUnitSize, mf::kTypeFree,
                             static_cast<uint16_t>(have - units));
            return static_cast<uint32_t>(off);
        }
        off += static_cast<uint64_t>(have) * mf::kUnitSize;
    }
    const uint64_t off = image_.size();
    // The reference has only the bits of kRefOffsetMask for the offset, so the file may not grow
    // beyond them.
    if (off + static_cast<uint64_t>(units) * mf::kUnitSize > mf::kRefOffsetMask) {
        throw EngineError(DBIERR_TABLEFULL, {"File: " + path_, "the blob file is full"});
    }
    image_.resize(off + static_cast<uint64_t>(units) * mf::kUnitSize, '\0');
    return static_cast<uint32_t>(off);
}

uint32_t BlobStore::StoreLarge(std::string_view data, uint16_t mod) {
    // Units are rounded up with the block's own head included, and must fit the 16-bit count in
    // that head.
    const uint64_t need = (mf::kSingleData + data.size() + mf::kUnitSize - 1) / mf::kUnitSize;
    if (need > 0xFFFF)
        throw EngineError(DBIERR_INVALIDBLOBLEN, {"File: " + path_, "the blob is too long"});
    const uint32_t off = TakeUnits(static_cast<uint32_t>(need));
    SetBlockHead(off, mf::kTypeSingle, static_cast<uint16_t>(need));
    PutU32LE(&image_, off + mf::kSingleLength, static_cast<uint32_t>(data.size()));
    PutU16LE(&image_, off + mf::kSingleMod, mod);
    image_.replace(off + mf::kSingleData, data.size(), data);
    MarkDirty(off, need * mf::kUnitSize);
    return off | mf::kSingleIndex;
}

uint32_t BlobStore::StoreSmall(std::string_view data, uint16_t mod) {
    const auto chunks = static_cast<uint32_t>((data.size() + mf::kChunkSize - 1) / mf::kChunkSize);
    // A block of another type, without a free slot or without a long enough run is passed by the
    // loop's increment. At the end of the image, or at a block of 0 units, a fresh block is taken
    // and filled in the same pass.
    for (uint64_t off = FirstBlock();; off += static_cast<uint64_t>(UnitsAt(off)) * mf::kUnitSize) {
        if (off >= image_.size() || UnitsAt(off) == 0) {
            off = TakeUnits(1);
            // A reused unit still holds old bytes; zeroing them makes every slot read as free.
            std::fill(image_.begin() + static_cast<std::ptrdiff_t>(off),
                      image_.begin() + static_cast<std::ptrdiff_t>(off + mf::kUnitSize), '\0');
            SetBlockHead(off, mf::kTypeSuballocated, 1);
        }
        if (TypeAt(off) != mf::kTypeSuballocated) continue;
        // Chunks in use and the highest free slot (slots are used from 63 down).
        std::vector<bool> used(kChunksPerUnit, false);
        int free_slot = -1;
        for (uint32_t s = 0; s < mf::kSlotCount; ++s) {
            const uint64_t so = off + SlotOffset(s);
            if (GetU8(image_, so + mf::kSlotLastBytes) == 0) {
                free_slot = static_cast<int>(s);
                continue;
            }
            const uint32_t start = GetU8(image_, so + mf::kSlotStart);
            const uint32_t n = GetU8(image_, so + mf::kSlotChunks);
            // The second bound keeps a slot that claims chunks beyond the unit from writing past
            // the vector.
            for (uint32_t c = start; c < start + n && c < kChunksPerUnit; ++c) used[c] = true;
        }
        if (free_slot < 0) continue;
        // Counts free chunks in a row. For 3 chunks with 5 to 7 free, run reaches 3 at c = 7 and
        // start is 7 + 1 - 3 = 5.
        uint32_t run = 0;
        for (uint32_t c = kFirstDataChunk; c < kChunksPerUnit; ++c) {
            run = used[c] ? 0 : run + 1;
            if (run < chunks) continue;
            const uint32_t start = c + 1 - chunks;
            const uint64_t so = off + SlotOffset(static_cast<uint32_t>(free_slot));
            image_[so + mf::kSlotStart] = static_cast<char>(start);
            image_[so + mf::kSlotChunks] = static_cast<char>(chunks);
            PutU16LE(&image_, so + mf::kSlotMod, mod);
            // Bytes used in the last chunk, from 1 to kChunkSize: data of exactly two chunks gives
            // kChunkSize, not 0. It must not be 0, because that marks a free slot.
            image_[so + mf::kSlotLastBytes] =
                static_cast<char>(data.size() - (chunks - 1) * mf::kChunkSize);
            image_.replace(off + start * mf::kChunkSize, data.size(), data);
            MarkDirty(off, mf::kUnitSize);
            return static_cast<uint32_t>(off) | static_cast<uint32_t>(free_slot);
        }
    }
}

// The length is written even when the data fits the leader, with offset and mod left 0; Release
// tells the two cases apart by comparing length and leader. A 20-byte field has a 10-byte leader,
// so 10 bytes stay in it and 11 go to the file. Empty data gives all zeros.
std::string BlobStore::Store(std::string_view data, FieldType type, int field_bytes) {
    const auto leader = static_cast<size_t>(field_bytes - mf::kRefSize);
    std::string field(static_cast<size_t>(field_bytes), '\0');
    if (data.empty()) return field;
    field.replace(0, leader, MakeLeader(type, data, leader));
    PutU32LE(&field, leader + mf::kRefLength, static_cast<uint32_t>(data.size()));
    if (data.size() <= leader) return field;
    const uint16_t mod = NextMod();
    const uint32_t where =
        data.size() > mf::kSingleThreshold ? StoreLarge(data, mod) : StoreSmall(data, mod);
    PutU32LE(&field, leader + mf::kRefOffset, where);
    PutU16LE(&field, leader + mf::kRefMod, mod);
    return field;
}

void BlobStore::Release(std::string_view field_bytes) {
    const size_t leader = field_bytes.size() - mf::kRefSize;
    const uint32_t where = GetU32LE(field_bytes, leader + mf::kRefOffset);
    const uint32_t length = GetU32LE(field_bytes, leader + mf::kRefLength);
    if (length <= leader) return;
    const uint64_t off = where & mf::kRefOffsetMask;
    const uint32_t index = where & mf::kRefIndexMask;
    // Offset 0 is the header block and never a blob. An aligned offset inside the image has a
    // whole unit behind it, so the reads below stay in bounds.
    if (off == 0 || off % mf::kUnitSize != 0 || off >= image_.size()) return;
    if (index == mf::kSingleIndex) {
        // The unit count is kept, so the walk still steps over the block and TakeUnits can hand it
        // out again. Free neighbours are not joined.
        if (TypeAt(off) == mf::kTypeSingle) SetBlockHead(off, mf::kTypeFree, UnitsAt(off));
        return;
    }
    if (TypeAt(off) != mf::kTypeSuballocated || index >= mf::kSlotCount) return;
    image_[off + SlotOffset(index) + mf::kSlotLastBytes] = 0;
    MarkDirty(off, mf::kUnitSize);
    for (uint32_t s = 0; s < mf::kSlotCount; ++s) {
        if (GetU8(image_, off + SlotOffset(s) + mf::kSlotLastBytes) != 0) return;
    }
    SetBlockHead(off, mf::kTypeFree, 1);  // the last slot went: the unit is free
}

// Each unit is encrypted as a copy, with its file offset, so image_ stays plain for later edits.
// The dirty set is left as it is until ClearDirty.
void BlobStore::Flush(FamilyFileWriter* writer) {
    for (uint64_t u : dirty_units_) {
        std::string unit = image_.substr(u * mf::kUnitSize, mf::kUnitSize);
        if (key_ != 0) EncryptBlobBytes(key_, u * mf::kUnitSize, &unit);
        writer->Queue(u * mf::kUnitSize, std::move(unit));
    }
}

}  // namespace diduriza::px
