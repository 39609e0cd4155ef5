// A temporary file that holds blob bytes while their records are sorted: a
// record carries only where its blobs are (offset and length), so that the
// memory of a sort does not grow with the blobs' volume. The file lies
// beside the table (temporary_file.h; sealed for a protected table) and goes
// when the spool does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "paradox/family/temporary_file.h"
#include "system/env_fwd.h"

namespace diduriza::px {

class BlobSpool {
  public:
    // Bytes of a reference: offset (8) and length (4), little-endian.
    static constexpr size_t kReferenceBytes = 12;

    BlobSpool(sys::Env* env, const std::string& directory, TempSeal seal);
    ~BlobSpool();
    BlobSpool(const BlobSpool&) = delete;
    BlobSpool& operator=(const BlobSpool&) = delete;

    // Keeps the bytes; returns their reference (an empty blob writes nothing).
    std::string Add(std::string_view bytes);
    // The bytes of a reference Add returned. Throws EngineError.
    std::string Read(std::string_view reference);

  private:
    void Flush();

    sys::Env* env_;
    std::string path_;
    TempSeal seal_;
    std::unique_ptr<sys::File> file_;
    std::string pending_;   // bytes not yet written, at flushed_
    uint64_t flushed_ = 0;  // bytes in the file
};

}  // namespace diduriza::px
