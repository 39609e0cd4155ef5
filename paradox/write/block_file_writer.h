// Writes one block-structured family file (.DB, .PX, X, Y) front to back:
// the blocks in the order they are numbered, linked into one chain in that
// order, encrypted when a key is given, then the header, then a sync. The
// file is always a new one under a name no table uses yet, so a write cut
// short leaves nothing anyone opens (see family_builder.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "paradox/header.h"
#include "system/env_fwd.h"

namespace diduriza::px {

class BlockFileWriter {
  public:
    // Creates the file (replacing a stale one of that name). Throws EngineError.
    BlockFileWriter(sys::Env* env, std::string path, uint32_t header_size, uint32_t block_size,
                    uint32_t key);
    ~BlockFileWriter();
    BlockFileWriter(const BlockFileWriter&) = delete;
    BlockFileWriter& operator=(const BlockFileWriter&) = delete;

    // Adds a block holding `records` records (their bytes, back to back);
    // returns its number. TABLEFULL past 65535 blocks.
    uint16_t Append(std::string_view records, int count, uint16_t record_size);
    uint32_t blocks() const { return count_; }

    // Writes the last block, the header, syncs and closes.
    void Finish(const std::string& header);

    const std::string& path() const { return path_; }

  private:
    void Emit(bool last);
    void Flush();

    sys::Env* env_;
    std::string path_;
    std::unique_ptr<sys::File> file_;
    uint32_t header_size_;
    uint32_t block_size_;
    uint32_t key_;
    uint32_t count_ = 0;
    std::string pending_;  // the last block, whose next link is not known yet
    std::string buffer_;   // whole blocks waiting to be written
    uint64_t buffer_offset_ = 0;
};

}  // namespace diduriza::px
