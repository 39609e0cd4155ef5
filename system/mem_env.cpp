/*
 * Keeps a tree of nodes under one root and serves file calls from it. A path is folded into
 * components, walked from the root with Windows-style name matching, and usually comes back as a
 * Place (parent, stored name, node, full spelling) through which entries are read or changed. An
 * open file holds the node's Contents rather than the node, so renaming or deleting the entry
 * leaves it working, and its locks live beside the bytes. Tree, contents and current directory
 * share one non-recursive mutex, taken by the public calls; the helpers expect it held.
 */
#include "system/mem_env.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "system/path.h"

namespace diduriza::sys {
namespace {

// A file's bytes and the byte ranges locked on it, by the open file holding each.
struct Contents {
    struct Range {
        // The address of the MemFile holding the lock, used only for comparison. Close drops a
        // file's ranges before the object goes away, so a later MemFile at the same address can't
        // inherit them.
        const void* owner;
        uint64_t offset;
        uint64_t length;
        bool exclusive;
        // One past the last locked byte. CheckRange bounds offset + length by INT64_MAX before a
        // range is stored, so the sum can't wrap.
        uint64_t end() const { return offset + length; }
    };
    std::string bytes;
    std::vector<Range> locks;
};

// A file or a directory, told apart by is_directory: contents is null for a directory, so the flag
// must be checked before the bytes are touched. The name is kept in the parent's children, not
// here, which lets a rename move the same node.
struct Node {
    bool is_directory = false;
    bool read_only = false;
    std::shared_ptr<Contents> contents;  // a file's
    // A directory's entries in the order they were made, as a folder lists them.
    std::vector<std::pair<std::string, std::shared_ptr<Node>>> children;

    // Exact spelling only, null when absent; State::Find adds the looser matching.
    std::shared_ptr<Node> Child(const std::string& name) const {
        for (const auto& [each, node] : children) {
            if (each == name) return node;
        }
        return nullptr;
    }
    // The name must be present, spelled as stored, because erasing end() is undefined. Callers
    // pass the name from a Place found under the same hold of the mutex.
    void Remove(const std::string& name) {
        children.erase(std::find_if(children.begin(), children.end(),
                                    [&](const auto& child) { return child.first == name; }));
    }
};

std::shared_ptr<Node> NewFile() {
    auto node = std::make_shared<Node>();
    node->contents = std::make_shared<Contents>();
    return node;
}

Status NotFound(const std::string& path) {
    return Status::Error(StatusCode::kNotFound, path + ": No such file or directory");
}
Status AccessDenied(const std::string& path, const char* why) {
    return Status::Error(StatusCode::kAccessDenied, path + ": " + why);
}
Status AlreadyExists(const std::string& path) {
    return Status::Error(StatusCode::kExists, path + ": file already exists");
}

// Refuses writing to a directory or a file marked read-only.
Status CheckWritable(const Node& node, const std::string& path) {
    // Delete and Replace come through here too, so this also keeps them from removing a directory,
    // the root included.
    if (node.is_directory) return AccessDenied(path, "is a directory");
    if (node.read_only) return AccessDenied(path, "file is read-only");
    return Status::Ok();
}

// A name found in a directory, or the place for a new one.
struct Place {
    std::shared_ptr<Node> parent;  // null for the root
    std::string name;              // as stored, or as a new entry would be
    std::shared_ptr<Node> node;    // null when nothing is there
    std::string path;              // the whole path, spelled as stored
};

}  // namespace

struct MemEnv::State {
    std::mutex mutex;
    std::shared_ptr<Node> root = [] {
        auto node = std::make_shared<Node>();
        node->is_directory = true;
        return node;
    }();
    // Names, not a node: a relative path is walked afresh from the root on each call, so it
    // follows whatever now stands under these names.
    std::vector<std::string> current;  // components of the current directory

    // The components of path from the root, "." and ".." folded.
    Status Components(const std::string& path, std::vector<std::string>* parts) const {
        // Callers for which an empty path means the current directory pass "." instead.
        if (path.empty()) return Status::Error(StatusCode::kInvalidArgument, "Empty file name");
        *parts = path.front() == kPathSeparator ? std::vector<std::string>() : current;
        size_t start = 0;
        // With <=, a trailing separator gives one more round with an empty part, which is dropped;
        // the last round sets start to size + 1 and ends the loop. "/a/./b/../c" becomes a, c.
        while (start <= path.size()) {
            size_t end = path.find(kPathSeparator, start);
            if (end == std::string::npos) end = path.size();
            const std::string part = path.substr(start, end - start);
            if (part == "..") {
                // At the root ".." stays at the root. Folding works on the text before any lookup,
                // so "gone/../x" is found even when "gone" doesn't exist.
                if (!parts->empty()) parts->pop_back();
            } else if (!part.empty() && part != ".") {
                parts->push_back(part);
            }
            start = end + 1;
        }
        return Status::Ok();
    }

    // An entry of directory named as Windows finds it: exact first, then
    // without trailing dots, then the first entry differing only in case.
    static Status Find(const Node& directory, const std::string& name, std::string* found,
                       std::shared_ptr<Node>* node) {
        *node = directory.Child(name);
        if (*node) {
            *found = name;
            return Status::Ok();
        }
        const std::string wanted(StripTrailingDots(name));
        // A name of dots alone, such as "...", leaves nothing to look up or create. "." and ".."
        // don't get this far, since Components folds them.
        if (wanted.empty()) {
            return Status::Error(StatusCode::kInvalidArgument, "Invalid file name: " + name);
        }
        *found = wanted;
        for (const auto& [each, child] : directory.children) {
            if (EqualsIgnoreCase(each, wanted)) {
                *found = each;
                *node = child;
                return Status::Ok();
            }
        }
        // A miss is Ok with a null node, and found then holds the name without its trailing dots.
        // New entries are made under that name, so "log.." is stored as "log".
        return Status::Ok();
    }

    // Walks parts[0, count) from the root, each as it is stored.
    Status Walk(const std::vector<std::string>& parts, size_t count, const std::string& path,
                std::shared_ptr<Node>* node, std::string* actual) const {
        *node = root;
        *actual = std::string(1, kPathSeparator);
        for (size_t i = 0; i < count; ++i) {
            // Tested before descending, so the node reached last is not checked; the caller must
            // do that if it needs a directory.
            if (!(*node)->is_directory) return NotFound(path);
            std::string found;
            std::shared_ptr<Node> child;
            if (Status s = Find(**node, parts[i], &found, &child); !s.ok()) return s;
            if (!child) return NotFound(path);
            *node = child;
            *actual = JoinPath(*actual, found);
        }
        return Status::Ok();
    }

    // The entry path names; with allow_new, a missing last component is the
    // place for a new entry (place->node null, place->name the name to make).
    Status Locate(const std::string& path, bool allow_new, Place* place) const {
        std::vector<std::string> parts;
        if (Status s = Components(path, &parts); !s.ok()) return s;
        // The root has neither parent nor name, but its node is set. Callers of New therefore see
        // an existing entry and don't reach Add, which needs a parent.
        if (parts.empty()) {
            *place = {nullptr, "", root, std::string(1, kPathSeparator)};
            return Status::Ok();
        }
        std::shared_ptr<Node> parent;
        std::string directory;
        // Only the parents are walked here. A missing one fails even with allow_new, so
        // directories are not made along the way.
        if (Status s = Walk(parts, parts.size() - 1, path, &parent, &directory); !s.ok()) return s;
        // "/a.db/x" comes back from Walk with the file a.db as the parent and is refused here.
        if (!parent->is_directory) return NotFound(path);
        std::string name;
        std::shared_ptr<Node> node;
        if (Status s = Find(*parent, parts.back(), &name, &node); !s.ok()) return s;
        if (!node && !allow_new) return NotFound(path);
        *place = {parent, name, node, JoinPath(directory, name)};
        return Status::Ok();
    }
    Status Existing(const std::string& path, Place* place) const {
        return Locate(path, false, place);
    }
    Status New(const std::string& path, Place* place) const { return Locate(path, true, place); }

    // Expects a Place from New with a parent and no node; it doesn't look for a duplicate name.
    // Filling place.node lets the caller go on as if the entry had been found.
    static void Add(Place& place, std::shared_ptr<Node> node) {
        place.parent->children.emplace_back(place.name, node);
        place.node = std::move(node);
    }
};

namespace {

using State = MemEnv::State;

// One open handle. Handles on the same file share its Contents and see each other's writes at
// once. writable_ is fixed at opening, so a later SetReadOnly doesn't change what this handle may
// do.
class MemFile final : public File {
  public:
    MemFile(std::shared_ptr<State> state, std::shared_ptr<Contents> contents, std::string path,
            bool writable)
        : state_(std::move(state)),
          contents_(std::move(contents)),
          path_(std::move(path)),
          writable_(writable) {}
    // Close takes the mutex, so a MemFile must not be destroyed by a thread that already holds it.
    ~MemFile() override { (void)Close(); }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    Status ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
        *got = 0;
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (Status s = CheckOpen(); !s.ok()) return s;
        const std::string& bytes = contents_->bytes;
        // Reading at or past the end is Ok with got 0, and a short read is Ok too: with 100 bytes,
        // offset 90 and n 4096, got is 10.
        if (offset < bytes.size()) {
            *got = static_cast<size_t>(std::min<uint64_t>(n, bytes.size() - offset));
            std::memcpy(buffer, bytes.data() + offset, *got);
        }
        return Status::Ok();
    }
    Status WriteAt(uint64_t offset, const void* data, size_t n) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (Status s = CheckWrite(); !s.ok()) return s;
        // Written as a subtraction because offset + n could wrap for a huge offset; the first test
        // keeps kMaxSize - offset from going below zero.
        if (offset > kMaxSize || n > kMaxSize - offset) return TooLarge();
        std::string& bytes = contents_->bytes;
        // Any gap is filled with zero bytes: 4 bytes written at 20 into a 10-byte file make it 24
        // long, with 10 to 19 zero. The data pointer is taken afterwards, as resizing may move the
        // buffer.
        if (bytes.size() < offset + n) bytes.resize(static_cast<size_t>(offset + n));
        if (n > 0) std::memcpy(bytes.data() + offset, data, n);
        return Status::Ok();
    }
    Status Size(uint64_t* size) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (Status s = CheckOpen(); !s.ok()) return s;
        *size = contents_->bytes.size();
        return Status::Ok();
    }
    Status Truncate(uint64_t size) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (Status s = CheckWrite(); !s.ok()) return s;
        if (size > kMaxSize) return TooLarge();
        // Cuts the file or extends it with zero bytes.
        contents_->bytes.resize(static_cast<size_t>(size));
        return Status::Ok();
    }
    Status Sync() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return CheckOpen();
    }
    Status Close() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Closing twice is Ok, which the destructor relies on after an explicit Close.
        if (!open_) return Status::Ok();
        open_ = false;
        Drop(0, UINT64_MAX);  // the locks go with the file
        return Status::Ok();
    }
    Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (Status s = CheckRange(offset, length); !s.ok()) return s;
        // A handle opened for reading may still take shared locks.
        if (exclusive && !writable_) {
            return AccessDenied(path_, "file not opened for this kind of lock");
        }
        for (const Contents::Range& r : contents_->locks) {
            // Ranges are half-open, so [10, 20) and [20, 30) don't meet. This file's own ranges
            // are passed over, which lets it turn a shared lock into an exclusive one.
            if (r.owner == this || r.end() <= offset || offset + length <= r.offset) continue;
            // Shared locks may overlap; one exclusive side is enough for a conflict. Nothing has
            // changed yet, so a refusal leaves the file's earlier locks in place.
            if (exclusive || r.exclusive) {
                return Status::Error(StatusCode::kLocked,
                                     path_ + ": region is locked by another user");
            }
        }
        // A lock over this file's own range replaces it, as the system's do.
        Drop(offset, length);
        contents_->locks.push_back({this, offset, length, exclusive});
        return Status::Ok();
    }
    Status Unlock(uint64_t offset, uint64_t length) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (Status s = CheckRange(offset, length); !s.ok()) return s;
        Drop(offset, length);
        return Status::Ok();
    }
    Status LockedByOthers(bool* locked) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        *locked = false;
        // Any range of another handle counts, shared or exclusive, wherever it lies in the file.
        for (const Contents::Range& r : contents_->locks) *locked = *locked || r.owner != this;
        return CheckOpen();
    }

  private:
    // 2^40 bytes, or 1 TiB. A larger offset or size gets kDiskFull instead of an attempt to resize
    // the string that far.
    static constexpr uint64_t kMaxSize = uint64_t{1} << 40;

    Status CheckOpen() const {
        if (!open_) return Status::Error(StatusCode::kInvalidArgument, path_ + ": file is closed");
        return Status::Ok();
    }
    Status CheckWrite() const {
        if (Status s = CheckOpen(); !s.ok()) return s;
        if (!writable_) return AccessDenied(path_, "file not opened for writing");
        return Status::Ok();
    }
    Status CheckRange(uint64_t offset, uint64_t length) const {
        if (Status s = CheckOpen(); !s.ok()) return s;
        // Keeps offset + length within INT64_MAX, again by subtraction, so that the sums in Lock,
        // Drop and end() can't wrap.
        if (length == 0 || offset > INT64_MAX || length > INT64_MAX - offset) {
            return Status::Error(StatusCode::kInvalidArgument, path_ + ": invalid lock range");
        }
        return Status::Ok();
    }
    Status TooLarge() const {
        return Status::Error(StatusCode::kDiskFull, path_ + ": file too large");
    }

    // Takes this file's locks off [offset, offset + length), splitting ranges
    // that reach beyond it.
    void Drop(uint64_t offset, uint64_t length) {
        // Capped instead of wrapping. Stored ranges end at INT64_MAX at most, so Close's call with
        // (0, UINT64_MAX) covers them all.
        const uint64_t end = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
        std::vector<Contents::Range> kept;
        for (const Contents::Range& r : contents_->locks) {
            if (r.owner != this || r.end() <= offset || end <= r.offset) {
                kept.push_back(r);
                continue;
            }
            // Dropping [40, 60) from an own range [0, 100) leaves [0, 40) and [60, 100), both in
            // the old mode. A range lying wholly inside leaves nothing.
            if (r.offset < offset) kept.push_back({this, r.offset, offset - r.offset, r.exclusive});
            if (end < r.end()) kept.push_back({this, end, r.end() - end, r.exclusive});
        }
        contents_->locks = std::move(kept);
    }

    std::shared_ptr<State> state_;
    std::shared_ptr<Contents> contents_;
    std::string path_;
    bool writable_;
    bool open_ = true;
};

// The name is passed in because a node doesn't know its own. The caller must hold the mutex, as
// the size is read from the live bytes.
DirEntry EntryOf(const std::string& name, const Node& node) {
    DirEntry entry;
    entry.name = name;
    entry.is_directory = node.is_directory;
    entry.read_only = node.read_only;
    entry.size = node.is_directory ? 0 : node.contents->bytes.size();
    return entry;
}

}  // namespace

// The base Env is not owned and must outlive this one, which asks it for the clock and the process
// number.
MemEnv::MemEnv(Env* base) : base_(base), state_(std::make_shared<State>()) {}
MemEnv::~MemEnv() = default;

Status MemEnv::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) {
    // Comes before the lock: if the caller passes in a file of this same Env, destroying it takes
    // the mutex, and doing so with the mutex held would deadlock.
    file->reset();
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place place;
    // These two modes need an existing entry; the others may make a new one.
    const bool existing_only = mode == OpenMode::kRead || mode == OpenMode::kReadWrite;
    Status s = existing_only ? state_->Existing(path, &place) : state_->New(path, &place);
    if (!s.ok()) return s;
    if (place.node) {
        // Tested ahead of the directory check, so kCreateNew on a directory's name also reports
        // that it exists.
        if (mode == OpenMode::kCreateNew) return AlreadyExists(place.path);
        if (place.node->is_directory) return AccessDenied(place.path, "is a directory");
        if (mode != OpenMode::kRead) {
            if (Status w = CheckWritable(*place.node, place.path); !w.ok()) return w;
        }
        // Emptied in place, not replaced, so handles already open on the file see it shrink to 0
        // as well. It follows CheckWritable so that a refused open loses no bytes.
        if (mode == OpenMode::kCreate) place.node->contents->bytes.clear();
    } else {
        State::Add(place, NewFile());
    }
    *file = std::make_unique<MemFile>(state_, place.node->contents, place.path,
                                      mode != OpenMode::kRead);
    return Status::Ok();
}

Status MemEnv::Resolve(const std::string& path, std::string* actual) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place place;
    if (Status s = state_->Existing(path, &place); !s.ok()) return s;
    *actual = place.path;
    return Status::Ok();
}

bool MemEnv::Exists(const std::string& path) {
    std::string actual;
    // Resolve takes the mutex, so it isn't taken here. Any failure counts as absent, an invalid
    // name included.
    return Resolve(path, &actual).ok();
}

Status MemEnv::Stat(const std::string& path, DirEntry* entry) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place place;
    if (Status s = state_->Existing(path, &place); !s.ok()) return s;
    *entry = EntryOf(place.name, *place.node);
    return Status::Ok();
}

Status MemEnv::SameFile(const std::string& a, const std::string& b, bool* same) {
    *same = false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Compared by node, so two spellings of one entry, such as "a.db" and "A.DB", are the same
    // file. If either path is missing the call fails and same stays false.
    Place place_a, place_b;
    if (Status s = state_->Existing(a, &place_a); !s.ok()) return s;
    if (Status s = state_->Existing(b, &place_b); !s.ok()) return s;
    *same = place_a.node == place_b.node;
    return Status::Ok();
}

Status MemEnv::List(const std::string& directory, std::vector<DirEntry>* entries) {
    entries->clear();
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place place;
    if (Status s = state_->Existing(directory, &place); !s.ok()) return s;
    if (!place.node->is_directory) return NotFound(place.path);
    // In the order the entries were added; a moved one goes to the end of its new directory.
    for (const auto& [name, node] : place.node->children) entries->push_back(EntryOf(name, *node));
    return Status::Ok();
}

Status MemEnv::Delete(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place place;
    if (Status s = state_->Existing(path, &place); !s.ok()) return s;
    // Refuses directories, so the root, whose parent is null, doesn't reach the next step.
    if (Status s = CheckWritable(*place.node, place.path); !s.ok()) return s;
    place.parent->Remove(place.name);  // open files keep their bytes, as on POSIX
    return Status::Ok();
}

Status MemEnv::Rename(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place source, target;
    if (Status s = state_->Existing(from, &source); !s.ok()) return s;
    if (Status s = state_->New(to, &target); !s.ok()) return s;
    if (!source.parent) return AccessDenied(source.path, "cannot move the root");
    if (target.node) {
        // Find ignores case and trailing dots, so "a.db" to "A.db" finds the source itself as the
        // target.
        if (target.node != source.node) return AlreadyExists(target.path);
        // A change of case only: give the entry the spelling asked for.
        std::string directory, wanted;
        SplitPath(to, &directory, &wanted);
        // Edited in place, so the entry keeps its position in the listing.
        for (auto& child : source.parent->children) {
            if (child.first == source.name) child.first = std::string(StripTrailingDots(wanted));
        }
        return Status::Ok();
    }
    // Moving "/a" to "/a/b" would hang the directory under itself, cut off from the root. The
    // added separator keeps "/ab" from matching "/a".
    if (target.path.rfind(source.path + kPathSeparator, 0) == 0) {
        return Status::Error(StatusCode::kInvalidArgument,
                             source.path + " -> " + target.path + ": into itself");
    }
    // source.node holds a reference, so the node outlives its removal from the old parent.
    source.parent->Remove(source.name);
    State::Add(target, source.node);
    return Status::Ok();
}

Status MemEnv::Replace(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place source, target;
    if (Status s = state_->Existing(from, &source); !s.ok()) return s;
    if (Status s = state_->New(to, &target); !s.ok()) return s;
    if (!source.parent) return AccessDenied(source.path, "cannot move the root");
    // One entry under two spellings. Going on would remove it as the target and then look for it
    // again as the source.
    if (target.node == source.node) return Status::Ok();
    if (target.node) {
        // A directory or read-only target is refused before anything is removed, so a failure
        // leaves both entries as they were.
        if (Status s = CheckWritable(*target.node, target.path); !s.ok()) return s;
        target.parent->Remove(target.name);
    }
    source.parent->Remove(source.name);
    State::Add(target, source.node);
    return Status::Ok();
}

Status MemEnv::Copy(const std::string& from, const std::string& to, bool overwrite) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place source, target;
    if (Status s = state_->Existing(from, &source); !s.ok()) return s;
    if (source.node->is_directory) return AccessDenied(source.path, "is a directory");
    if (Status s = state_->New(to, &target); !s.ok()) return s;
    if (target.node) {
        if (!overwrite) return AlreadyExists(target.path);
        // Reached only with overwrite; without it, the same path reports that the target exists.
        if (target.node == source.node) {
            return Status::Error(StatusCode::kInvalidArgument,
                                 target.path + ": cannot copy a file onto itself");
        }
        if (Status s = CheckWritable(*target.node, target.path); !s.ok()) return s;
    } else {
        // Gives the target its own Contents, so later writes to one file don't show in the other.
        State::Add(target, NewFile());
    }
    // Like Windows, the copy keeps the source's attributes.
    target.node->contents->bytes = source.node->contents->bytes;
    // A copy of a read-only file is read-only too, and a second Copy over it is refused until
    // SetReadOnly clears the mark.
    target.node->read_only = source.node->read_only;
    return Status::Ok();
}

Status MemEnv::CreateDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place place;
    if (Status s = state_->New(path, &place); !s.ok()) return s;
    // A file of that name counts as well as a directory.
    if (place.node) return Status::Error(StatusCode::kExists, place.path + ": already exists");
    auto node = std::make_shared<Node>();
    node->is_directory = true;
    State::Add(place, std::move(node));
    return Status::Ok();
}

Status MemEnv::SyncDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place place;
    if (Status s = state_->Existing(path.empty() ? "." : path, &place); !s.ok()) return s;
    if (!place.node->is_directory) {
        return Status::Error(StatusCode::kIoError, place.path + ": not a directory");
    }
    return Status::Ok();
}

Status MemEnv::SetReadOnly(const std::string& path, bool read_only) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place place;
    if (Status s = state_->Existing(path, &place); !s.ok()) return s;
    // Looked at by later opens for writing, deletes and overwrites; Rename doesn't check it.
    place.node->read_only = read_only;
    return Status::Ok();
}

Status MemEnv::CanonicalDirectory(const std::string& directory, std::string* canonical) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::string> parts;
    if (Status s = state_->Components(directory.empty() ? "." : directory, &parts); !s.ok()) {
        return s;
    }
    // Spelled as stored as far as it exists, then as given.
    std::shared_ptr<Node> node = state_->root;
    std::string path(1, kPathSeparator);
    for (const std::string& part : parts) {
        std::string found = part;
        std::shared_ptr<Node> child;
        // Once a component is missing or is a file, node is null from the next round on and the
        // rest is taken as given. With only "/Data" stored, "/data/New/x" gives "/Data/New/x".
        if (node && node->is_directory) {
            if (Status s = State::Find(*node, part, &found, &child); !s.ok()) return s;
        }
        // On a miss Find has put the name without trailing dots in found; this restores the
        // caller's spelling.
        if (!child) found = part;
        node = child;
        path = JoinPath(path, found);
    }
    *canonical = std::move(path);
    return Status::Ok();
}

Status MemEnv::GetCurrentDirectory(std::string* directory) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::string path(1, kPathSeparator);
    for (const std::string& part : state_->current) path = JoinPath(path, part);
    *directory = std::move(path);
    return Status::Ok();
}

Status MemEnv::SetCurrentDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Place place;
    if (Status s = state_->Existing(directory, &place); !s.ok()) return s;
    if (!place.node->is_directory) return NotFound(place.path);
    // place.path starts with the separator, so Components ignores the old current directory, and
    // the names are kept as stored, not as the caller typed them.
    std::vector<std::string> parts;
    (void)state_->Components(place.path, &parts);
    state_->current = std::move(parts);
    return Status::Ok();
}

uint64_t MemEnv::NowMicros() {
    // Touches no shared state, so the mutex isn't needed.
    return base_->NowMicros();
}

uint64_t MemEnv::ProcessId() {
    return base_->ProcessId();
}

}  // namespace diduriza::sys
