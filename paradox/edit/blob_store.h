// The .MB file as the editor changes it: a blob is never rewritten in
// place; a new one goes into free space (a free slot run of a suballocated
// block for short blobs, a free run of units or the end of the file for
// long ones) and the old one is freed. The file is held in memory, plain,
// and the changed 4 KB units are written on Flush.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "paradox/field_type.h"
#include "system/env_fwd.h"

namespace diduriza::px {

class FamilyFileWriter;

class BlobStore {
  public:
    // Reads the whole file; MEMOCORRUPT when it is not a blob file.
    BlobStore(sys::Env* env, const std::string& path, uint32_t key);

    const std::string& path() const { return path_; }

    // The field bytes (leader + 10-byte reference) of a blob field of
    // `field_bytes` bytes holding `data` of the type: in the leader when it
    // fits, else stored in the file (the leader as MakeLeader makes it).
    std::string Store(std::string_view data, FieldType type, int field_bytes);
    // Frees what a field's bytes point at (nothing for a blank or a blob in
    // its leader, nor for a reference that leads to no blob of the file).
    void Release(std::string_view field_bytes);

    bool dirty() const { return !dirty_units_.empty(); }
    // Queues the changed units on writer; the caller flushes and syncs.
    void Flush(FamilyFileWriter* writer);
    void ClearDirty() { dirty_units_.clear(); }

  private:
    uint16_t NextMod();
    uint32_t StoreSmall(std::string_view data, uint16_t mod);
    uint32_t StoreLarge(std::string_view data, uint16_t mod);
    // Offset of a run of `units` free units (split off a longer free run),
    // or of new units at the end of the file.
    uint32_t TakeUnits(uint32_t units);
    void MarkDirty(uint64_t offset, uint64_t length);
    uint8_t TypeAt(uint64_t offset) const;
    // The offset of the first block after the header block.
    uint64_t FirstBlock() const;
    uint16_t UnitsAt(uint64_t offset) const;
    void SetBlockHead(uint64_t offset, uint8_t type, uint16_t units);

    std::string path_;
    uint32_t key_;
    std::string image_;
    std::set<uint64_t> dirty_units_;
};

}  // namespace diduriza::px
