/*
 * Plays a loss of power over real files on disk. Calls to the Env and to the files it opens, apart
 * from closing and unlocking, first ask a shared State, which counts the changes and refuses work
 * once the cut has come; what is let through goes to the wrapped Env. Syncs do not reach it: a
 * file's Sync copies the bytes into memory by inode, and SyncDirectory records which names lead to
 * which inodes. Reboot rebuilds the watched directories from those two records, so files must be
 * closed before it.
 */
#include "tests/support/power_cut_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <utility>

namespace diduriza::testing {

using sys::Status;

namespace {

// What a name led to at its directory's last snapshot. The bytes are kept apart, by inode, so a
// renamed file keeps what it had synced.
struct DurableEntry {
    ino_t inode;
    mode_t mode;
};

Status PowerOff(const std::string& path) {
    return Status::Error(sys::StatusCode::kIoError, path + ": the power is off");
}

// Gives the path back unchanged when it cannot be resolved. Watched directories and
// SyncDirectory's argument both pass through here, so Watched can compare plain strings.
std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// Reads by offset until a read gives 0 bytes, so the descriptor's own position does not matter:
// 100000 bytes come as 65536, 34464 and 0. On failure the result keeps the part read so far.
bool ReadWhole(int fd, std::string* bytes) {
    bytes->clear();
    char buffer[1 << 16];
    for (off_t offset = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0) return false;
        if (got == 0) return true;
        bytes->append(buffer, static_cast<size_t>(got));
        offset += got;
    }
}

bool WriteWhole(const std::string& path, const std::string& bytes, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    // The umask can take bits from the mode given to open, so the exact one is set here, without
    // the file type: 0100644 becomes 0644.
    ok = fchmod(fd, mode & 07777) == 0 && ok;
    return close(fd) == 0 && ok;
}

}  // namespace

// Shared by the Env and its open files. The mutex is not recursive: the methods ending in Locked
// and StartOver expect the caller to hold it, while Powered, Change and Pin take it themselves and
// must be called without it.
struct PowerCutEnv::State {
    std::mutex mutex;
    sys::Env* base;
    std::vector<std::string> directories;  // canonical
    std::map<std::string, std::map<std::string, DurableEntry>> entries;
    std::map<ino_t, std::string> synced;
    // One open descriptor per file seen, so that no inode number is reused
    // for another file while this Env remembers it.
    std::map<ino_t, int> pins;
    int cut_after = 0;
    int changes = 0;
    bool off = false;
    // StartOver leaves this and random alone, so the setting, and the sequence drawn from the
    // seed, go on over several reboots.
    bool keep_some = false;
    std::mt19937 random;

    bool Powered() {
        std::lock_guard<std::mutex> lock(mutex);
        return !off;
    }
    // Counts a change about to be made; false (make none) once the power is off.
    bool Change() {
        std::lock_guard<std::mutex> lock(mutex);
        if (off) return false;
        // The n-th change is still made: with cut_after 3 the third call returns true and turns
        // the power off, and the fourth returns false. As the count is at least 1 here, 0 matches
        // nothing.
        if (++changes == cut_after) off = true;
        return true;
    }

    // The inode of an existing file, kept alive; 0 when there is none.
    ino_t PinLocked(const std::string& actual) {
        const int fd = open(actual.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return 0;
        }
        if (!pins.emplace(st.st_ino, fd).second) close(fd);
        return st.st_ino;
    }
    ino_t Pin(const std::string& path) {
        std::string actual;
        // Asks base and not the Env, because the change being made may be the one that has just
        // cut the power.
        if (!base->Resolve(path, &actual).ok()) return 0;
        std::lock_guard<std::mutex> lock(mutex);
        return PinLocked(actual);
    }

    bool Watched(const std::string& canonical) const {
        for (const std::string& d : directories) {
            if (d == canonical) return true;
        }
        return false;
    }

    // The directory's entries as they are now become its durable ones; with
    // contents, so do the files' bytes.
    void SnapshotLocked(const std::string& directory, bool contents) {
        std::map<std::string, DurableEntry>& durable = entries[directory];
        durable.clear();
        DIR* dir = opendir(directory.c_str());
        if (dir == nullptr) return;
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = directory + "/" + name;
            struct stat st;
            // Subdirectories get no entry, and Reboot leaves them where they are.
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const ino_t inode = PinLocked(path);
            if (inode == 0) continue;
            durable[name] = {inode, st.st_mode};
            // Without contents, a new file that was not synced gets a durable name but no bytes,
            // and Reboot makes it empty.
            if (contents) ReadWhole(pins[inode], &synced[inode]);
        }
        closedir(dir);
    }

    // Takes the directories as they stand for the new durable state. The old pins go first, since
    // inodes remembered from before mean nothing once the maps are cleared.
    void StartOver() {
        for (auto& [inode, fd] : pins) close(fd);
        pins.clear();
        synced.clear();
        entries.clear();
        for (const std::string& d : directories) SnapshotLocked(d, /*contents=*/true);
        cut_after = 0;
        changes = 0;
        off = false;
    }
};

namespace {

// Holds the State by shared_ptr, so it can outlive the Env; the Env's destructor closes the pins,
// and from then on Sync records nothing.
class PowerCutFile final : public sys::File {
  public:
    PowerCutFile(std::unique_ptr<sys::File> inner, std::string path, ino_t inode,
                 std::shared_ptr<PowerCutEnv::State> state)
        : inner_(std::move(inner)),
          path_(std::move(path)),
          inode_(inode),
          state_(std::move(state)) {}

    Status ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
        *got = 0;
        if (!state_->Powered()) return PowerOff(path_);
        return inner_->ReadAt(offset, buffer, n, got);
    }
    Status WriteAt(uint64_t offset, const void* data, size_t n) override {
        if (!state_->Change()) return PowerOff(path_);
        return inner_->WriteAt(offset, data, n);
    }
    Status Size(uint64_t* size) override {
        if (!state_->Powered()) return PowerOff(path_);
        return inner_->Size(size);
    }
    Status Truncate(uint64_t size) override {
        if (!state_->Change()) return PowerOff(path_);
        return inner_->Truncate(size);
    }
    Status Sync() override {
        if (!state_->Change()) return PowerOff(path_);
        // This Env keeps the synced bytes itself: no need to wait for the disk.
        std::lock_guard<std::mutex> lock(state_->mutex);
        const auto pin = state_->pins.find(inode_);
        // Reads the whole file through its pinned descriptor, so a rename since the opening makes
        // no difference. A sync that is itself the n-th change is still recorded, as the cut comes
        // after it.
        if (pin != state_->pins.end()) ReadWhole(pin->second, &state_->synced[inode_]);
        return Status::Ok();
    }
    // Works with the power off too, so a test can close its files before Reboot.
    Status Close() override { return inner_->Close(); }
    Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
        if (!state_->Powered()) return PowerOff(path_);
        return inner_->Lock(offset, length, exclusive);
    }
    Status Unlock(uint64_t offset, uint64_t length) override {
        return inner_->Unlock(offset, length);
    }

  private:
    std::unique_ptr<sys::File> inner_;
    std::string path_;
    ino_t inode_;
    std::shared_ptr<PowerCutEnv::State> state_;
};

}  // namespace

PowerCutEnv::PowerCutEnv(sys::Env* base, std::vector<std::string> directories)
    : EnvWrapper(base), state_(std::make_shared<State>()) {
    state_->base = base;
    for (const std::string& d : directories) state_->directories.push_back(RealPath(d));
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->StartOver();
}

PowerCutEnv::~PowerCutEnv() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& [inode, fd] : state_->pins) close(fd);
    state_->pins.clear();
}

void PowerCutEnv::KeepSomeUnsynced(uint32_t seed) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->keep_some = true;
    state_->random.seed(seed);
}

namespace {

constexpr size_t kSector = 512;

// What the disk holds of a file after the cut: its synced bytes, with each
// sector written since kept or not at random, and its length either one.
std::string TornBytes(const std::string& synced, const std::string& now, std::mt19937* random) {
    const auto coin = [&] { return ((*random)() & 1) != 0; };
    std::string out = synced;
    // One draw picks the length. With 600 bytes synced and 1100 now, the result has 600 or 1100;
    // at 1100 the added 500 start as zeros, and the sectors at 0, 512 and 1024 (the last of 76
    // bytes) are then decided one by one.
    const size_t size = coin() ? now.size() : synced.size();
    out.resize(size, '\0');
    for (size_t at = 0; at < size; at += kSector) {
        const size_t n = std::min(kSector, size - at);
        // When the file has shrunk but the old length was drawn, the synced bytes past the present
        // end stay.
        if (at >= now.size()) break;
        const std::string_view was =
            at < synced.size() ? std::string_view(synced).substr(at, n) : std::string_view();
        const std::string_view is = std::string_view(now).substr(at, n);
        if (was == is || !coin()) continue;
        std::string sector(is);
        sector.resize(n, '\0');
        out.replace(at, n, sector);
    }
    return out;
}

}  // namespace

// Counts from the construction or the last Reboot, not from this call: after 5 changes,
// CutAfter(7) lets two more through. A number already passed cuts nothing.
void PowerCutEnv::CutAfter(int n) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->cut_after = n;
}

bool PowerCutEnv::cut() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->off;
}

int PowerCutEnv::changes() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->changes;
}

void PowerCutEnv::Reboot() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const std::string& directory : state_->directories) {
        if (DIR* dir = opendir(directory.c_str())) {
            // The names are gathered first, so nothing is removed while readdir still walks the
            // directory.
            std::vector<std::string> names;
            while (const dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                struct stat st;
                if (name != "." && name != ".." &&
                    stat((directory + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    names.push_back(name);
                }
            }
            closedir(dir);
            for (const std::string& name : names) unlink((directory + "/" + name).c_str());
        }
        // Say "t" was durable as inode 5, and a synced temporary file, inode 9, then replaced it.
        // Without a SyncDirectory the entry still says 5 and the old bytes return under "t"; with
        // one it says 9 and the new bytes do.
        for (const auto& [name, entry] : state_->entries[directory]) {
            const auto bytes = state_->synced.find(entry.inode);
            std::string kept = bytes != state_->synced.end() ? bytes->second : std::string();
            std::string now;
            const auto pin = state_->pins.find(entry.inode);
            // The names are unlinked by now, but the pinned descriptor still reaches the bytes as
            // they were at the cut.
            if (state_->keep_some && pin != state_->pins.end() && ReadWhole(pin->second, &now))
                kept = TornBytes(kept, now, &state_->random);
            WriteWhole(directory + "/" + name, kept, entry.mode);
        }
    }
    // The files just written have new inodes, so the records are taken afresh before the power
    // comes back.
    state_->StartOver();
}

Status PowerCutEnv::Open(const std::string& path, sys::OpenMode mode,
                         std::unique_ptr<sys::File>* file) {
    file->reset();
    // The modes that may create a file count as a change even when it exists already, and even
    // when the open then fails.
    const bool creates = mode != sys::OpenMode::kRead && mode != sys::OpenMode::kReadWrite;
    if (!(creates ? state_->Change() : state_->Powered())) return PowerOff(path);
    std::unique_ptr<sys::File> inner;
    if (Status s = target()->Open(path, mode, &inner); !s.ok()) return s;
    const ino_t inode = state_->Pin(path);
    *file = std::make_unique<PowerCutFile>(std::move(inner), path, inode, state_);
    return Status::Ok();
}

Status PowerCutEnv::Resolve(const std::string& path, std::string* actual) {
    if (!state_->Powered()) return PowerOff(path);
    return target()->Resolve(path, actual);
}

// There is no Status to return here, so with the power off every file looks missing.
bool PowerCutEnv::Exists(const std::string& path) {
    return state_->Powered() && target()->Exists(path);
}

Status PowerCutEnv::Stat(const std::string& path, sys::DirEntry* entry) {
    if (!state_->Powered()) return PowerOff(path);
    return target()->Stat(path, entry);
}

Status PowerCutEnv::SameFile(const std::string& a, const std::string& b, bool* same) {
    *same = false;
    if (!state_->Powered()) return PowerOff(a);
    return target()->SameFile(a, b, same);
}

Status PowerCutEnv::List(const std::string& directory, std::vector<sys::DirEntry>* entries) {
    entries->clear();
    if (!state_->Powered()) return PowerOff(directory);
    return target()->List(directory, entries);
}

Status PowerCutEnv::Delete(const std::string& path) {
    if (!state_->Change()) return PowerOff(path);
    state_->Pin(path);  // its inode stays taken while remembered
    return target()->Delete(path);
}

Status PowerCutEnv::Rename(const std::string& from, const std::string& to) {
    if (!state_->Change()) return PowerOff(from);
    return target()->Rename(from, to);
}

Status PowerCutEnv::Replace(const std::string& from, const std::string& to) {
    if (!state_->Change()) return PowerOff(from);
    // The file about to lose this name may still be the durable one, so its inode is held until
    // Reboot can use it.
    state_->Pin(to);
    return target()->Replace(from, to);
}

Status PowerCutEnv::Copy(const std::string& from, const std::string& to, bool overwrite) {
    if (!state_->Change()) return PowerOff(to);
    // Pinned before for a file that the copy may displace, and again after for one that it
    // creates.
    state_->Pin(to);
    const Status s = target()->Copy(from, to, overwrite);
    state_->Pin(to);
    return s;
}

Status PowerCutEnv::CreateDirectory(const std::string& path) {
    if (!state_->Change()) return PowerOff(path);
    return target()->CreateDirectory(path);
}

Status PowerCutEnv::SyncDirectory(const std::string& path) {
    if (!state_->Change()) return PowerOff(path);
    // As for files, the entries are kept here rather than waited for.
    std::string actual;
    if (Status s = target()->Resolve(path.empty() ? "." : path, &actual); !s.ok()) return s;
    const std::string canonical = RealPath(actual);
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A directory that is not watched has used up a change but leaves nothing recorded.
    if (state_->Watched(canonical)) state_->SnapshotLocked(canonical, /*contents=*/false);
    return Status::Ok();
}

Status PowerCutEnv::SetReadOnly(const std::string& path, bool read_only) {
    if (!state_->Change()) return PowerOff(path);
    return target()->SetReadOnly(path, read_only);
}

}  // namespace diduriza::testing
