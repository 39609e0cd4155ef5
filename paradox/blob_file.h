// The .MB file: blobs too long for their record's leader, in 4 KB units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "paradox/family_file.h"
#include "paradox/field_type.h"
#include "paradox/header.h"
#include "paradox/problem.h"
#include "system/env_fwd.h"

namespace diduriza::px {

// A record's reference to its blob: the leader bytes, then where the rest is.
struct BlobRef {
    std::string_view leader;
    uint32_t offset = 0;  // of the .MB block (low byte cleared)
    uint8_t index = 0;    // 0xFF: a whole block; 0..63: a slot of a suballocated block
    uint32_t length = 0;
    uint16_t mod = 0;
    // The field's type: which of the blob's bytes the leader copies
    // (LeaderAgrees).
    FieldType type = FieldType::kMemo;
    // Nothing lies in the .MB when the offset word is 0; a length that fits
    // the leader (or is 0) beside an offset is a damaged reference, read
    // from the .MB so that its entry's length refuses it.
    bool PointsIntoFile() const { return offset != 0 || index != 0; }
    bool blank() const { return length == 0 && !PointsIntoFile(); }
    bool InLeader() const { return length <= leader.size() && !PointsIntoFile(); }
};

BlobRef ParseBlobRef(std::string_view field_bytes, FieldType type);

class BlobFile {
  public:
    // Throws BLOBFILEMISSING when the file does not exist, MEMOCORRUPT when
    // its header block is not one.
    static std::shared_ptr<BlobFile> Open(sys::Env* env, const std::string& path, uint32_t key);
    ~BlobFile();

    const std::string& path() const { return path_; }
    uint64_t size() const { return size_; }

    // The whole blob (the leader when it holds all of it). Throws MEMOCORRUPT
    // when the reference does not lead to a blob of its length whose bytes
    // the leader copies (LeaderAgrees), BLOBMODIFIED when the blob there carries another
    // modification number.
    std::string Read(const BlobRef& ref) const;

    // Walks every block from the header on and reports what is not a block.
    void Check(Findings* findings) const;

  private:
    BlobFile(std::string path, std::unique_ptr<sys::File> file, uint64_t size, uint32_t key);
    // Bytes at offset, decrypted; MEMOCORRUPT when the file is shorter.
    std::string ReadAt(uint64_t offset, size_t n) const;
    [[noreturn]] void Corrupt(const BlobRef& ref, const std::string& what) const;
    void CheckMod(const BlobRef& ref, uint16_t stored) const;
    // The blob read from the file, once its leader is known to agree.
    std::string CheckLeader(const BlobRef& ref, std::string data) const;

    std::string path_;
    std::unique_ptr<sys::File> file_;
    uint64_t size_;
    uint32_t key_;
};

}  // namespace diduriza::px
