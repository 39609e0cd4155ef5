// Text-file output as the run time offers it: assign a name, create
// (Rewrite) or open at the end (Append), write lines ending in CR LF, flush,
// close. Output is buffered; every failure of the file system, also one met
// while flushing the buffer, is raised as EInOutError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "system/env.h"

class TextFile {
  public:
    // env: the file layer to use; null means the installed one (sys::InstalledEnv()).
    explicit TextFile(diduriza::sys::Env* env = nullptr);
    // Closes an open file; a failure then is lost (call CloseFile to see it).
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Names the file; the file must not be open.
    void AssignFile(const std::string& name);
    // Creates the file, or empties an existing one.
    void Rewrite();
    // Opens an existing file for writing at its end.
    void Append();
    void Write(std::string_view text);
    // text, then CR LF.
    void Writeln(std::string_view text = {});
    // Hands the buffered text to the system.
    void Flush();
    // Flushes and closes. The file counts as closed afterwards even when
    // the flush failed.
    void CloseFile();

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& FileName() const { return name_; }

  private:
    void Open(diduriza::sys::OpenMode mode, bool at_end);
    void RequireOpen() const;
    diduriza::sys::Status WriteBuffer();

    diduriza::sys::Env* env_;
    std::string name_;
    std::unique_ptr<diduriza::sys::File> file_;
    uint64_t offset_ = 0;
    std::string buffer_;
};

// The run time's I/O error numbers that EInOutError carries.
inline constexpr int kIoFileNotFound = 2;
inline constexpr int kIoAccessDenied = 5;
inline constexpr int kIoSharingViolation = 32;
inline constexpr int kIoFileExists = 80;
inline constexpr int kIoDiskWriteError = 101;
inline constexpr int kIoFileNotAssigned = 102;
inline constexpr int kIoFileNotOpen = 103;
inline constexpr int kIoDiskFull = 112;

// Raises EInOutError for a failed Status; returns for ok.
void CheckIo(const diduriza::sys::Status& status);

// Free functions in the run time's style, for code written against it.
inline void AssignFile(TextFile& file, const std::string& name) {
    file.AssignFile(name);
}
inline void Rewrite(TextFile& file) {
    file.Rewrite();
}
inline void Append(TextFile& file) {
    file.Append();
}
inline void Writeln(TextFile& file, std::string_view text = {}) {
    file.Writeln(text);
}
inline void Flush(TextFile& file) {
    file.Flush();
}
inline void CloseFile(TextFile& file) {
    file.CloseFile();
}
