/*
 * Gathers blob bytes in memory and appends them to a temporary file in large writes, giving back a
 * fixed-size reference for each blob. A reference names the place its bytes will have in the file,
 * so it holds before they are written. Reading one whose bytes are still pending flushes first.
 */
#include "paradox/write/blob_spool.h"

#include "paradox/bytes.h"
#include "paradox/errors.h"
#include "paradox/status_error.h"
#include "system/env.h"

namespace diduriza::px {

namespace {

constexpr size_t kWriteChunk = 1 << 20;

}  // namespace

BlobSpool::BlobSpool(sys::Env* env, const std::string& directory, TempSeal seal)
    : env_(env), path_(TemporaryFileName(env, directory)), seal_(seal) {}

BlobSpool::~BlobSpool() {
    // The first blob that is not empty creates the file; without one there is nothing to delete.
    if (!file_) return;
    (void)file_->Close();
    (void)env_->Delete(path_);
}

std::string BlobSpool::Add(std::string_view bytes) {
    std::string reference(kReferenceBytes, '\0');
    if (bytes.empty()) return reference;
    if (!file_) file_ = CreateTemporaryFile(env_, path_, seal_);
    // With 1000 bytes flushed and 50 pending, the blob starts at 1050.
    const uint64_t offset = flushed_ + pending_.size();
    PutU64LE(&reference, 0, offset);
    PutU32LE(&reference, 8, static_cast<uint32_t>(bytes.size()));
    pending_.append(bytes);
    if (pending_.size() >= kWriteChunk) Flush();
    return reference;
}

void BlobSpool::Flush() {
    if (pending_.empty()) return;
    const sys::Status s = file_->WriteAt(flushed_, pending_.data(), pending_.size());
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
    flushed_ += pending_.size();
    pending_.clear();
}

std::string BlobSpool::Read(std::string_view reference) {
    const uint64_t offset = GetU64LE(reference, 0);
    const size_t size = GetU32LE(reference, 8);
    std::string bytes;
    // The length alone marks an empty blob: offset 0 is also the first blob's.
    if (size == 0) return bytes;
    if (offset + size > flushed_) Flush();
    bytes.resize(size);
    size_t got = 0;
    const sys::Status s = file_->ReadAt(offset, bytes.data(), size, &got);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_);
    if (got != size)
        throw EngineError(DBIERR_READERR, {"File: " + path_, "a spooled blob ended early"});
    return bytes;
}

}  // namespace diduriza::px
