// Writes the .MB of a new table: the header block, then a block of its own
// (type 2) for every blob over the threshold and suballocated blocks (type 3,
// up to 64 small blobs each) for the others; encrypted whole when the table
// is. Returns each blob's reference for its record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "paradox/field_type.h"
#include "system/env_fwd.h"

namespace diduriza::px {

class BlobWriter {
  public:
    BlobWriter(sys::Env* env, std::string path, uint32_t key);
    ~BlobWriter();
    BlobWriter(const BlobWriter&) = delete;
    BlobWriter& operator=(const BlobWriter&) = delete;

    // The field's bytes for a blob of the type: the leader (MakeLeader), then
    // the reference. A blob the leader holds whole goes nowhere else; an empty
    // one is blank.
    std::string Add(std::string_view blob, FieldType type, int field_bytes);

    // Writes the open suballocated block and the header, syncs and closes.
    void Finish();

  private:
    // Offset of the next free unit, taken for a block of `units`.
    uint64_t Take(uint64_t units);
    void Write(uint64_t offset, std::string block);
    uint32_t AddSmall(std::string_view blob);
    void CloseSmallBlock();

    sys::Env* env_;
    std::string path_;
    uint32_t key_;
    std::unique_ptr<sys::File> file_;
    uint64_t end_ = 0;           // bytes taken so far
    std::string small_;          // the suballocated block being filled
    uint64_t small_offset_ = 0;  // its place, taken when it was begun
    int next_slot_ = -1;         // slots are used from 63 down
    uint32_t next_chunk_ = 0;    // first free 16-byte chunk of its data area
};

}  // namespace diduriza::px
