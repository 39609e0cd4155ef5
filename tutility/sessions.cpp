/*
 * Keeps the library's open sessions in one process-wide map from handle to state. Each function
 * takes the registry's mutex for its whole body, so calls from several threads are serialized, and
 * a handle is looked up afresh on every call.
 */
#include "tutility/sessions.h"

#include <map>
#include <mutex>
#include <string>

namespace diduriza::tutility {
namespace {

// Far more than one process's components need; a caller that leaks sessions
// is refused instead of growing the table.
constexpr size_t kMaxSessions = 1024;

struct SessionState {
    Progress progress;
    // Only compared, never dereferenced, so the descriptor may be gone by then.
    const void* filled = nullptr;
    std::string filled_from;
};

struct Registry {
    std::mutex mutex;
    std::map<hTUses, SessionState> sessions;
    hTUses last = 0;
};

Registry& TheRegistry() {
    static Registry* r = new Registry;  // outlives every caller, also at exit
    return *r;
}

}  // namespace

std::optional<hTUses> OpenSession() {
    Registry& r = TheRegistry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (r.sessions.size() >= kMaxSessions) return std::nullopt;
    // Handles are not reused at once, so that a stale one is refused.
    do {
        // Zero is skipped when the counter wraps around, so it is never a valid handle; handles
        // still open are passed over too.
        ++r.last;
    } while (r.last == 0 || r.sessions.count(r.last) != 0);
    r.sessions.emplace(r.last, SessionState{});
    return r.last;
}

bool CloseSession(hTUses handle) {
    Registry& r = TheRegistry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    // The callback and the remembered descriptor go with the entry.
    return r.sessions.erase(handle) == 1;
}

bool IsSession(hTUses handle) {
    Registry& r = TheRegistry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.sessions.count(handle) == 1;
}

bool SetProgress(hTUses handle, Progress progress) {
    Registry& r = TheRegistry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.sessions.find(handle);
    if (it == r.sessions.end()) return false;
    it->second.progress = progress;
    return true;
}

// Returns a copy, so the caller runs the callback after the lock is released and the callback may
// itself call into the library.
Progress ProgressOf(hTUses handle) {
    Registry& r = TheRegistry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.sessions.find(handle);
    return it == r.sessions.end() ? Progress{} : it->second.progress;
}

void SetFilledFrom(hTUses handle, const void* descriptor, const std::string& table) {
    Registry& r = TheRegistry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.sessions.find(handle);
    if (it == r.sessions.end()) return;
    // One pair per session: filling a second descriptor replaces the first, for which FilledFrom
    // then returns an empty string.
    it->second.filled = descriptor;
    it->second.filled_from = table;
}

std::string FilledFrom(hTUses handle, const void* descriptor) {
    Registry& r = TheRegistry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.sessions.find(handle);
    if (it == r.sessions.end() || it->second.filled != descriptor) return {};
    return it->second.filled_from;
}

}  // namespace diduriza::tutility
