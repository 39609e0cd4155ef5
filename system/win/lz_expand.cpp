/*
 * Serves plain and packed files by one route: ReadPiece fetches a chunk, runs it through the
 * expander if there is one and appends the result to pending, from which LZRead and LZCopy take
 * their bytes. LZOpenFileA settles at opening whether an expander is needed. Both readers use the
 * same LzFile state, so an LZCopy after an LZRead carries on where that stopped. Errors are
 * returned as negative LZERROR codes, which handle numbers cannot collide with.
 */
#include "system/win/lz_expand.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "system/path.h"
#include "system/win/handle_table.h"
#include "system/win/szdd_expander.h"
#include "system/win/win_env.h"

namespace diduriza::win {
namespace {

constexpr size_t kChunk = 1 << 16;
constexpr WORD kShareBits = 0x0070;
constexpr WORD kAccessBits = 0x0003;

struct LzFile {
    std::unique_ptr<sys::File> file;
    bool readable = false;
    bool writable = false;
    std::optional<SzddExpander> expander;  // set for a packed source
    uint64_t read_offset = 0;              // in the file as stored
    uint64_t write_offset = 0;
    // May hold more than a caller asked for; the rest waits for the next call.
    std::string pending;  // unpacked bytes not handed out yet
    bool at_end = false;
    bool failed = false;  // a read failed: every later read fails too
};

HandleTable<LzFile>& LzFiles() {
    static HandleTable<LzFile> table;
    return table;
}

// Used for success and failure alike. A relative path is put behind the current directory, or
// stays as given when that cannot be read.
void FillRecord(OFSTRUCT* of, const std::string& path, DWORD error) {
    if (of == nullptr) return;
    std::memset(of, 0, sizeof *of);
    of->cBytes = sizeof *of;
    of->fFixedDisk = 1;
    of->nErrCode = static_cast<WORD>(error);
    std::string full = path;
    if (full.empty() || full.front() != sys::kPathSeparator) {
        std::string cwd;
        if (sys::InstalledEnv()->GetCurrentDirectory(&cwd).ok()) full = sys::JoinPath(cwd, path);
    }
    // At most 127 bytes are copied into the 128, so the last byte stays 0 from the memset and ends
    // the string.
    const size_t n = std::min(full.size(), sizeof of->szPathName - 1);
    std::memcpy(of->szPathName, full.data(), n);
}

// Reads the next piece of the file, unpacked, into f.pending.
sys::Status ReadPiece(LzFile& f) {
    std::string raw(kChunk, '\0');
    size_t got = 0;
    if (sys::Status s = f.file->ReadAt(f.read_offset, raw.data(), raw.size(), &got); !s.ok()) {
        return s;
    }
    f.read_offset += got;
    raw.resize(got);
    // An empty read marks the end of the stored file. For packed data Finish still has to accept
    // that end, and its failure is passed on even though at_end is set.
    if (got == 0) {
        f.at_end = true;
        return f.expander ? f.expander->Finish() : sys::Status::Ok();
    }
    if (!f.expander) {
        f.pending += raw;
        return sys::Status::Ok();
    }
    return f.expander->Feed(raw, &f.pending);
}

// ReadPiece, with a failure that sticks: damaged data never turns into an
// apparent end of file on the next call.
bool ReadMore(LzFile& f) {
    if (!f.failed && !ReadPiece(f).ok()) f.failed = true;
    return !f.failed;
}

// Notes whether the file is packed and where its data starts.
INT DetectPacking(LzFile& f) {
    char header[szdd::kHeaderSize];
    size_t got = 0;
    if (!f.file->ReadAt(0, header, sizeof header, &got).ok()) return LZERROR_READ;
    SzddHeader parsed;
    // Without an SZDD header the file counts as plain: read_offset stays 0, so the bytes looked at
    // here are read again as data.
    if (!ParseSzddHeader(std::string_view(header, got), &parsed)) return 0;
    if (parsed.mode != szdd::kModeA) return LZERROR_UNKNOWNALG;
    f.expander.emplace(parsed.expanded_size);
    // The expander is fed only what follows the header.
    f.read_offset = szdd::kHeaderSize;
    return 0;
}

bool ModeFor(WORD style, sys::OpenMode* mode, LzFile* f) {
    if ((style & ~(kShareBits | kAccessBits | OF_CREATE)) != 0) return false;
    const WORD access = style & kAccessBits;
    // The two access bits can also hold 3, which stands for no access mode.
    if (access > OF_READWRITE) return false;
    f->readable = access != OF_WRITE;
    f->writable = access != OF_READ;
    // OF_CREATE overrides the access bits: the new file can be both read and written through its
    // handle.
    if ((style & OF_CREATE) != 0) {
        *mode = sys::OpenMode::kCreate;
        f->readable = true;
        f->writable = true;
    } else {
        *mode = access == OF_READ ? sys::OpenMode::kRead : sys::OpenMode::kReadWrite;
    }
    return true;
}

}  // namespace

INT LZOpenFileA(const char* name, OFSTRUCT* of, WORD style) {
    const std::string path = name != nullptr ? name : "";
    auto f = std::make_shared<LzFile>();
    sys::OpenMode mode;
    if (!ModeFor(style, &mode, f.get())) {
        FillRecord(of, path, ERROR_INVALID_PARAMETER);
        return LZERROR_BADVALUE;
    }
    sys::Env* env = sys::InstalledEnv();
    if (sys::Status s = env->Open(path, mode, &f->file); !s.ok()) {
        FillRecord(of, path, ErrorCodeFor(s));
        return LZERROR_BADINHANDLE;
    }
    std::string actual = path;
    // The file is already open, so the resolved name serves only the record; if resolving fails,
    // the name as given is used.
    if (!env->Resolve(path, &actual).ok()) actual = path;
    // Only plain OF_READ, share bits aside, looks for packing. A file opened with OF_READWRITE is
    // read as stored, even if it is packed.
    if ((style & ~kShareBits) == OF_READ) {
        if (INT error = DetectPacking(*f); error < 0) {
            FillRecord(of, actual, ERROR_READ_FAULT);
            return error;
        }
    }
    FillRecord(of, actual, ERROR_SUCCESS);
    return static_cast<INT>(LzFiles().Add(std::move(f)));
}

INT LZRead(INT handle, char* buffer, INT count) {
    std::shared_ptr<LzFile> f = LzFiles().Find(handle);
    if (!f || !f->readable) return LZERROR_BADINHANDLE;
    // A null buffer is accepted only together with a count of 0.
    if (count < 0 || (buffer == nullptr && count > 0)) return LZERROR_BADVALUE;
    const auto wanted = static_cast<size_t>(count);
    // Bytes unpacked before damage are handed out first; then the error.
    while (f->pending.size() < wanted && !f->at_end && ReadMore(*f)) {
    }
    // With 10 bytes pending when a read fails and 100 wanted, this call returns 10 and the next
    // one LZERROR_READ.
    if (f->failed && f->pending.empty() && wanted > 0) return LZERROR_READ;
    const size_t n = std::min(wanted, f->pending.size());
    if (n > 0) std::memcpy(buffer, f->pending.data(), n);
    f->pending.erase(0, n);
    return static_cast<INT>(n);
}

LONG LZCopy(INT source, INT dest) {
    std::shared_ptr<LzFile> in = LzFiles().Find(source);
    if (!in || !in->readable) return LZERROR_BADINHANDLE;
    std::shared_ptr<LzFile> out = LzFiles().Find(dest);
    if (!out || !out->writable || out == in) return LZERROR_BADOUTHANDLE;
    // The offset is taken from the file's size anew on each call, so successive copies to one dest
    // are appended.
    if (!out->file->Size(&out->write_offset).ok()) return LZERROR_WRITE;
    uint64_t total = 0;
    for (;;) {
        if (in->pending.empty()) {
            if (in->at_end) break;
            if (!ReadMore(*in)) return LZERROR_READ;
            // A piece may add nothing to pending, for instance when it only found the end, so
            // at_end is checked again before going on.
            continue;
        }
        if (!out->file->WriteAt(out->write_offset, in->pending.data(), in->pending.size()).ok()) {
            return LZERROR_WRITE;
        }
        out->write_offset += in->pending.size();
        total += in->pending.size();
        in->pending.clear();
    }
    // The cap affects the result only, not the copy: 3221225472 bytes written are reported as
    // 2147483647.
    return static_cast<LONG>(std::min<uint64_t>(total, INT32_MAX));
}

void LZClose(INT handle) {
    // An unknown or already closed handle is ignored.
    if (std::shared_ptr<LzFile> f = LzFiles().Take(handle)) {
        (void)f->file->Close();
    }
}

}  // namespace diduriza::win
