// Writes to one family file through the Env: header bytes, whole blocks
// (encrypted when the file is, adjacent ones in one call), truncation and
// sync. Every failure of the system is an EngineError (WRITEERR,
// NODISKSPACE on a full disk, OSEACCES).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paradox/family/rollback_journal.h"
#include "system/env_fwd.h"

namespace diduriza::px {

class FamilyFileWriter {
  public:
    // Opens an existing file for writing, or (create) makes it anew.
    FamilyFileWriter(sys::Env* env, const std::string& path, bool create);
    ~FamilyFileWriter();
    FamilyFileWriter(const FamilyFileWriter&) = delete;
    FamilyFileWriter& operator=(const FamilyFileWriter&) = delete;

    const std::string& path() const { return path_; }

    void WriteAt(uint64_t offset, std::string_view bytes);
    void Truncate(uint64_t size);
    void Sync();

    // Pieces kept until Flush(), which writes each run of pieces that meet
    // end to end in one call: a change costs its calls more than its bytes.
    // A piece at the offset of a queued one replaces it; others must not
    // overlap.
    void Queue(uint64_t offset, std::string bytes);
    // Block n (1-based) of a file whose blocks start at header_size;
    // `plain` is encrypted with key first when key is not 0.
    void QueueBlock(uint32_t header_size, uint32_t n, std::string plain, uint32_t key);
    // Cuts the file to size on Flush, before the pieces queued are written
    // (the queued ones past size go now).
    void QueueTruncate(uint64_t size);
    // Makes the queued cut, then writes the queued pieces.
    void Flush();
    // Forgets every queued piece and cut.
    void DropQueued();
    uint64_t queued_bytes() const { return queued_bytes_; }

    // Saves in journal what the queued pieces and cut would overwrite, as
    // the file holds it now; `name` names the file there.
    void SaveOverwritten(RollbackJournal* journal, const std::string& name);

  private:
    std::string path_;
    std::unique_ptr<sys::File> file_;
    std::map<uint64_t, std::string> queued_;
    uint64_t queued_bytes_ = 0;
    std::vector<uint64_t> unsaved_;  // offsets queued since the last SaveOverwritten
    std::optional<uint64_t> truncate_to_;
    std::string run_;  // the bytes of a run of pieces, kept for its capacity
};

}  // namespace diduriza::px
