/*
 * Turns a command line into one run of a command and an exit code. A single table keeps each
 * command's help text and options next to its handler; the parser's description is assembled from
 * that table and the dispatch searches it again, so the two agree on the names. Help, version and
 * parse errors end the run before any set-up. Otherwise the alias file and the password go into
 * the shared Session first, and only then does the handler start. A std::exception from set-up or
 * handler is reported on the error stream and gives the cannot-run code.
 */
#include "tools/tool.h"

#include <cstdlib>
#include <exception>
#include <fstream>

#include "toolkit/session.h"
#include "tools/commands.h"
#include "tools/error_report.h"

namespace diduriza::tool {
namespace {

constexpr const char* kSummary =
    "diduriza: checks, repairs, salvages and exports Paradox tables.\n"
    "TABLE is the path of a .DB file or ALIAS:NAME (NAME without extension = NAME.DB).\n"
    "'diduriza COMMAND --help' describes a command.";

// RunTool itself produces only 0 (help, version) and 2 (parse error, failed set-up, exception,
// unknown command). Status 1 can come only from a handler, whose return value is passed on
// unchanged, so a change in a handler's codes must be matched in this text.
constexpr const char* kFooter =
    "passwords: --password-file FILE (its first line) or $DIDURIZA_PASSWORD keep the\n"
    "password out of the process's arguments; --password PW does not.\n"
    "exit status: 0 clean (repair: repaired or sound), 1 damage or unreadable values\n"
    "found (copy: rows refused; salvage: rows sent to KEYVIOL or PROBLEM; repair: not\n"
    "repaired), 2 the command could not run";

constexpr const char* kVersion = "diduriza 0.1.0";

// Ties what the parser and the help need to the function that does the work, so a command is added
// in one place.
struct CommandEntry {
    CommandDef def;
    Command run;
};

// Built on the first call and kept for the whole process, so the reference stays valid. In each
// option the second member names the value it takes, and nullptr there marks a plain switch such
// as --rows. A handler asks for its options by these spellings, so renaming one here means
// changing the handler too.
const std::vector<CommandEntry>& Commands() {
    static const std::vector<CommandEntry> commands = {
        {{"info",
          "TABLE",
          "level, block size, code page, sort order, records, fields, primary key and "
          "every index",
          {{"--codepage", "N", "read the table's text as code page N, whatever its header says"},
           {"--ignore-index", nullptr, "open a keyed table without its primary index"}}},
         RunInfo},
        {{"dump",
          "TABLE",
          "one line per record, TAB-separated, in primary order or that of an index",
          {{"--index", "NAME", "the order of index NAME"},
           {"--rows", nullptr, "the rows only, without the header line"},
           {"--memos", nullptr, "memo and formatted memo text in place of length:hash"},
           {"--codepage", "N", "read the table's text as code page N, whatever its header says"},
           {"--ignore-index", nullptr,
            "read a keyed table's data blocks in chain order, without its primary index"}}},
         RunDump},
        {{"check",
          "TABLE|DIR...",
          "the integrity check: one line per problem; a DIR is searched for tables",
          {{"-r,--recursive", nullptr, "search the folders' sub-folders too"},
           {"-j,--jobs", "N", "check N tables at a time (1 to 256)"},
           {"--json", nullptr, "the report as one JSON document"}}},
         RunCheck},
        {{"export",
          "TABLE",
          "every row in primary order; memos as text, other blobs in base64 (SQL: X'..', "
          "SQLite: BLOBs); invalid dates as NULL, each reported",
          {{"--format", "csv|tsv|json|sql|sqlite", "the form of the rows"},
           {"--out", "FILE", "write to FILE (sqlite: a new FILE, needed)"},
           {"--codepage", "N", "read the table's text as code page N, whatever its header says"},
           {"--ignore-index", nullptr,
            "read a keyed table's data blocks in chain order, without its primary index"}}},
         RunExport},
        {{"backup-structure",
          "TABLE DEST",
          "DEST becomes an empty table of TABLE's structure: fields, keys, indexes, "
          "validity checks, password",
          {}},
         RunBackupStructure},
        {{"salvage",
          "TABLE",
          "the rebuild library's rebuild of a copy of TABLE in DIR (TABLE untouched); rows "
          "kept, and rows in DIR's KEYVIOL and PROBLEM tables",
          {{"--out", "DIR", "the folder the rebuilt table goes to"},
           {"--backup", "STRUCTURE", "rebuild after STRUCTURE's structure"}}},
         RunSalvage},
        {{"copy",
          "SOURCE DEST",
          "DEST becomes a copy of SOURCE: structure, rows and indexes (an existing DEST is "
          "replaced); 1 when rows were refused",
          {}},
         RunCopy},
        {{"repair",
          "TABLE",
          "opens TABLE as an application would, through the protection component: a "
          "table the engine refuses is repaired (with consent), then opened again",
          {{"--backup", "STRUCTURE", "the empty structure backup the repair rebuilds after"},
           {"--mirror", "TABLE", "a copy of the data to restore the rows from"},
           {"--kill-data", nullptr, "rows that cannot be saved may be given up"},
           {"--tutil", nullptr, "repair with the verify-and-rebuild library first"},
           {"--log", "FILE", "keep the error and repair log in FILE"},
           {"--yes", nullptr, "consent to the repair and ignore a held lock, unasked"}}},
         RunRepair},
        {{"damage",
          "TABLE",
          "the demonstration's damage: overwrites a few bytes of one file of TABLE",
          {{"--data", nullptr, "the data file (.db, byte 7)"},
           {"--primary", nullptr, "the primary index (.px, bytes 2 to 4)"},
           {"--secondary", nullptr, "the secondary index (.XG0, bytes 1 to 7)"},
           {"--yes", nullptr, "damage the data file without asking"}}},
         RunDamage},
        {{"aliases",
          "[add NAME PATH | remove NAME]",
          "lists the aliases that ALIAS:NAME uses, or adds or removes one",
          {}},
         RunAliases},
    };
    return commands;
}

// The program-wide part of the command line: name, help texts and the options that hold for
// whichever command runs. SetUpSession looks these options up by the same spellings.
const CommandLine& Line() {
    static const CommandLine line = [] {
        CommandLine made{"diduriza",
                         kSummary,
                         kFooter,
                         kVersion,
                         {{"--aliases", "FILE",
                           "the alias file (default: $DIDURIZA_ALIASES, else the per-user file)"},
                          {"--password", "PW", "a table password (visible to other users)"},
                          {"--password-file", "FILE", "a table password: FILE's first line"}},
                         {}};
        // Copies the definitions without their handlers, in table order. The command list starts
        // out empty above, so a command missing from Commands() is missing here as well.
        for (const CommandEntry& entry : Commands()) made.commands.push_back(entry.def);
        return made;
    }();
    return line;
}

// A variable that is set but empty counts as not set, so DIDURIZA_PASSWORD= adds no password. The
// value is copied because the buffer getenv returns may change with a later change to the
// environment.
std::optional<std::string> FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return std::string(value);
}

// The first line of the file, without its line end; false when there is none.
bool ReadPasswordFile(const std::string& path, std::string* password) {
    // Binary mode leaves line ends as they are in the file on every platform; getline then drops
    // the LF and the next step a CR. A first line of "abc" ended by CR LF is read as "abc" plus CR
    // and becomes "abc".
    std::ifstream file(path, std::ios::binary);
    if (!file || !std::getline(file, *password)) return false;
    if (!password->empty() && password->back() == '\r') password->pop_back();
    // An empty first line counts as no password, even when later lines hold text.
    return !password->empty();
}

// The alias file and the password, from the options or the environment.
bool SetUpSession(const Arguments& arguments, std::ostream& err) {
    // The option wins over the environment, which is asked only when the option is absent. With
    // neither, SetConfigFile is not called and the Session keeps its own choice of file.
    const std::optional<std::string> aliases = arguments.Value("--aliases")
                                                   ? arguments.Value("--aliases")
                                                   : FromEnvironment("DIDURIZA_ALIASES");
    if (aliases) Session.SetConfigFile(*aliases);
    // The sources are tried in rising order of strength: a password file replaces --password, and
    // the environment is asked only when neither option gave one. With all three present, the
    // file's line is used.
    std::optional<std::string> password = arguments.Value("--password");
    if (const std::optional<std::string> file = arguments.Value("--password-file")) {
        std::string read;
        if (!ReadPasswordFile(*file, &read)) {
            err << "diduriza: no password could be read from the first line of " << *file << "\n";
            // A file that was named but gives no password stops the run, even if --password was
            // given too. Going on would hide the mistake behind another password or none.
            return false;
        }
        password = read;
    }
    if (!password) password = FromEnvironment("DIDURIZA_PASSWORD");
    // At most one password is added per run, and before the handler starts, so that it is there
    // when the handler opens its table.
    if (password) Session.AddPassword(*password);
    return true;
}

}  // namespace

int RunTool(const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
    Arguments arguments;
    std::string text;
    // The parser's text depends on its result: the help or version text to print, or the message
    // for an error. Only kRun leaves the switch and goes on to the dispatch.
    switch (ParseArguments(words, Line(), &arguments, &text)) {
        case Parsed::kHelp:
        case Parsed::kVersion:
            // Requested text goes to out, so it can be piped, and counts as success; error
            // messages go to err.
            out << text;
            return kExitOk;
        case Parsed::kError:
            err << "diduriza: " << text << " (diduriza --help for usage)\n";
            return kExitCannotRun;
        case Parsed::kRun:
            break;
    }
    for (const CommandEntry& entry : Commands()) {
        if (arguments.command != entry.def.name) continue;
        // Set-up lies inside the try as well, so an exception from setting the alias file or
        // adding the password is reported like one from the command.
        try {
            if (!SetUpSession(arguments, err)) return kExitCannotRun;
            return entry.run(arguments, out, err);
        } catch (const std::exception& failure) {
            ReportError(failure, err);
            return kExitCannotRun;
        }
    }
    // Reached only when no entry has the name, since a match returns from inside the loop.
    err << "diduriza: unknown command " << arguments.command << "\n";
    return kExitCannotRun;
}

}  // namespace diduriza::tool
