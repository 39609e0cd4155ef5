#include "paradox/edit/family_file_writer.h"

#include "paradox/cipher.h"
#include "paradox/status_error.h"
#include "system/env.h"

namespace diduriza::px {

FamilyFileWriter::FamilyFileWriter(sys::Env* env, const std::string& path, bool create)
    : path_(path) {
    sys::Status s;
    if (!create) {
        std::string actual;
        s = env->Resolve(path, &actual);
        if (s.ok()) path_ = actual;
    }
    if (s.ok())
        s = env->Open(path_, create ? sys::OpenMode::kCreate : sys::OpenMode::kReadWrite, &file_);
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
}

FamilyFileWriter::~FamilyFileWriter() {
    if (file_) (void)file_->Close();
}

void FamilyFileWriter::WriteAt(uint64_t offset, std::string_view bytes) {
    const sys::Status s = file_->WriteAt(offset, bytes.data(), bytes.size());
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
}

void FamilyFileWriter::WriteBlock(uint32_t header_size, uint32_t n, std::string_view plain,
                                  uint32_t key) {
    const uint64_t at = header_size + static_cast<uint64_t>(n - 1) * plain.size();
    if (key == 0) {
        WriteAt(at, plain);
        return;
    }
    std::string encrypted(plain);
    EncryptBlock(key, n, &encrypted);
    WriteAt(at, encrypted);
}

void FamilyFileWriter::Truncate(uint64_t size) {
    const sys::Status s = file_->Truncate(size);
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
}

void FamilyFileWriter::Sync() {
    const sys::Status s = file_->Sync();
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
}

}  // namespace diduriza::px
