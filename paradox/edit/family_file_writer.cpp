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

SavedFile FamilyFileWriter::SaveOverwritten(const std::string& name) {
    SavedFile saved;
    saved.name = name;
    sys::Status s = file_->Size(&saved.old_size);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_);
    const auto save = [&](uint64_t offset, uint64_t length) {
        if (offset >= saved.old_size) return;  // past the end: the old length undoes it
        length = std::min(length, saved.old_size - offset);
        SavedRegion r;
        r.offset = offset;
        r.bytes.resize(static_cast<size_t>(length));
        size_t got = 0;
        s = file_->ReadAt(offset, r.bytes.data(), r.bytes.size(), &got);
        if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path_);
        r.bytes.resize(got);
        saved.regions.push_back(std::move(r));
    };
    for (const auto& [offset, bytes] : queued_) save(offset, bytes.size());
    if (truncate_to_ && *truncate_to_ < saved.old_size)
        save(*truncate_to_, saved.old_size - *truncate_to_);
    return saved;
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
