// The tool's commands. Each takes its operands and options and writes its
// report to out; problems that stop it go to err. Exit codes are shared.
#pragma once

#include <ostream>

#include "tools/arguments.h"

namespace diduriza::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitDamaged = 1;    // ran, found damage or unreadable values
inline constexpr int kExitCannotRun = 2;  // usage, missing table, no password, ...

using Command = int (*)(const Arguments& arguments, std::ostream& out, std::ostream& err);

int RunDump(const Arguments& arguments, std::ostream& out, std::ostream& err);
int RunCheck(const Arguments& arguments, std::ostream& out, std::ostream& err);
int RunInfo(const Arguments& arguments, std::ostream& out, std::ostream& err);
int RunCopy(const Arguments& arguments, std::ostream& out, std::ostream& err);
int RunExport(const Arguments& arguments, std::ostream& out, std::ostream& err);
int RunBackupStructure(const Arguments& arguments, std::ostream& out, std::ostream& err);
int RunSalvage(const Arguments& arguments, std::ostream& out, std::ostream& err);
int RunRepair(const Arguments& arguments, std::ostream& out, std::ostream& err);
int RunDamage(const Arguments& arguments, std::ostream& out, std::ostream& err);
int RunAliases(const Arguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace diduriza::tool
