#include "tools/tool.h"

#include <cstdlib>
#include <exception>

#include "toolkit/session.h"
#include "tools/commands.h"
#include "tools/error_report.h"

namespace diduriza::tool {
namespace {

constexpr const char* kUsage =
    "usage: diduriza [--aliases FILE] [--password PW] COMMAND TABLE [options]\n"
    "\n"
    "TABLE is the path of a .DB file or ALIAS:NAME (NAME without extension = NAME.DB).\n"
    "\n"
    "commands:\n"
    "  info TABLE                      level, block size, code page, sort order, records,\n"
    "                                  fields, primary key and every index\n"
    "  dump TABLE [--index NAME] [--rows]\n"
    "                                  one line per record, TAB-separated, in primary order\n"
    "                                  or that of index NAME; --rows leaves out the header\n"
    "  check TABLE|DIR... [-r] [-j N] [--json]\n"
    "                                  the integrity check: one line per problem; a DIR\n"
    "                                  is searched for tables (-r: its sub-folders too),\n"
    "                                  N at a time; a summary line for more than one\n"
    "  export TABLE --format csv|tsv|json|sql|sqlite [--out FILE]\n"
    "                                  every row in primary order; blobs in base64 (SQL:\n"
    "                                  X'..', SQLite: BLOBs); sqlite needs a new FILE\n"
    "  backup-structure TABLE DEST     DEST becomes an empty table of TABLE's structure:\n"
    "                                  fields, keys, indexes, validity checks, password\n"
    "  salvage TABLE --out DIR [--backup STRUCTURE]\n"
    "                                  the rebuild library's rebuild of a copy of TABLE\n"
    "                                  in DIR (TABLE untouched), after TABLE's structure\n"
    "                                  or STRUCTURE's; rows kept, and rows in DIR's\n"
    "                                  KEYVIOL and PROBLEM tables\n"
    "  copy SOURCE DEST                DEST becomes a copy of SOURCE: structure, rows and\n"
    "                                  indexes (an existing DEST is replaced); 1 when rows\n"
    "                                  were refused for a taken key or an invalid value\n"
    "\n"
    "options:\n"
    "  --aliases FILE   the alias file (default: $DIDURIZA_ALIASES, else the per-user file)\n"
    "  --password PW    a table password (default: $DIDURIZA_PASSWORD)\n"
    "\n"
    "exit status: 0 clean, 1 damage or unreadable values found (copy: rows refused;\n"
    "             salvage: rows sent to KEYVIOL or PROBLEM), 2 the command could not run\n";

struct CommandEntry {
    const char* name;
    Command run;
};

constexpr CommandEntry kCommands[] = {
    {"info", RunInfo},
    {"dump", RunDump},
    {"check", RunCheck},
    {"copy", RunCopy},
    {"export", RunExport},
    {"backup-structure", RunBackupStructure},
    {"salvage", RunSalvage},
};

const std::vector<KnownOption> kOptions = {
    {"--aliases", true}, {"--password", true}, {"--index", true},
    {"--rows", false},   {"--help", false},     {"--recursive", false, "-r"},
    {"--jobs", true, "-j"}, {"--json", false},  {"--format", true},
    {"--out", true},     {"--backup", true},
};

std::optional<std::string> FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return std::string(value);
}

// The alias file and the password, from the options or the environment.
void SetUpSession(const Arguments& arguments) {
    const std::optional<std::string> aliases = arguments.Value("--aliases")
                                                   ? arguments.Value("--aliases")
                                                   : FromEnvironment("DIDURIZA_ALIASES");
    if (aliases) Session.SetConfigFile(*aliases);
    const std::optional<std::string> password = arguments.Value("--password")
                                                    ? arguments.Value("--password")
                                                    : FromEnvironment("DIDURIZA_PASSWORD");
    if (password) Session.AddPassword(*password);
}

}  // namespace

int RunTool(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    Arguments arguments;
    std::string error;
    const bool parsed = ParseArguments(words, kOptions, &arguments, &error);
    if (arguments.Flag("--help")) {
        out << kUsage;
        return kExitOk;
    }
    if (!parsed) {
        err << "diduriza: " << error << "\n" << kUsage;
        return kExitCannotRun;
    }
    for (const CommandEntry& entry : kCommands) {
        if (arguments.command != entry.name) continue;
        try {
            SetUpSession(arguments);
            return entry.run(arguments, out, err);
        } catch (const std::exception& failure) {
            ReportError(failure, err);
            return kExitCannotRun;
        }
    }
    err << "diduriza: unknown command " << arguments.command << "\n" << kUsage;
    return kExitCannotRun;
}

}  // namespace diduriza::tool
