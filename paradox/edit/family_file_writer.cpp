#include "paradox/edit/family_file_writer.h"

#include <algorithm>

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

void FamilyFileWriter::Queue(uint64_t offset, std::string bytes) {
    queued_.emplace_back(offset, std::move(bytes));
}

void FamilyFileWriter::QueueBlock(uint32_t header_size, uint32_t n, std::string plain,
                                  uint32_t key) {
    const uint64_t at = header_size + static_cast<uint64_t>(n - 1) * plain.size();
    if (key != 0) EncryptBlock(key, n, &plain);
    Queue(at, std::move(plain));
}

void FamilyFileWriter::Flush() {
    std::vector<std::pair<uint64_t, std::string>> pieces;
    pieces.swap(queued_);
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < pieces.size();) {
        size_t end = i + 1;
        while (end < pieces.size() &&
               pieces[end - 1].first + pieces[end - 1].second.size() == pieces[end].first) {
            ++end;
        }
        if (end == i + 1) {
            WriteAt(pieces[i].first, pieces[i].second);
        } else {
            run_.clear();
            for (size_t k = i; k < end; ++k) run_ += pieces[k].second;
            WriteAt(pieces[i].first, run_);
        }
        i = end;
    }
    // Kept for their capacity: the next change queues as many.
    pieces.clear();
    if (queued_.empty()) queued_.swap(pieces);
    if (truncate_to_) {
        Truncate(*truncate_to_);
        truncate_to_.reset();
    }
}

void FamilyFileWriter::SaveOverwritten(RollbackJournal* journal, const std::string& name) {
    uint64_t size = 0;
    sys::Status s = file_->Size(&size);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_);
    std::vector<std::pair<uint64_t, uint64_t>> regions;
    regions.reserve(queued_.size());
    for (const auto& [offset, bytes] : queued_) regions.emplace_back(offset, bytes.size());
    journal->Save(name, size, regions, truncate_to_, [&](uint64_t offset, uint64_t n) {
        std::string bytes(static_cast<size_t>(n), '\0');
        size_t got = 0;
        const sys::Status r = file_->ReadAt(offset, bytes.data(), bytes.size(), &got);
        if (!r.ok()) ThrowForStatus(r, DBIERR_READERR, path_);
        bytes.resize(got);
        return bytes;
    });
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
