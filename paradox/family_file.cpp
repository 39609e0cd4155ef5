#include "paradox/family_file.h"

#include <algorithm>

#include "paradox/bytes.h"
#include "paradox/cipher.h"
#include "paradox/format/db_format.h"
#include "paradox/status_error.h"
#include "system/env.h"

namespace diduriza::px {
namespace {
// Upper bound for the one read that feeds ParseHeader: 64 KiB, or the whole file when it is
// shorter.
constexpr size_t kMaxHeaderRead = 0x10000;
}  // namespace

FamilyFile::FamilyFile(std::string path, std::unique_ptr<sys::File> file, uint64_t size)
    : path_(std::move(path)), file_(std::move(file)), size_(size) {}

FamilyFile::~FamilyFile() {
    if (file_) (void)file_->Close();
}

namespace {

// A name that cannot reach a file: one the system refuses (too long) is an
// invalid name, a folder under it no table file, neither a read failure
// nor a permission problem.
[[noreturn]] void ThrowUnreachable(sys::Env* env, const std::string& path, const sys::Status& s,
                                   DBIResult missing_code) {
    if (s.code() == sys::StatusCode::kInvalidArgument)
        throw EngineError(DBIERR_INVALIDFILENAME, {"File: " + path, s.ToString()});
    // Opening a folder can be reported as denied access, as Windows does, so Stat tells a folder
    // from a real permission problem.
    sys::DirEntry entry;
    if (s.code() == sys::StatusCode::kAccessDenied && env->Stat(path, &entry).ok() &&
        entry.is_directory) {
        throw EngineError(missing_code, {"File: " + path, path + " is a folder, not a table file"});
    }
    // This call has to throw: the function is declared noreturn, and coming back from it would be
    // undefined behaviour.
    ThrowForStatus(s, DBIERR_READERR, path, missing_code);
}

}  // namespace

std::unique_ptr<FamilyFile> FamilyFile::Open(sys::Env* env, const std::string& path, FileKind kind,
                                             DBIResult missing_code, HeaderCheck check) {
    std::string actual;
    sys::Status s = env->Resolve(path, &actual);
    if (!s.ok()) ThrowUnreachable(env, path, s, missing_code);
    std::unique_ptr<sys::File> file;
    s = env->Open(actual, sys::OpenMode::kRead, &file);
    if (!s.ok()) ThrowUnreachable(env, actual, s, missing_code);
    uint64_t size = 0;
    s = file->Size(&size);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, actual, missing_code);
    std::unique_ptr<FamilyFile> f(new FamilyFile(actual, std::move(file), size));
    const std::string head =
        f->ReadRaw(0, static_cast<size_t>(std::min<uint64_t>(size, kMaxHeaderRead)));
    f->header_ = ParseHeader(head, size, kind, actual, check);
    return f;
}

namespace {

// A read of blocks inside the file's gate, if it has one.
class Gated {
  public:
    explicit Gated(ReadGate* gate) : gate_(gate) {
        if (gate_ != nullptr) gate_->Enter();
    }
    ~Gated() {
        if (gate_ != nullptr) gate_->Leave();
    }
    Gated(const Gated&) = delete;
    Gated& operator=(const Gated&) = delete;

  private:
    ReadGate* gate_;
};

}  // namespace

uint32_t FamilyFile::PhysicalBlocks() const {
    // Rounds up so that a short last block counts: with a header of 2048, blocks of 2048 and a
    // size of 7000, 4952 bytes of data give 3 blocks. The subtraction is unsigned and needs a size
    // no smaller than the header.
    const uint64_t data = size_ - header_.header_size;
    return static_cast<uint32_t>((data + header_.block_size - 1) / header_.block_size);
}

std::string FamilyFile::ReadRaw(uint64_t offset, size_t n) const {
    std::string out(n, '\0');
    size_t got = 0;
    // An offset at or past the size taken at Open yields an empty string without a read.
    if (offset < size_) {
        const sys::Status s = file_->ReadAt(offset, out.data(), n, &got);
        if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_);
    }
    out.resize(got);
    return out;
}

std::string FamilyFile::ReadBlock(uint32_t n) const {
    const uint32_t bs = header_.block_size;
    if (n == 0 || n > PhysicalBlocks()) {
        throw EngineError(DBIERR_FILECORRUPT,
                          {"File: " + path_, "block " + std::to_string(n) + " is not in the file"});
    }
    const Gated gated(gate_);
    std::string block = ReadRaw(header_.header_size + static_cast<uint64_t>(n - 1) * bs, bs);
    block.resize(bs, '\0');
    if (key_ != 0) DecryptBlock(key_, n, &block);
    return block;
}

void FamilyFile::ReadBlocks(uint32_t first, uint32_t count, char* out) const {
    const uint32_t bs = header_.block_size;
    if (first == 0 || count > PhysicalBlocks() || first > PhysicalBlocks() - count + 1) {
        throw EngineError(DBIERR_FILECORRUPT, {"File: " + path_, "block " + std::to_string(first) +
                                                                     " is not in the file"});
    }
    const size_t n = static_cast<size_t>(count) * bs;
    const uint64_t offset = header_.header_size + static_cast<uint64_t>(first - 1) * bs;
    size_t got = 0;
    const Gated gated(gate_);
    const sys::Status s = file_->ReadAt(offset, out, n, &got);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_);
    std::fill(out + got, out + n, '\0');
    if (key_ == 0) return;
    for (uint32_t i = 0; i < count; ++i)
        DecryptBlock(key_, first + i, out + static_cast<size_t>(i) * bs, bs);
}

BlockHead FamilyFile::ReadBlockHead(uint32_t n) const {
    if (key_ != 0) return ParseBlockHead(ReadBlock(n));
    if (n == 0 || n > PhysicalBlocks()) {
        throw EngineError(DBIERR_FILECORRUPT,
                          {"File: " + path_, "block " + std::to_string(n) + " is not in the file"});
    }
    const Gated gated(gate_);
    std::string head =
        ReadRaw(header_.header_size + static_cast<uint64_t>(n - 1) * header_.block_size,
                db_format::kBlockHeadSize);
    head.resize(db_format::kBlockHeadSize, '\0');
    return ParseBlockHead(head);
}

// The head stores the offset of the last record, so an empty block holds minus one record size.
// For records of 100 bytes, -100 gives 0, 0 gives 1, 300 gives 4, and 250 gives -1.
int FamilyFile::RecordCount(const BlockHead& head) const {
    const int rs = header_.record_size;
    const int off = head.last_offset;
    if (off == -rs) return 0;
    if (off < 0 || off % rs != 0) return -1;
    const int count = off / rs + 1;
    return count <= header_.RecordsPerBlock() ? count : -1;
}

// Three little-endian words; the third is read as signed because an empty block's offset is
// negative.
BlockHead ParseBlockHead(const std::string& block) {
    return {GetU16LE(block, 0), GetU16LE(block, 2), GetS16LE(block, 4)};
}

}  // namespace diduriza::px
