// A file whose bytes pass through a keystream on the way to disk and back:
// what lies on disk is unreadable without the key, which only this object
// holds. Reads and writes at any offset and of any length work as on the
// file beneath.
#pragma once

#include <memory>

#include "paradox/family/keystream.h"
#include "system/file_wrapper.h"

namespace diduriza::px {

class SealedFile final : public sys::FileWrapper {
  public:
    SealedFile(std::unique_ptr<sys::File> base, const Keystream& keystream);

    sys::Status ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override;
    sys::Status WriteAt(uint64_t offset, const void* data, size_t n) override;

  private:
    Keystream keystream_;
};

}  // namespace diduriza::px
