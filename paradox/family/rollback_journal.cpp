/*
 * Saves the old contents of family files before they are changed in place, and puts them back when
 * the change is undone or its process died. On the writer's side, Save and SaveCreated queue
 * records in pending_, Flush puts them on disk, and only then may the files be overwritten; End or
 * Undo finishes the change. SettleRollbackJournal is the recovery side: it picks journals out of a
 * directory listing and rolls back those whose byte lock it can take. Both sides share one record
 * format, written by AppendRollbackRecords and read by DecodeRollbackJournal, and both restore
 * through RestoreSavedFiles. The lock on the journal's first byte tells a live writer from a dead
 * one.
 */
#include "paradox/family/rollback_journal.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "paradox/bytes.h"
#include "paradox/errors.h"
#include "paradox/family_name.h"
#include "paradox/status_error.h"
#include "system/path.h"

namespace diduriza::px {
namespace {

constexpr char kMagic[] = "DZRBJNL2";
// The array also holds the terminating NUL; this size leaves it out of the journal and of the
// comparison.
constexpr size_t kMagicSize = 8;
constexpr size_t kHashSize = 8;

uint64_t RecordHash(std::string_view body) {
    static const unsigned char kKey[crypto_shorthash_KEYBYTES] = {};
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(body.data()), body.size(), kKey);
    uint64_t h = 0;
    std::memcpy(&h, out, sizeof h);
    return h;
}

// The Append functions grow the string first, because the Put functions write at an offset into
// bytes that must already be there.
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
    // Failure sticks: after one read past the end, each later Take gives an empty view and each U
    // gives 0. A caller can therefore read a whole record and test ok once at the end.
    bool ok = true;

    std::string_view Take(uint64_t n) {
        // The 64-bit count is compared before it is narrowed to size_t, so a huge length from a
        // damaged record fails here instead of wrapping to a small one.
        if (!ok || n > rest.size()) {
            ok = false;
            return {};
        }
        std::string_view taken = rest.substr(0, static_cast<size_t>(n));
        rest.remove_prefix(static_cast<size_t>(n));
        return taken;
    }
    // Widths are 1, 2, 4 or 8; any other value would fall through to the 8-byte read.
    uint64_t U(size_t bytes) {
        const std::string_view b = Take(bytes);
        if (!ok) return 0;
        return bytes == 1   ? GetU8(b, 0)
               : bytes == 2 ? GetU16LE(b, 0)
               : bytes == 4 ? GetU32LE(b, 0)
                            : GetU64LE(b, 0);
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
    // A read that comes up short shrinks the buffer, so no zero filler is taken for journal
    // content.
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
    // A destructor must not let an exception out, least of all while another error unwinds the
    // stack, so a failed release is dropped.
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

std::string RollbackJournalStart() {
    return std::string(kMagic, kMagicSize);
}

void AppendRollbackRecords(const std::vector<SavedFile>& files, std::string* out) {
    const auto record = [&](const SavedFile& f, uint64_t offset, std::string_view bytes) {
        const size_t start = out->size();
        // A placeholder for the length, which is filled in once the record's other fields are in
        // place.
        Append32(out, 0);
        Append16(out, static_cast<uint16_t>(f.name.size()));
        *out += f.name;
        out->push_back(f.created ? 1 : 0);
        Append64(out, f.old_size);
        Append64(out, offset);
        Append32(out, static_cast<uint32_t>(bytes.size()));
        *out += bytes;
        // The length counts the hash still to come but not its own 4 bytes. A 4-letter name with 3
        // saved bytes makes 34 bytes so far, so 34 + 8 - 4 = 38 is stored and the record takes 42.
        // It must be set before the hash is taken, since the hash covers it.
        PutU32LE(out, start, static_cast<uint32_t>(out->size() + kHashSize - start - 4));
        Append64(out, RecordHash(std::string_view(*out).substr(start)));
    };
    for (const SavedFile& f : files) {
        // A file without regions still needs one record, to carry its created flag and old length;
        // restoring relies on these even when no bytes were saved.
        if (f.regions.empty()) record(f, 0, {});
        for (const SavedRegion& r : f.regions) record(f, r.offset, r.bytes);
    }
}

// Returns true once the magic matches, even if a later record is bad: the records before the bad
// one are kept in files and the rest is ignored. A journal of the magic alone gives true and no
// files.
bool DecodeRollbackJournal(std::string_view bytes, std::vector<SavedFile>* files) {
    files->clear();
    if (bytes.substr(0, kMagicSize) != std::string_view(kMagic, kMagicSize)) return false;
    std::string_view rest = bytes.substr(kMagicSize);
    while (rest.size() >= 4) {
        const uint64_t length = GetU32LE(rest, 0);
        // The lower bound leaves room for the hash, so the subtraction below cannot underflow. The
        // upper bound subtracts 4 from a size known to be at least 4, instead of adding to a
        // length read from disk.
        if (length < kHashSize || length > rest.size() - 4) break;
        const std::string_view whole = rest.substr(0, static_cast<size_t>(4 + length));
        const std::string_view hashed = whole.substr(0, whole.size() - kHashSize);
        if (RecordHash(hashed) != GetU64LE(whole, hashed.size())) break;
        Reader in{hashed.substr(4)};
        std::string name(in.Take(in.U(2)));
        const bool created = in.U(1) != 0;
        const uint64_t old_size = in.U(8);
        SavedRegion region;
        region.offset = in.U(8);
        region.bytes = std::string(in.Take(in.U(4)));
        // A name is a name in the directory, never a path out of it.
        if (!in.ok || !in.rest.empty() || name.empty() || name.find('/') != std::string::npos ||
            name == "." || name == "..") {
            break;
        }
        rest.remove_prefix(whole.size());
        auto f = std::find_if(files->begin(), files->end(),
                              [&](const SavedFile& each) { return each.name == name; });
        // The first record of a name settles its created flag and old length; later records of
        // that name only add regions.
        if (f == files->end()) {
            files->push_back({std::move(name), created, old_size, {}});
            f = files->end() - 1;
        }
        if (!region.bytes.empty()) f->regions.push_back(std::move(region));
    }
    return true;
}

void RestoreSavedFiles(sys::Env* env, const std::string& directory,
                       const std::vector<SavedFile>& files, bool sync) {
    for (const SavedFile& f : files) {
        const std::string path = sys::JoinPath(directory, f.name);
        if (f.created) {
            const sys::Status s = env->Delete(path);
            // A created file that is already gone counts as undone. It may never have been made,
            // or an earlier rollback may have deleted it before being cut short; repeating a
            // rollback has to work.
            if (!s.ok() && s.code() != sys::StatusCode::kNotFound)
                ThrowForStatus(s, DBIERR_WRITEERR, path);
            continue;
        }
        std::unique_ptr<sys::File> file;
        Check(env->Open(path, sys::OpenMode::kReadWrite, &file), DBIERR_WRITEERR, path);
        for (const SavedRegion& r : f.regions)
            Check(file->WriteAt(r.offset, r.bytes.data(), r.bytes.size()), DBIERR_WRITEERR, path);
        // Measured after the regions are written, since those writes can lengthen a file that was
        // cut. A 100-byte file cut to 60 is back at 100 once [60, 100) is written and needs no
        // more; one grown to 150 is cut back to 100 here.
        uint64_t size = 0;
        Check(file->Size(&size), DBIERR_WRITEERR, path);
        if (size != f.old_size) Check(file->Truncate(f.old_size), DBIERR_WRITEERR, path);
        if (sync) Check(file->Sync(), DBIERR_WRITEERR, path);
        Check(file->Close(), DBIERR_WRITEERR, path);
    }
    // The deletions of created files are durable before the journal goes.
    if (sync) Check(env->SyncDirectory(directory), DBIERR_WRITEERR, directory);
}

// path_ is built from directory_, so directory_ must stay declared before path_ in the class:
// members are initialized in declaration order.
RollbackJournal::RollbackJournal(sys::Env* env, std::string directory, std::string_view table_base,
                                 bool sync)
    : env_(env),
      directory_(directory.empty() ? "." : std::move(directory)),
      path_(sys::JoinPath(directory_, RollbackJournalName(table_base))),
      sync_(sync) {}

// Only closes the handle. An object dropped without End or Undo leaves its journal on disk with
// the lock given up, so the next open of the table rolls the change back.
RollbackJournal::~RollbackJournal() {
    Close();
}

void RollbackJournal::Close() {
    if (file_) (void)file_->Close();
    file_.reset();
}

void RollbackJournal::SyncDirectory() {
    if (sync_) Check(env_->SyncDirectory(directory_), DBIERR_WRITEERR, directory_);
}

// The first call for a name fixes its created flag and old length; later calls get that entry and
// their size and created are ignored. The reference points into saved_, so adding another file can
// invalidate it.
RollbackJournal::Saved& RollbackJournal::Entry(const std::string& name, uint64_t size,
                                               bool created) {
    for (Saved& s : saved_) {
        if (s.file.name == name) return s;
    }
    Saved s;
    s.file.name = name;
    s.file.created = created;
    s.file.old_size = size;
    saved_.push_back(std::move(s));
    return saved_.back();
}

void RollbackJournal::Save(const std::string& name, uint64_t size,
                           const std::vector<std::pair<uint64_t, uint64_t>>& regions,
                           std::optional<uint64_t> truncate_to, const ReadBytes& read) {
    Saved& entry = Entry(name, size, false);
    if (entry.file.created) return;  // nothing of it to put back
    // Carries just the regions new in this call. Its length is the one from the first save, not
    // the size passed now: a file first seen at 100 bytes and since grown to 150 is still recorded
    // as 100.
    SavedFile fresh;
    fresh.name = name;
    fresh.old_size = entry.file.old_size;
    // Each part of [start, end) below the old length that no earlier save holds.
    const auto save = [&](uint64_t start, uint64_t end) {
        // Bytes past the original length were added by the change itself; cutting the file removes
        // them, so they are not saved.
        end = std::min(end, entry.file.old_size);
        while (start < end) {
            // Walks the gaps between saved ranges, which never overlap. With [10, 20) saved and
            // [5, 30) asked for, it reads [5, 10), finds 10 covered and jumps to 20, then reads
            // [20, 30). Saving a part twice would record bytes already changed, and a restore
            // would put those back last.
            auto next = entry.ranges.upper_bound(start);
            if (next != entry.ranges.begin()) {
                auto before = std::prev(next);
                if (before->second > start) {
                    start = before->second;
                    continue;
                }
            }
            const uint64_t stop = next == entry.ranges.end() ? end : std::min(end, next->first);
            fresh.regions.push_back({start, read(start, stop - start)});
            entry.ranges[start] = stop;
            start = stop;
        }
    };
    for (const auto& [offset, length] : regions) save(offset, offset + length);
    // Cutting a file loses its tail, so the tail is saved like an overwrite: going from 100 bytes
    // to 60 saves [60, 100).
    if (truncate_to && *truncate_to < size) save(*truncate_to, size);
    // The first record of a file carries its length even when the changes
    // only add to it.
    if (!fresh.regions.empty() || !entry.recorded) AppendRollbackRecords({fresh}, &pending_);
    // Set as soon as the record is queued in pending_, before any Flush.
    entry.recorded = true;
}

void RollbackJournal::SaveCreated(const std::string& name) {
    Saved& entry = Entry(name, 0, true);
    // A file that was saved as already existing keeps that entry and gets no created record, so
    // undoing restores it instead of deleting it.
    if (entry.file.created && !entry.recorded) AppendRollbackRecords({entry.file}, &pending_);
    entry.recorded = true;
}

void RollbackJournal::Make(const std::string& bytes) {
    // Never over another journal: a live one is another change of the
    // table under way in this process (a transaction, say); a dead one is
    // rolled back by the next open first.
    const sys::Status s = env_->Open(path_, sys::OpenMode::kCreateNew, &file_);
    if (s.code() == sys::StatusCode::kExists) {
        throw EngineError(DBIERR_FILELOCKED,
                          {"File: " + path_, "another change of the table is under way"});
    }
    Check(s, DBIERR_WRITEERR, path_);
    try {
        Check(file_->Lock(0, 1, /*exclusive=*/true), DBIERR_WRITEERR, path_);
        Check(file_->WriteAt(0, bytes.data(), bytes.size()), DBIERR_WRITEERR, path_);
        if (sync_) Check(file_->Sync(), DBIERR_WRITEERR, path_);
        SyncDirectory();
    } catch (const EngineError&) {
        // Nothing was written in place: the journal is of no use.
        Close();
        (void)env_->Delete(path_);
        throw;
    }
    // Set only after everything above succeeded; it is the offset at which the next Flush appends.
    written_ = bytes.size();
}

void RollbackJournal::Begin() {
    // A journal of the magic alone reserves the table. A later Flush then appends at offset 8
    // instead of making the file.
    if (!file_) Make(RollbackJournalStart());
}

void RollbackJournal::Flush() {
    if (pending_.empty()) return;
    if (!file_) {
        // Made with its first records: one write and one sync.
        Make(RollbackJournalStart() + pending_);
    } else {
        // If the write or sync throws, written_ and pending_ are unchanged, so another Flush
        // writes the same records at the same offset, and Undo still finds them in pending_.
        Check(file_->WriteAt(written_, pending_.data(), pending_.size()), DBIERR_WRITEERR, path_);
        if (sync_) Check(file_->Sync(), DBIERR_WRITEERR, path_);
        written_ += pending_.size();
    }
    pending_.clear();
}

std::vector<std::string> RollbackJournal::Files() const {
    std::vector<std::string> names;
    for (const Saved& s : saved_) names.push_back(s.file.name);
    return names;
}

void RollbackJournal::End() {
    if (file_) {
        // Deleted before it is closed, so that its lock keeps recovery away
        // until the name is gone.
        Check(env_->Delete(path_), DBIERR_WRITEERR, path_);
        Close();
        SyncDirectory();
    }
    saved_.clear();
    pending_.clear();
    written_ = 0;
}

void RollbackJournal::Undo() {
    // The saved bytes are read back from the journal (and the records not
    // written yet): memory holds only which ranges are saved.
    std::string bytes = RollbackJournalStart();
    if (file_) {
        bytes.resize(static_cast<size_t>(written_));
        size_t got = 0;
        const sys::Status s = file_->ReadAt(0, bytes.data(), bytes.size(), &got);
        // A short read is an error here, unlike in recovery: these records were written in full by
        // this object, and the changes they cover may already be in the files.
        if (!s.ok() || got != bytes.size()) {
            Close();
            ThrowForStatus(s.ok() ? sys::Status::Error(sys::StatusCode::kIoError, "short read") : s,
                           DBIERR_READERR, path_);
        }
    }
    // Queued records cover regions that may not be overwritten before a Flush, so putting their
    // bytes back as well does no harm.
    bytes += pending_;
    std::vector<SavedFile> files;
    DecodeRollbackJournal(bytes, &files);
    try {
        RestoreSavedFiles(env_, directory_, files, sync_);
    } catch (const EngineError&) {
        // Gives up the lock but leaves the journal on disk, so recovery can take it over; the
        // cleared state keeps this object from acting on it again.
        Close();
        saved_.clear();
        pending_.clear();
        written_ = 0;
        throw;
    }
    End();
}

namespace {

bool IsRollbackJournalName(std::string_view name) {
    const std::string_view prefix = kRollbackJournalPrefix, ext = kRollbackJournalExtension;
    // Strictly longer, so at least one character of table name must stand between prefix and
    // extension: ~DZW.JNL is refused, ~DZWA.JNL accepted.
    return name.size() > prefix.size() + ext.size() &&
           sys::EqualsIgnoreCase(name.substr(0, prefix.size()), prefix) &&
           sys::EqualsIgnoreCase(name.substr(name.size() - ext.size()), ext);
}

// The table a file of a family belongs to: its name up to the first dot.
std::string TableOfFile(const std::string& name) {
    return TableBaseName(name.substr(0, name.find('.')));
}

// Settles one journal; owned: it is the table's own (named after it), else it
// is rolled back only when it saved a file of the table.
void SettleJournal(sys::Env* env, const std::string& directory, const std::string& name,
                   const std::string& table, bool owned, LockManager* locks) {
    const std::string path = sys::JoinPath(directory, name);
    std::unique_ptr<sys::File> file;
    if (!env->Open(path, sys::OpenMode::kReadWrite, &file).ok()) return;  // settled meanwhile
    if (!file->Lock(0, 1, /*exclusive=*/true).ok()) return;               // its writer lives
    std::string bytes;
    if (!ReadWhole(file.get(), &bytes)) {
        throw EngineError(DBIERR_READERR,
                          {"File: " + path, "the journal of an interrupted change cannot be read"});
    }
    std::vector<SavedFile> files;
    DecodeRollbackJournal(bytes, &files);
    std::vector<std::string> tables;
    if (owned) tables.push_back(table);
    for (const SavedFile& f : files) {
        const std::string t = TableOfFile(f.name);
        // Compared without regard to case, so that two spellings of one table do not make this
        // call take its lock twice.
        if (std::none_of(tables.begin(), tables.end(),
                         [&](const std::string& each) { return sys::EqualsIgnoreCase(each, t); }))
            tables.push_back(t);
    }
    if (!owned && std::none_of(tables.begin(), tables.end(), [&](const std::string& each) {
            return sys::EqualsIgnoreCase(each, table);
        })) {
        return;
    }
    (void)file->Close();
    // Held until the function returns, past the journal's deletion. If one lock cannot be taken,
    // the exception destroys the vector and so releases those already held.
    std::vector<std::unique_ptr<ChangeLock>> held;
    for (const std::string& t : tables)
        held.push_back(std::make_unique<ChangeLock>(locks, directory, t));
    // Taken again under the locks: its writer may have finished meanwhile.
    if (!env->Open(path, sys::OpenMode::kReadWrite, &file).ok()) return;
    if (!file->Lock(0, 1, /*exclusive=*/true).ok()) return;
    if (!ReadWhole(file.get(), &bytes)) {
        throw EngineError(DBIERR_READERR,
                          {"File: " + path, "the journal of an interrupted change cannot be read"});
    }
    DecodeRollbackJournal(bytes, &files);
    try {
        // Synced whatever the writer's own setting was, because the journal, the sole copy of the
        // old bytes, is deleted next. A crash before that deletion just repeats the rollback with
        // the same bytes.
        RestoreSavedFiles(env, directory, files, /*sync=*/true);
    } catch (const EngineError& e) {
        throw EngineError(e.code(),
                          {e.context().empty() ? "File: " + path : e.context()[0],
                           "An interrupted change of the table could not be undone; its journal " +
                               path + " is kept for the next open."});
    }
    (void)file->Close();
    Check(env->Delete(path), DBIERR_WRITEERR, path);
    Check(env->SyncDirectory(directory), DBIERR_WRITEERR, directory);
}

}  // namespace

void SettleRollbackJournal(sys::Env* env, const std::string& directory, const std::string& table,
                           const std::vector<sys::DirEntry>& entries, LockManager* locks) {
    const std::string base = TableBaseName(table);
    const std::string own = RollbackJournalName(base);
    for (const sys::DirEntry& e : entries) {
        // Journals named after other tables are looked at too, since a transaction's journal bears
        // one table's name but may have saved files of several.
        if (e.is_directory || !IsRollbackJournalName(e.name)) continue;
        SettleJournal(env, directory, e.name, base, sys::EqualsIgnoreCase(e.name, own), locks);
    }
}

}  // namespace diduriza::px
