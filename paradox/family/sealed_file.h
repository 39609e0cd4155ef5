// A file whose bytes pass through a keystream on the way to disk and back:
// what lies on disk is unreadable without the key, which only this object
// holds. Reads and writes at any offset and of any length work as on the
// file beneath.
#pragma once

#include <memory>

#include "paradox/family/keystream.h"
#include "system/env.h"

namespace diduriza::px {

class SealedFile final : public sys::File {
  public:
    SealedFile(std::unique_ptr<sys::File> base, const Keystream& keystream);

    sys::Status ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override;
    sys::Status WriteAt(uint64_t offset, const void* data, size_t n) override;
    sys::Status Size(uint64_t* size) override { return base_->Size(size); }
    sys::Status Truncate(uint64_t size) override { return base_->Truncate(size); }
    sys::Status Sync() override { return base_->Sync(); }
    sys::Status Close() override { return base_->Close(); }
    sys::Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
        return base_->Lock(offset, length, exclusive);
    }
    sys::Status Unlock(uint64_t offset, uint64_t length) override {
        return base_->Unlock(offset, length);
    }

  private:
    std::unique_ptr<sys::File> base_;
    Keystream keystream_;
};

}  // namespace diduriza::px
