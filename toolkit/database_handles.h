// Engine database handles. An open TDatabase hands out a handle that stands
// for its directory; the engine functions called directly (bde)
// resolve it here. A handle is valid from the connection's open to its close;
// a closed or made-up handle resolves to nothing rather than to freed memory.
#pragma once

#include <string>

#include "engines/idapi.h"

namespace diduriza::vcl {

// A new handle for a connection working on directory.
hDBIDb AcquireDatabaseHandle(const std::string& directory);
// Ends a handle; null or unknown handles are ignored.
void ReleaseDatabaseHandle(hDBIDb handle);
// The directory of a live handle; false for null, closed or unknown handles.
bool DatabaseHandleDirectory(hDBIDb handle, std::string* directory);

}  // namespace diduriza::vcl
