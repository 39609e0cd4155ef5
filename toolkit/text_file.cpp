/*
 * Collects text in memory and writes it at a file offset the object tracks itself. A name must be
 * assigned before Rewrite or Append opens the file, and writing, flushing and closing need it
 * open. Failures of the file layer arrive as Status values and become EInOutError in CheckIo.
 */
#include "toolkit/text_file.h"

#include <utility>

#include "toolkit/exceptions.h"

using diduriza::sys::Env;
using diduriza::sys::OpenMode;
using diduriza::sys::Status;
using diduriza::sys::StatusCode;

namespace {

// Enough for a log record; larger output goes to the system in pieces.
constexpr size_t kBufferSize = 4096;

// Codes without a number of their own, such as kInvalidArgument, share 101.
int IoErrorNumber(StatusCode code) {
    switch (code) {
        case StatusCode::kNotFound:
            return kIoFileNotFound;
        case StatusCode::kAccessDenied:
            return kIoAccessDenied;
        case StatusCode::kLocked:
            return kIoSharingViolation;
        case StatusCode::kExists:
            return kIoFileExists;
        case StatusCode::kDiskFull:
            return kIoDiskFull;
        case StatusCode::kOk:
        case StatusCode::kInvalidArgument:
        case StatusCode::kIoError:
            break;
    }
    return kIoDiskWriteError;
}

}  // namespace

void CheckIo(const Status& status) {
    if (!status.ok()) throw EInOutError(status.ToString(), IoErrorNumber(status.code()));
}

TextFile::TextFile(Env* env) : env_(diduriza::sys::EnvOrInstalled(env)) {}

TextFile::~TextFile() {
    if (!IsOpen()) return;
    try {
        CloseFile();
    } catch (const EInOutError&) {
        // A destructor cannot report; callers that care call CloseFile.
    }
}

void TextFile::AssignFile(const std::string& name) {
    if (IsOpen()) throw EInOutError("File is open: " + name_, kIoFileNotOpen);
    name_ = name;
}

void TextFile::Rewrite() {
    Open(OpenMode::kCreate, false);
}

void TextFile::Append() {
    Open(OpenMode::kReadWrite, true);
}

void TextFile::Open(OpenMode mode, bool at_end) {
    if (name_.empty()) throw EInOutError("File not assigned", kIoFileNotAssigned);
    // A failure while closing the earlier file raises here, before the new open is tried.
    if (IsOpen()) CloseFile();
    std::unique_ptr<diduriza::sys::File> file;
    CheckIo(env_->Open(name_, mode, &file));
    uint64_t size = 0;
    if (at_end) {
        Status s = file->Size(&size);
        // file_ is not set yet, so the object stays closed. The result of Close is ignored to
        // report the size failure instead.
        if (!s.ok()) {
            (void)file->Close();
            CheckIo(s);
        }
    }
    file_ = std::move(file);
    offset_ = size;
    buffer_.clear();
}

void TextFile::RequireOpen() const {
    if (!IsOpen()) throw EInOutError("File not open: " + name_, kIoFileNotOpen);
}

void TextFile::Write(std::string_view text) {
    RequireOpen();
    buffer_.append(text);
    // With 4090 bytes waiting, 10 more make 4100, which reaches 4096, and all 4100 go out
    // together.
    if (buffer_.size() >= kBufferSize) Flush();
}

void TextFile::Writeln(std::string_view text) {
    Write(text);
    Write("\r\n");
}

Status TextFile::WriteBuffer() {
    if (buffer_.empty()) return Status::Ok();
    // The buffer is dropped also on failure: a later flush must not write
    // the same text again at a shifted place.
    std::string pending;
    pending.swap(buffer_);
    Status s = file_->WriteAt(offset_, pending.data(), pending.size());
    // Moves only on success: 20 bytes written at 100 make the next offset 120.
    if (s.ok()) offset_ += pending.size();
    return s;
}

void TextFile::Flush() {
    RequireOpen();
    CheckIo(WriteBuffer());
}

void TextFile::CloseFile() {
    RequireOpen();
    Status flushed = WriteBuffer();
    // Taking file_ out first makes IsOpen false before either check can raise. Both results are
    // collected before that, so a failed flush still closes the file, and its error is reported
    // ahead of one from Close.
    std::unique_ptr<diduriza::sys::File> file = std::move(file_);
    Status closed = file->Close();
    CheckIo(flushed);
    CheckIo(closed);
}
