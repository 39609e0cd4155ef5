/*
 * Changes to one file are either written at once or held in memory as pieces keyed by offset, with
 * an optional pending cut. A journalled change is queued, then passed to SaveOverwritten, then
 * flushed: the save must read the old bytes before Flush overwrites them and empties the list of
 * offsets still to save. Failed file calls surface as exceptions, except the close in the
 * destructor.
 */
#include "paradox/edit/family_file_writer.h"

#include <algorithm>
#include <iterator>

#include "paradox/cipher.h"
#include "paradox/status_error.h"
#include "system/env.h"

namespace diduriza::px {

FamilyFileWriter::FamilyFileWriter(sys::Env* env, const std::string& path, bool create)
    : path_(path) {
    sys::Status s;
    // A file about to be made has nothing to resolve. A failed Resolve skips the open and shares
    // its throw.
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

void FamilyFileWriter::Queue(uint64_t offset, std::string bytes) {
    queued_bytes_ += bytes.size();
    auto [at, added] = queued_.try_emplace(offset);
    // The old size is 0 for a fresh entry; replacing 100 bytes with 60 lowers the total by 40.
    queued_bytes_ -= at->second.size();
    // A piece put in place of one is saved already, unless it is longer.
    if (added || bytes.size() > at->second.size()) unsaved_.push_back(offset);
    at->second = std::move(bytes);
}

void FamilyFileWriter::QueueTruncate(uint64_t size) {
    // Pieces past the new end go; pieces queued after this may grow the
    // file again, so the cut comes first on Flush.
    for (auto it = queued_.lower_bound(size); it != queued_.end();) {
        queued_bytes_ -= it->second.size();
        it = queued_.erase(it);
    }
    // Pieces do not overlap, so only the last one left can cross the new end: with size 100, a
    // 40-byte piece at 80 keeps 20.
    if (!queued_.empty()) {
        auto last = std::prev(queued_.end());
        if (last->first + last->second.size() > size) {
            queued_bytes_ -= last->second.size();
            last->second.resize(static_cast<size_t>(size - last->first));
            queued_bytes_ += last->second.size();
        }
    }
    // The smallest of several cuts holds, since a later, larger one cannot bring back bytes
    // already cut.
    truncate_to_ = truncate_to_ ? std::min(*truncate_to_, size) : size;
}

void FamilyFileWriter::DropQueued() {
    queued_.clear();
    unsaved_.clear();
    queued_bytes_ = 0;
    truncate_to_.reset();
}

void FamilyFileWriter::QueueBlock(uint32_t header_size, uint32_t n, std::string plain,
                                  uint32_t key) {
    // n must be at least 1. With a 2048-byte header and 4096-byte blocks, block 3 lands at 2048 +
    // 2 * 4096 = 10240.
    const uint64_t at = header_size + static_cast<uint64_t>(n - 1) * plain.size();
    if (key != 0) EncryptBlock(key, n, &plain);
    Queue(at, std::move(plain));
}

void FamilyFileWriter::Flush() {
    if (truncate_to_) {
        Truncate(*truncate_to_);
        truncate_to_.reset();
    }
    std::map<uint64_t, std::string> pieces;
    // The queue is emptied before the first write, so a write that throws leaves no pieces for
    // another Flush.
    pieces.swap(queued_);
    queued_bytes_ = 0;
    unsaved_.clear();
    for (auto it = pieces.begin(); it != pieces.end();) {
        auto end = std::next(it);
        uint64_t next = it->first + it->second.size();
        // Pieces of 100 bytes at 0 and 50 at 100 go out as one 150-byte write; one at 200 starts a
        // new run.
        while (end != pieces.end() && end->first == next) {
            next += end->second.size();
            ++end;
        }
        if (end == std::next(it)) {
            WriteAt(it->first, it->second);
        } else {
            run_.clear();
            for (auto k = it; k != end; ++k) run_ += k->second;
            WriteAt(it->first, run_);
        }
        it = end;
    }
}

void FamilyFileWriter::SaveOverwritten(RollbackJournal* journal, const std::string& name) {
    uint64_t size = 0;
    sys::Status s = file_->Size(&size);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_);
    // Only the pieces queued since the last save: the journal holds the rest.
    std::vector<std::pair<uint64_t, uint64_t>> regions;
    regions.reserve(unsaved_.size());
    for (uint64_t offset : unsaved_) {
        const auto at = queued_.find(offset);
        // An offset whose piece a later QueueTruncate removed is skipped.
        if (at != queued_.end()) regions.emplace_back(offset, at->second.size());
    }
    journal->Save(name, size, regions, truncate_to_, [&](uint64_t offset, uint64_t n) {
        std::string bytes(static_cast<size_t>(n), '\0');
        size_t got = 0;
        const sys::Status r = file_->ReadAt(offset, bytes.data(), bytes.size(), &got);
        if (!r.ok()) ThrowForStatus(r, DBIERR_READERR, path_);
        // A read that reaches the end of the file comes back short, and only the bytes really
        // there are handed on.
        bytes.resize(got);
        return bytes;
    });
    unsaved_.clear();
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
