#include "paradox/edit/family_file_writer.h"

#include "paradox/cipher.h"
#include "paradox/errors.h"
#include "paradox/family_file.h"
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
    if (!s.ok()) Fail(static_cast<int>(s.code()), s.ToString());
}

FamilyFileWriter::~FamilyFileWriter() {
    if (file_) (void)file_->Close();
}

void FamilyFileWriter::Fail(int status_code, const std::string& message) const {
    // What only a write meets; the rest as the read side reports it.
    switch (static_cast<sys::StatusCode>(status_code)) {
        case sys::StatusCode::kDiskFull:
            throw EngineError(DBIERR_NODISKSPACE, {"File: " + path_, message});
        case sys::StatusCode::kNotFound:
        case sys::StatusCode::kAccessDenied:
        case sys::StatusCode::kLocked:
            ThrowFileError(path_, status_code, message, DBIERR_OSENOENT);
        default:
            throw EngineError(DBIERR_WRITEERR, {"File: " + path_, message});
    }
}

void FamilyFileWriter::WriteAt(uint64_t offset, std::string_view bytes) {
    const sys::Status s = file_->WriteAt(offset, bytes.data(), bytes.size());
    if (!s.ok()) Fail(static_cast<int>(s.code()), s.ToString());
}

void FamilyFileWriter::WriteBlock(uint32_t header_size, uint32_t n, std::string plain,
                                  uint32_t key) {
    if (key != 0) EncryptBlock(key, n, &plain);
    WriteAt(header_size + static_cast<uint64_t>(n - 1) * plain.size(), plain);
}

void FamilyFileWriter::Truncate(uint64_t size) {
    const sys::Status s = file_->Truncate(size);
    if (!s.ok()) Fail(static_cast<int>(s.code()), s.ToString());
}

void FamilyFileWriter::Sync() {
    const sys::Status s = file_->Sync();
    if (!s.ok()) Fail(static_cast<int>(s.code()), s.ToString());
}

}  // namespace diduriza::px
