/*
 * Lays blobs out in a new file made of fixed-size units and hands back, for each, the leader and
 * reference that go in its record. Add picks one of three places by size: the leader alone, a
 * shared block filled in memory through AddSmall, or a block of its own written at once. Take
 * hands out offsets in rising order but Write may fill them later, so the open shared block and
 * the header can reach the file after blocks that lie behind them. Finish comes once, after the
 * last Add; without it the file has no header.
 */
#include "paradox/write/blob_writer.h"

#include "paradox/blob_layout.h"
#include "paradox/bytes.h"
#include "paradox/cipher.h"
#include "paradox/errors.h"
#include "paradox/format/mb_format.h"
#include "paradox/status_error.h"
#include "system/env.h"

namespace diduriza::px {
namespace mf = mb_format;

namespace {

// Every blob of a new file carries the header's counter as it was written.
constexpr uint16_t kModNumber = 1;

std::string HeaderBlock() {
    std::string b(mf::kUnitSize, '\0');
    b[mf::kBlockType] = static_cast<char>(mf::kTypeHeader);
    PutU16LE(&b, mf::kBlockUnits, 1);
    PutU16LE(&b, mf::kHeaderModCounter, kModNumber);
    for (size_t i = 0; i < sizeof mf::kHeaderFixedBytes; ++i) {
        b[mf::kHeaderFixed + i] = static_cast<char>(mf::kHeaderFixedBytes[i]);
    }
    PutU16LE(&b, mf::kHeaderUnitSize1, static_cast<uint16_t>(mf::kUnitSize));
    PutU16LE(&b, mf::kHeaderUnitSize2, static_cast<uint16_t>(mf::kUnitSize));
    b[mf::kHeaderChunkSize] = static_cast<char>(mf::kChunkSize);
    PutU16LE(&b, mf::kHeaderSlotsPerBlock, static_cast<uint16_t>(mf::kSlotCount));
    PutU16LE(&b, mf::kHeaderThreshold, static_cast<uint16_t>(mf::kSingleThreshold));
    PutU16LE(&b, mf::kHeaderTrailer, mf::kHeaderTrailerValue);
    return b;
}

constexpr uint32_t kSmallChunks = (mf::kUnitSize - mf::kSubDataStart) / mf::kChunkSize;

}  // namespace

BlobWriter::BlobWriter(sys::Env* env, std::string path, uint32_t key)
    : env_(env), path_(std::move(path)), key_(key) {
    const sys::Status s = env_->Open(path_, sys::OpenMode::kCreate, &file_);
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
    // Offset 0 is taken here, so the first blob block starts one unit in.
    Take(1);  // the header, written last
}

BlobWriter::~BlobWriter() {
    if (file_) (void)file_->Close();
}

// end_ may reach kRefOffsetMask but not pass it, which bounds the offsets a reference has to hold.
// With only the header taken, Take(3) returns kUnitSize and leaves end_ at four units.
uint64_t BlobWriter::Take(uint64_t units) {
    const uint64_t at = end_;
    end_ += units * mf::kUnitSize;
    if (end_ > mf::kRefOffsetMask)
        throw EngineError(DBIERR_TABLEFULL, {"File: " + path_, "the blob file is full"});
    return at;
}

void BlobWriter::Write(uint64_t offset, std::string block) {
    // Key 0 means a plain file. The cipher is given the offset, so a block has to be encrypted for
    // the very place it is written to.
    if (key_ != 0) EncryptBlobBytes(key_, offset, &block);
    const sys::Status s = file_->WriteAt(offset, block.data(), block.size());
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
}

std::string BlobWriter::Add(std::string_view blob, FieldType type, int field_bytes) {
    // field_bytes must be at least kRefSize: the subtraction is unsigned and would wrap.
    const size_t leader = static_cast<size_t>(field_bytes) - mf::kRefSize;
    std::string out(static_cast<size_t>(field_bytes), '\0');
    if (blob.empty()) return out;
    out.replace(0, leader, MakeLeader(type, blob, leader));
    std::string ref(mf::kRefSize, '\0');
    PutU32LE(&ref, mf::kRefLength, static_cast<uint32_t>(blob.size()));
    // For a blob no longer than the leader, the reference has only its length set; offset and
    // stamp stay zero.
    if (blob.size() > leader) {
        uint32_t where;
        if (blob.size() > mf::kSingleThreshold) {
            const uint64_t units =
                (mf::kSingleData + blob.size() + mf::kUnitSize - 1) / mf::kUnitSize;
            // The unit count goes into a 16-bit field. The check comes before Take, so a refused
            // blob uses up no space.
            if (units > 0xFFFF)
                throw EngineError(DBIERR_INVALIDBLOBLEN, {"File: " + path_, "blob too long"});
            const uint64_t offset = Take(units);
            std::string block(static_cast<size_t>(units * mf::kUnitSize), '\0');
            block[mf::kBlockType] = static_cast<char>(mf::kTypeSingle);
            PutU16LE(&block, mf::kBlockUnits, static_cast<uint16_t>(units));
            PutU32LE(&block, mf::kSingleLength, static_cast<uint32_t>(blob.size()));
            PutU16LE(&block, mf::kSingleMod, kModNumber);
            block.replace(mf::kSingleData, blob.size(), blob);
            Write(offset, std::move(block));
            where = static_cast<uint32_t>(offset) | mf::kSingleIndex;
        } else {
            where = AddSmall(blob);
        }
        PutU32LE(&ref, mf::kRefOffset, where);
        PutU16LE(&ref, mf::kRefMod, kModNumber);
    }
    out.replace(leader, mf::kRefSize, ref);
    return out;
}

uint32_t BlobWriter::AddSmall(std::string_view blob) {
    // Rounded up: with 16-byte chunks, 100 bytes take 7, the last holding 4, and 96 bytes take 6,
    // the last holding 16 rather than 0.
    const auto chunks = static_cast<uint32_t>((blob.size() + mf::kChunkSize - 1) / mf::kChunkSize);
    // A block is done when its slots run out or the blob's chunks no longer fit; what room it has
    // left stays unused.
    if (!small_.empty() && (next_slot_ < 0 || next_chunk_ + chunks > kSmallChunks))
        CloseSmallBlock();
    if (small_.empty()) {
        small_offset_ = Take(1);
        small_.assign(mf::kUnitSize, '\0');
        small_[mf::kBlockType] = static_cast<char>(mf::kTypeSuballocated);
        PutU16LE(&small_, mf::kBlockUnits, 1);
        next_slot_ = static_cast<int>(mf::kSlotCount) - 1;
        next_chunk_ = 0;
    }
    // Counted from the start of the block, not of its data area.
    const uint32_t start = mf::kSubDataStart / mf::kChunkSize + next_chunk_;
    const size_t slot = mf::kSlotTable + static_cast<size_t>(next_slot_) * mf::kSlotSize;
    small_[slot + mf::kSlotStart] = static_cast<char>(start);
    small_[slot + mf::kSlotChunks] = static_cast<char>(chunks);
    PutU16LE(&small_, slot + mf::kSlotMod, kModNumber);
    small_[slot + mf::kSlotLastBytes] =
        static_cast<char>(blob.size() - (chunks - 1) * mf::kChunkSize);
    small_.replace(start * mf::kChunkSize, blob.size(), blob);
    next_chunk_ += chunks;
    // The offset is a multiple of the unit size, which leaves low bits for the slot number. The
    // decrement after slot 0 gives -1, which makes the next call begin a new block.
    return static_cast<uint32_t>(small_offset_) | static_cast<uint32_t>(next_slot_--);
}

void BlobWriter::CloseSmallBlock() {
    if (small_.empty()) return;
    Write(small_offset_, std::move(small_));
    // A moved-from string has no certain content, and an empty small_ is what says that no block
    // is open.
    small_.clear();
}

void BlobWriter::Finish() {
    CloseSmallBlock();
    Write(0, HeaderBlock());
    sys::Status s = file_->Sync();
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
    s = file_->Close();
    // Dropped before the status is looked at, so that the destructor does not close the file again
    // when this throws.
    file_.reset();
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
}

}  // namespace diduriza::px
