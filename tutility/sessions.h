// The library's sessions: handles handed out by TUInit and checked on every
// call, each with the progress callback its rebuilds report to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engines/tutility.h"

namespace diduriza::tutility {

struct Progress {
    pfTUProgress function = nullptr;
    void* user = nullptr;
};

// Opens a session; nothing when every handle is taken.
std::optional<hTUses> OpenSession();
// False when the handle is not an open session.
bool CloseSession(hTUses handle);
bool IsSession(hTUses handle);
bool SetProgress(hTUses handle, Progress progress);
// The session's callback (none when the handle is unknown).
Progress ProgressOf(hTUses handle);
// The table a descriptor was last filled from in the session, so that its
// rebuild can take what the descriptor does not carry (the validity file)
// from there too; empty when the session filled no such descriptor.
void SetFilledFrom(hTUses handle, const void* descriptor, const std::string& table);
std::string FilledFrom(hTUses handle, const void* descriptor);

}  // namespace diduriza::tutility
