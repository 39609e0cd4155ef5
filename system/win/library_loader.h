// Loading a library by its Windows name. LoadLibrary("TUTIL32.DLL") looks
// for the name as given, then for the Linux module name ("libtutil32.so"),
// each in the executable's folder (whatever the case there) and then in the
// folder the modules are installed to (../lib/diduriza from the program's
// folder), then in the loader's folders named from the root (the program's
// run path); never in the current directory, which an empty entry of the
// loader's path would stand for.
#pragma once

#include <string>

#include "system/win/win_types.h"

namespace diduriza::win {

// A module handle above 32, or 0 with the last error ERROR_MOD_NOT_FOUND.
// Loading a loaded module again gives the same handle.
HMODULE LoadLibrary(const std::string& name);
// The exported symbol, or nullptr with the last error set.
FARPROC GetProcAddress(HMODULE module, const char* name);
// Drops one load of the module; it goes when the last one is dropped.
BOOL FreeLibrary(HMODULE module);

// The folder searched first for a name without a folder part: the
// executable's folder until set, and again after "" is set. Tests point it at
// a folder of their own to offer a stand-in module under a library's name.
void SetModuleFolder(const std::string& folder);

// "TUTIL32.DLL" -> "libtutil32.so": lower case, "lib" in front, the extension
// replaced by ".so"; a folder part is kept as it is.
std::string LinuxModuleName(const std::string& name);
// Why the last LoadLibrary of this thread failed, as the loader told it.
std::string LastLoadError();

}  // namespace diduriza::win
