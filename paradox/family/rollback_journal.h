// The rollback journal of changes written in place into a table's files
// (a row edit, or every change of a transaction): before a byte of a family
// file is overwritten, the bytes about to go and the file's length go to
// ~DZW<BASE>.JNL beside the table, synced. The journal only grows while its
// changes are made; once every file is written and synced it is removed (the
// removal synced too). While it exists its changes may be half done, so
// whoever next reaches one of its tables (in any process) puts every saved
// byte back: the tables are then as before. A record torn by a crash was
// never acted on (nothing it covers is written in place before it is on
// disk), so the journal ends at the first record that does not check.
//
// Layout (little-endian): the 8-byte magic "DZRBJNL2", then records:
//   offset size
//        0    4  L, the record's bytes after this field
//        4    2  n, the length of the file's name (a name in the directory)
//        6    n  the name
//      6+n    1  1 when the changes create the file (undone by deleting it)
//      7+n    8  the file's length before the changes
//     15+n    8  offset of the saved bytes
//     23+n    4  their length m
//     27+n    m  the old bytes
//   27+n+m    8  SipHash-2-4 (key all zero) of the record from offset 0
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/lock/lock_manager.h"
#include "system/env.h"

namespace diduriza::px {

inline constexpr char kRollbackJournalPrefix[] = "~DZW";
inline constexpr char kRollbackJournalExtension[] = ".JNL";

struct SavedRegion {
    uint64_t offset = 0;
    std::string bytes;  // as on disk (encrypted where the file is)
};

struct SavedFile {
    std::string name;  // inside the table's directory
    bool created = false;
    uint64_t old_size = 0;
    std::vector<SavedRegion> regions;
};

std::string RollbackJournalName(std::string_view table_base);
// A journal's start, then one record per saved region (and per created file).
std::string RollbackJournalStart();
void AppendRollbackRecords(const std::vector<SavedFile>& files, std::string* out);
// False unless bytes start a journal; its records up to the first that does
// not check, one SavedFile per file, in order of first record.
bool DecodeRollbackJournal(std::string_view bytes, std::vector<SavedFile>* files);

// Puts the saved bytes back: created files deleted, every other file given
// its old bytes and cut to its old length, each synced when `sync`. Throws
// EngineError when a file cannot be put back.
void RestoreSavedFiles(sys::Env* env, const std::string& directory,
                       const std::vector<SavedFile>& files, bool sync);

// The writer's side: one journal for one change, or for the changes of a
// transaction, held (byte-range locked) by this object while they are live,
// so that no recovery in this process or another takes it for a dead
// writer's. The bytes of a region are saved once, the first time it is to
// be overwritten.
class RollbackJournal {
  public:
    // sync false: nothing is synced (changes then survive a kill of the
    // process, not a crash of the machine).
    RollbackJournal(sys::Env* env, std::string directory, std::string_view table_base, bool sync);
    ~RollbackJournal();
    RollbackJournal(const RollbackJournal&) = delete;
    RollbackJournal& operator=(const RollbackJournal&) = delete;

    bool sync() const { return sync_; }
    bool live() const { return file_ != nullptr; }
    const std::string& directory() const { return directory_; }

    // Reads n bytes at offset of the file being saved.
    using ReadBytes = std::function<std::string(uint64_t offset, uint64_t n)>;
    // The regions of file `name` (now size bytes long) about to be
    // overwritten, and the length it is about to be cut to (if any): the old
    // bytes of each part not saved before are kept for the journal, whose
    // first Flush() makes it.
    void Save(const std::string& name, uint64_t size,
              const std::vector<std::pair<uint64_t, uint64_t>>& regions,
              std::optional<uint64_t> truncate_to, const ReadBytes& read);
    // A file the changes create.
    void SaveCreated(const std::string& name);
    // Makes the journal, empty, if it is not there yet: from here on no
    // other change of the table in this process makes one (DBIERR_FILELOCKED
    // when another change's journal is there).
    void Begin();
    // Writes what was saved since the last call and syncs it (with the
    // journal's directory entry when it was made): from here on the saved
    // regions may be overwritten. DBIERR_FILELOCKED as Begin.
    void Flush();
    // The names of the files saved so far.
    std::vector<std::string> Files() const;

    // The changes are on disk (their files synced): the journal goes, for good.
    void End();
    // The changes are to be undone: every saved byte goes back and the
    // journal goes; when that fails the journal stays, released, for the
    // next open, and the error is thrown.
    void Undo();

  private:
    struct Saved {
        SavedFile file;         // its name, whether created, its old length (no bytes)
        bool recorded = false;  // a record of it is in the journal
        std::map<uint64_t, uint64_t> ranges;  // saved [start, end), merged
    };
    void SyncDirectory();
    // Creates the journal holding bytes, locked and synced.
    void Make(const std::string& bytes);
    Saved& Entry(const std::string& name, uint64_t size, bool created);
    void Close();

    sys::Env* env_;
    std::string directory_;
    std::string path_;
    bool sync_;
    std::unique_ptr<sys::File> file_;
    uint64_t written_ = 0;  // bytes of the journal on disk
    std::string pending_;   // records not written yet
    std::vector<Saved> saved_;
};

// Rolls back the journals dead writers left for `table` (its own, and a
// transaction's named after another table that saved a file of this one),
// under the lock a change takes on every table a journal names; `entries`
// lists the directory (journals are looked for there, so that an open
// without one costs nothing more). A journal whose writer is alive is left
// alone. Throws EngineError when the journal cannot
// be settled: the table is then not to be read.
void SettleRollbackJournal(sys::Env* env, const std::string& directory, const std::string& table,
                           const std::vector<sys::DirEntry>& entries, LockManager* locks);

}  // namespace diduriza::px
