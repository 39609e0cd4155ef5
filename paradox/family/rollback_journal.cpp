#include "paradox/family/rollback_journal.h"

#include <sodium.h>

#include <cstring>

#include "paradox/bytes.h"
#include "paradox/errors.h"
#include "paradox/family_name.h"
#include "paradox/status_error.h"
#include "system/path.h"

namespace diduriza::px {
namespace {

constexpr char kMagic[] = "DZRBJNL1";
constexpr size_t kHeaderSize = 32;
constexpr size_t kBodySizeAt = 8;
constexpr size_t kHashAt = 16;
constexpr size_t kFileCountAt = 24;

uint64_t BodyHash(std::string_view body) {
    static const unsigned char kKey[crypto_shorthash_KEYBYTES] = {};
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(body.data()), body.size(), kKey);
    uint64_t h = 0;
    std::memcpy(&h, out, sizeof h);
    return h;
}

void Append16(std::string* b, uint16_t v) {
    const size_t at = b->size();
    b->resize(at + 2);
    PutU16LE(b, at, v);
}
void Append32(std::string* b, uint32_t v) {
    const size_t at = b->size();
    b->resize(at + 4);
    PutU32LE(b, at, v);
}
void Append64(std::string* b, uint64_t v) {
    const size_t at = b->size();
    b->resize(at + 8);
    PutU64LE(b, at, v);
}

// Reads the body front to back; every read checks what is left.
struct Reader {
    std::string_view rest;
    bool ok = true;

    std::string_view Take(uint64_t n) {
        if (!ok || n > rest.size()) {
            ok = false;
            return {};
        }
        std::string_view taken = rest.substr(0, static_cast<size_t>(n));
        rest.remove_prefix(static_cast<size_t>(n));
        return taken;
    }
    uint64_t U(size_t bytes) {
        const std::string_view b = Take(bytes);
        if (!ok) return 0;
        return bytes == 1 ? GetU8(b, 0) : bytes == 2 ? GetU16LE(b, 0)
               : bytes == 4 ? GetU32LE(b, 0) : GetU64LE(b, 0);
    }
};

void Check(const sys::Status& s, DBIResult fallback, const std::string& path) {
    if (!s.ok()) ThrowForStatus(s, fallback, path);
}

bool ReadWhole(sys::File* file, std::string* bytes) {
    uint64_t size = 0;
    if (!file->Size(&size).ok()) return false;
    bytes->resize(static_cast<size_t>(size));
    size_t got = 0;
    if (!file->ReadAt(0, bytes->data(), bytes->size(), &got).ok()) return false;
    bytes->resize(got);
    return true;
}

// The lock a change of the table's files holds while it writes: a journal
// is rolled back only under it, so never while its change is being made.
class ChangeLock {
  public:
    ChangeLock(LockManager* locks, const std::string& directory, const std::string& table)
        : locks_(locks), directory_(directory), table_(table) {
        locks_->AcquirePersistent(directory_, table_);
    }
    ~ChangeLock() {
        try {
            locks_->ReleasePersistent(directory_, table_);
        } catch (const EngineError&) {
        }
    }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

  private:
    LockManager* locks_;
    std::string directory_;
    std::string table_;
};

}  // namespace

std::string RollbackJournalName(std::string_view table_base) {
    return kRollbackJournalPrefix + std::string(table_base) + kRollbackJournalExtension;
}

std::string EncodeRollbackJournal(const std::vector<SavedFile>& files) {
    std::string out(kHeaderSize, '\0');
    std::memcpy(out.data(), kMagic, 8);
    for (const SavedFile& f : files) {
        Append16(&out, static_cast<uint16_t>(f.name.size()));
        out += f.name;
        out.push_back(f.created ? 1 : 0);
        Append64(&out, f.old_size);
        Append32(&out, static_cast<uint32_t>(f.regions.size()));
        for (const SavedRegion& r : f.regions) {
            Append64(&out, r.offset);
            Append32(&out, static_cast<uint32_t>(r.bytes.size()));
            out += r.bytes;
        }
    }
    const std::string_view body = std::string_view(out).substr(kHeaderSize);
    PutU64LE(&out, kBodySizeAt, body.size());
    PutU64LE(&out, kHashAt, BodyHash(body));
    PutU32LE(&out, kFileCountAt, static_cast<uint32_t>(files.size()));
    return out;
}

bool DecodeRollbackJournal(std::string_view bytes, std::vector<SavedFile>* files) {
    files->clear();
    if (bytes.size() < kHeaderSize || bytes.substr(0, 8) != std::string_view(kMagic, 8))
        return false;
    const uint64_t body_size = GetU64LE(bytes, kBodySizeAt);
    if (body_size != bytes.size() - kHeaderSize) return false;
    const std::string_view body = bytes.substr(kHeaderSize);
    if (BodyHash(body) != GetU64LE(bytes, kHashAt)) return false;
    Reader in{body};
    const uint32_t count = GetU32LE(bytes, kFileCountAt);
    for (uint32_t i = 0; i < count && in.ok; ++i) {
        SavedFile f;
        f.name = std::string(in.Take(in.U(2)));
        f.created = in.U(1) != 0;
        f.old_size = in.U(8);
        const uint64_t regions = in.U(4);
        for (uint64_t k = 0; k < regions && in.ok; ++k) {
            SavedRegion r;
            r.offset = in.U(8);
            r.bytes = std::string(in.Take(in.U(4)));
            f.regions.push_back(std::move(r));
        }
        files->push_back(std::move(f));
    }
    // A name is a name in the directory, never a path out of it.
    for (const SavedFile& f : *files) {
        if (f.name.empty() || f.name.find('/') != std::string::npos || f.name == "." ||
            f.name == "..") {
            return false;
        }
    }
    return in.ok && in.rest.empty();
}

void RestoreSavedFiles(sys::Env* env, const std::string& directory,
                       const std::vector<SavedFile>& files, bool sync) {
    for (const SavedFile& f : files) {
        const std::string path = sys::JoinPath(directory, f.name);
        if (f.created) {
            const sys::Status s = env->Delete(path);
            if (!s.ok() && s.code() != sys::StatusCode::kNotFound)
                ThrowForStatus(s, DBIERR_WRITEERR, path);
            continue;
        }
        std::unique_ptr<sys::File> file;
        Check(env->Open(path, sys::OpenMode::kReadWrite, &file), DBIERR_WRITEERR, path);
        for (const SavedRegion& r : f.regions)
            Check(file->WriteAt(r.offset, r.bytes.data(), r.bytes.size()), DBIERR_WRITEERR, path);
        uint64_t size = 0;
        Check(file->Size(&size), DBIERR_WRITEERR, path);
        if (size != f.old_size) Check(file->Truncate(f.old_size), DBIERR_WRITEERR, path);
        if (sync) Check(file->Sync(), DBIERR_WRITEERR, path);
        Check(file->Close(), DBIERR_WRITEERR, path);
    }
    // The deletions of created files are durable before the journal goes.
    if (sync) Check(env->SyncDirectory(directory), DBIERR_WRITEERR, directory);
}

RollbackJournal::RollbackJournal(sys::Env* env, std::string directory,
                                 std::string_view table_base, bool sync)
    : env_(env),
      directory_(directory.empty() ? "." : std::move(directory)),
      path_(sys::JoinPath(directory_, RollbackJournalName(table_base))),
      sync_(sync) {}

RollbackJournal::~RollbackJournal() {
    if (file_) (void)file_->Close();
}

void RollbackJournal::SyncDirectory() {
    if (sync_) Check(env_->SyncDirectory(directory_), DBIERR_WRITEERR, directory_);
}

void RollbackJournal::Begin(const std::vector<SavedFile>& files) {
    const std::string bytes = EncodeRollbackJournal(files);
    Check(env_->Open(path_, sys::OpenMode::kCreate, &file_), DBIERR_WRITEERR, path_);
    try {
        Check(file_->Lock(0, 1, /*exclusive=*/true), DBIERR_WRITEERR, path_);
        Check(file_->WriteAt(0, bytes.data(), bytes.size()), DBIERR_WRITEERR, path_);
        if (sync_) Check(file_->Sync(), DBIERR_WRITEERR, path_);
        SyncDirectory();
    } catch (const EngineError&) {
        // Nothing was written in place: the journal is of no use.
        (void)file_->Close();
        file_.reset();
        (void)env_->Delete(path_);
        throw;
    }
}

void RollbackJournal::End() {
    // Deleted before it is closed, so that its lock keeps recovery away
    // until the name is gone.
    Check(env_->Delete(path_), DBIERR_WRITEERR, path_);
    (void)file_->Close();
    file_.reset();
    SyncDirectory();
}

void RollbackJournal::Undo(const std::vector<SavedFile>& files) noexcept {
    try {
        RestoreSavedFiles(env_, directory_, files, sync_);
        if (env_->Delete(path_).ok()) {
            if (sync_) (void)env_->SyncDirectory(directory_);
        }
    } catch (const EngineError&) {
    }
    if (file_) (void)file_->Close();
    file_.reset();
}

void SettleRollbackJournal(sys::Env* env, const std::string& directory, const std::string& table,
                           const std::vector<sys::DirEntry>& entries, LockManager* locks) {
    const std::string wanted = RollbackJournalName(TableBaseName(table));
    const sys::DirEntry* found = nullptr;
    for (const sys::DirEntry& e : entries) {
        if (!e.is_directory && sys::EqualsIgnoreCase(e.name, wanted)) found = &e;
    }
    if (found == nullptr) return;
    const std::string path = sys::JoinPath(directory, found->name);
    const ChangeLock change_lock(locks, directory, table);
    std::unique_ptr<sys::File> file;
    if (!env->Open(path, sys::OpenMode::kReadWrite, &file).ok()) return;  // settled meanwhile
    if (!file->Lock(0, 1, /*exclusive=*/true).ok()) return;  // its writer lives
    if (!env->Exists(path)) return;
    std::string bytes;
    if (!ReadWhole(file.get(), &bytes)) {
        throw EngineError(DBIERR_READERR,
                          {"File: " + path, "the journal of an interrupted change cannot be read"});
    }
    std::vector<SavedFile> files;
    if (DecodeRollbackJournal(bytes, &files)) {
        try {
            RestoreSavedFiles(env, directory, files, /*sync=*/true);
        } catch (const EngineError& e) {
            throw EngineError(e.code(),
                              {e.context().empty() ? "File: " + path : e.context()[0],
                               "An interrupted change of the table could not be undone; its "
                               "journal " +
                                   path + " is kept for the next open."});
        }
    }
    (void)file->Close();
    Check(env->Delete(path), DBIERR_WRITEERR, path);
    Check(env->SyncDirectory(directory), DBIERR_WRITEERR, directory);
}

}  // namespace diduriza::px
