/*
 * Builds a chain of numbered, fixed-size blocks, each linked to its neighbours, in a file whose
 * header goes in last. Append holds the newest block back, because its next link depends on
 * whether another follows; the next Append or Finish settles that link through Emit, which
 * encrypts the block and queues it for Flush. The header's room is skipped at the start, so Finish
 * must be called after the last Append to fill it.
 */
#include "paradox/write/block_file_writer.h"

#include "paradox/bytes.h"
#include "paradox/cipher.h"
#include "paradox/errors.h"
#include "paradox/format/db_format.h"
#include "paradox/status_error.h"
#include "system/env.h"

namespace diduriza::px {
namespace df = db_format;

namespace {
constexpr size_t kWriteChunk = 1 << 20;
}  // namespace

BlockFileWriter::BlockFileWriter(sys::Env* env, std::string path, uint32_t header_size,
                                 uint32_t block_size, uint32_t key)
    : env_(env),
      path_(std::move(path)),
      header_size_(header_size),
      block_size_(block_size),
      key_(key) {
    const sys::Status s = env_->Open(path_, sys::OpenMode::kCreate, &file_);
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
    buffer_offset_ = header_size_;
}

BlockFileWriter::~BlockFileWriter() {
    if (file_) (void)file_->Close();
}

uint16_t BlockFileWriter::Append(std::string_view records, int count, uint16_t record_size) {
    // Checked before anything changes, which also keeps the 16-bit links from wrapping.
    if (count_ >= df::kMaxBlocks) {
        throw EngineError(DBIERR_TABLEFULL, {"File: " + path_, "more than 65535 blocks"});
    }
    // count_ still numbers the pending block here: on the third Append it is 2, so block 2 goes
    // out with next link 3.
    if (!pending_.empty()) Emit(false);
    ++count_;
    pending_.assign(block_size_, '\0');
    PutU16LE(&pending_, df::kBlockPrev, static_cast<uint16_t>(count_ - 1));
    // Where the last record starts, not where the data ends: 10 records of 50 bytes give 450.
    PutU16LE(&pending_, df::kBlockLastOffset, static_cast<uint16_t>((count - 1) * record_size));
    pending_.replace(df::kBlockHeadSize, records.size(), records);
    return static_cast<uint16_t>(count_);
}

void BlockFileWriter::Emit(bool last) {
    PutU16LE(&pending_, df::kBlockNext, last ? 0 : static_cast<uint16_t>(count_ + 1));
    if (key_ != 0) EncryptBlock(key_, count_, &pending_);
    buffer_ += pending_;
    pending_.clear();
    if (buffer_.size() >= kWriteChunk) Flush();
}

void BlockFileWriter::Flush() {
    if (buffer_.empty()) return;
    const sys::Status s = file_->WriteAt(buffer_offset_, buffer_.data(), buffer_.size());
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
    buffer_offset_ += buffer_.size();
    buffer_.clear();
}

void BlockFileWriter::Finish(const std::string& header) {
    if (!pending_.empty()) Emit(true);
    Flush();
    sys::Status s = file_->WriteAt(0, header.data(), header.size());
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
    s = file_->Sync();
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
    s = file_->Close();
    // Dropped before the status is checked, so the destructor does not close the file again.
    file_.reset();
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
}

}  // namespace diduriza::px
