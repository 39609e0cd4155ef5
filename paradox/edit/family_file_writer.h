// Writes to one family file through the Env: header bytes, whole blocks
// (encrypted when the file is), truncation and sync. Every failure of the
// system is an EngineError (WRITEERR, NODISKSPACE on a full disk, OSEACCES).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "system/env_fwd.h"

namespace diduriza::px {

class FamilyFileWriter {
  public:
    // Opens an existing file for writing, or (create) makes it anew.
    FamilyFileWriter(sys::Env* env, const std::string& path, bool create);
    ~FamilyFileWriter();
    FamilyFileWriter(const FamilyFileWriter&) = delete;
    FamilyFileWriter& operator=(const FamilyFileWriter&) = delete;

    const std::string& path() const { return path_; }

    void WriteAt(uint64_t offset, std::string_view bytes);
    // Block n (1-based) of a file whose blocks start at header_size;
    // `plain` is encrypted with key first when key is not 0.
    void WriteBlock(uint32_t header_size, uint32_t n, std::string_view plain, uint32_t key);
    void Truncate(uint64_t size);
    void Sync();

  private:
    std::string path_;
    std::unique_ptr<sys::File> file_;
};

}  // namespace diduriza::px
