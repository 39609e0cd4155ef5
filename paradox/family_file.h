// One file of a table family opened through the Env: its checked header and
// its blocks, addressed by number (1-based), decrypted when the file is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "paradox/errors.h"
#include "paradox/header.h"
#include "system/env_fwd.h"

namespace diduriza::px {

struct BlockHead {
    uint16_t next = 0;
    uint16_t prev = 0;
    int16_t last_offset = 0;  // (records - 1) * record size
};

// What a file's block reads run inside (FamilyFile::SetReadGate): Enter
// before a read, which may wait or throw when the file must not be read now,
// Leave after it. Calls may nest.
class ReadGate {
  public:
    virtual ~ReadGate() = default;
    virtual void Enter() = 0;
    virtual void Leave() noexcept = 0;
};

class FamilyFile {
  public:
    // Opens and parses the header. A file that does not exist gives
    // `missing_code`; other failures READERR / OSEACCES; a bad header HEADERCORRUPT.
    static std::unique_ptr<FamilyFile> Open(sys::Env* env, const std::string& path, FileKind kind,
                                            DBIResult missing_code,
                                            HeaderCheck check = HeaderCheck::kWhole);
    ~FamilyFile();

    const std::string& path() const { return path_; }
    const FileHeader& header() const { return header_; }
    uint64_t size() const { return size_; }
    // Blocks present in the file (a short last block counts).
    uint32_t PhysicalBlocks() const;

    void SetKey(uint32_t key) { key_ = key; }
    uint32_t key() const { return key_; }

    // Block n (1..PhysicalBlocks()), block_size bytes, a short tail read as
    // zeros, decrypted. Throws READERR on failure of the system.
    std::string ReadBlock(uint32_t n) const;
    // Blocks first .. first + count - 1 (all in the file) into out, which
    // holds count * block_size bytes: one read, each block as ReadBlock.
    void ReadBlocks(uint32_t first, uint32_t count, char* out) const;
    BlockHead ReadBlockHead(uint32_t n) const;
    // Records in a block from its head; -1 when the head's count is impossible.
    int RecordCount(const BlockHead& head) const;

    // Raw bytes of the file (no decryption); short at the end of the file.
    std::string ReadRaw(uint64_t offset, size_t n) const;

    // Once set, every read of blocks (not ReadRaw) runs inside the gate,
    // which must outlive the file: a table open beside other users reads its
    // blocks so (Table::Impl).
    void SetReadGate(ReadGate* gate) { gate_ = gate; }

  private:
    FamilyFile(std::string path, std::unique_ptr<sys::File> file, uint64_t size);
    std::string path_;
    std::unique_ptr<sys::File> file_;
    uint64_t size_ = 0;
    FileHeader header_;
    uint32_t key_ = 0;
    ReadGate* gate_ = nullptr;
};

BlockHead ParseBlockHead(const std::string& block);

}  // namespace diduriza::px
