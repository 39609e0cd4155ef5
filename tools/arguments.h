// The command line of the tool: one command, its operands, and options
// anywhere among them, before the command or after it ("--name value" or
// "--name=value"), parsed by CLI11 from a table of the commands and their
// options. "help [COMMAND]" is --help of the tool or of COMMAND.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace diduriza::tool {

struct Arguments {
    std::string command;
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;  // options that take a value, by long name
    std::vector<std::string> flags;             // options without one, by long name

    bool Flag(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;
};

struct OptionDef {
    const char* names;       // "-j,--jobs" or "--rows": one long name, maybe a letter
    const char* value_name;  // "N", "FILE", ...; nullptr for a flag
    const char* help;
    bool for_tables = false;  // a tool option only the commands that open tables take
};

struct CommandDef {
    const char* name;
    const char* operands;  // how the operands read in the usage line
    const char* help;
    std::vector<OptionDef> options;
    bool opens_tables = true;  // takes the tool's options for tables (passwords)
};

struct CommandLine {
    const char* program;
    const char* summary;  // the first lines of the tool's help
    const char* footer;   // the last lines of the tool's help
    const char* version;
    std::vector<OptionDef> options;  // the tool's own, taken before or after the command
    std::vector<CommandDef> commands;
};

enum class Parsed { kRun, kHelp, kVersion, kError };

// kRun with *arguments filled; kHelp and kVersion with *text to print; kError
// with *text a one-line reason (an unknown command or option, a missing
// value, an option given twice, no command). "--" ends the options.
Parsed ParseArguments(const std::vector<std::string>& words, const CommandLine& line,
                      Arguments* arguments, std::string* text);

}  // namespace diduriza::tool
