#include "paradox/family/sealed_file.h"

#include <string>

namespace diduriza::px {

SealedFile::SealedFile(std::unique_ptr<sys::File> base, const Keystream& keystream)
    : FileWrapper(std::move(base)), keystream_(keystream) {}

sys::Status SealedFile::ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) {
    *got = 0;
    const sys::Status s = target()->ReadAt(offset, buffer, n, got);
    if (s.ok()) keystream_.Apply(offset, static_cast<char*>(buffer), *got);
    return s;
}

sys::Status SealedFile::WriteAt(uint64_t offset, const void* data, size_t n) {
    // The caller's bytes stay as they are; the sealed copy goes to disk.
    std::string sealed(static_cast<const char*>(data), n);
    keystream_.Apply(offset, sealed.data(), n);
    return target()->WriteAt(offset, sealed.data(), n);
}

}  // namespace diduriza::px
