// The rollback journal of a change written in place into a table's files
// (a row edit, a batch of them): before the first byte of any family file is
// overwritten, the bytes about to go and each file's length go to
// ~DZW<BASE>.JNL beside the table, synced. Then the files are written and
// synced, and the journal is removed (the removal synced too). While the
// journal exists the change may be half done, so whoever next reaches the
// table (in any process) puts every saved byte back: the table is then as
// before the change. A journal torn by a crash was never acted on (nothing is
// written in place before it is whole on disk) and is simply removed.
//
// Layout (little-endian):
//   offset size
//        0    8  magic "DZRBJNL1"
//        8    8  bytes of the body after this 32-byte header
//       16    8  SipHash-2-4 of the body (key all zero): a torn body never passes
//       24    4  files in the body
//       28    4  0
//   body, per file:
//        0    2  n, the length of its name (a name in the table's directory)
//        2    n  the name
//      2+n    1  1 when the change creates the file (undone by deleting it)
//      3+n    8  its length before the change
//     11+n    4  r, saved regions
//     then r times: offset (8), length (4), the old bytes
#pragma once

#include <cstdint>
#include <memory>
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
std::string EncodeRollbackJournal(const std::vector<SavedFile>& files);
// False unless bytes are one whole journal: a torn one is never taken for one.
bool DecodeRollbackJournal(std::string_view bytes, std::vector<SavedFile>* files);

// Puts the saved bytes back: created files deleted, every other file given
// its old bytes and cut to its old length, each synced when `sync`. Throws
// EngineError when a file cannot be put back.
void RestoreSavedFiles(sys::Env* env, const std::string& directory,
                       const std::vector<SavedFile>& files, bool sync);

// The writer's side: one journal per change, held (byte-range locked) by
// this object while the change is live, so that no recovery in this process
// or another takes it for a dead writer's.
class RollbackJournal {
  public:
    // sync false: nothing is synced (a change then survives a kill of the
    // process, not a crash of the machine).
    RollbackJournal(sys::Env* env, std::string directory, std::string_view table_base, bool sync);
    ~RollbackJournal();
    RollbackJournal(const RollbackJournal&) = delete;
    RollbackJournal& operator=(const RollbackJournal&) = delete;

    bool sync() const { return sync_; }
    const std::string& directory() const { return directory_; }

    // Creates the journal holding files, synced with its directory entry.
    void Begin(const std::vector<SavedFile>& files);
    // The change is on disk (its files synced): the journal goes, for good.
    void End();
    // The change failed: its saved bytes go back and the journal goes; when
    // that fails too the journal stays, released, for the next open.
    void Undo(const std::vector<SavedFile>& files) noexcept;

  private:
    void SyncDirectory();

    sys::Env* env_;
    std::string directory_;
    std::string path_;
    bool sync_;
    std::unique_ptr<sys::File> file_;
};

// Rolls back a journal a dead writer left for `table`, under the lock a
// change takes; `entries` lists the directory (the journal is looked for
// there, so that an open without one costs nothing more). A journal whose
// writer is alive is left alone. Throws EngineError when the journal cannot
// be settled: the table is then not to be read.
void SettleRollbackJournal(sys::Env* env, const std::string& directory, const std::string& table,
                           const std::vector<sys::DirEntry>& entries, LockManager* locks);

}  // namespace diduriza::px
