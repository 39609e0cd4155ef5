// One change of a table family put on disk so that a crash at any point
// leaves a table that opens with the change or without it, or is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "paradox/edit/file_image.h"
#include "system/env_fwd.h"

namespace diduriza::px {

class BlobStore;
class RecordBlocks;

struct TableChange {
    std::string db_path;
    std::string db_header;  // the new header, with the rebuild flag clear
    uint32_t header_size = 0;
    uint32_t key = 0;
    const RecordBlocks* blocks = nullptr;    // its dirty blocks are written
    std::optional<uint64_t> db_truncate_to;  // when the table gave up blocks
    BlobStore* blobs = nullptr;              // may be null
    std::vector<FileImage> indexes;
};

// Throws EngineError when a write fails; the table is then as it was, or
// flagged so that the open refuses it.
void CommitChange(sys::Env* env, const TableChange& change);

}  // namespace diduriza::px
