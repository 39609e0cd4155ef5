// The command line of the tool: one command, its operands, and options
// anywhere among them ("--name value" or "--name=value").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace diduriza::tool {

struct Arguments {
    std::string command;
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;  // options that take a value
    std::vector<std::string> flags;             // options without one

    bool Flag(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;
};

// The options the tool knows, and whether each takes a value.
struct KnownOption {
    const char* name;  // with the leading "--"
    bool takes_value;
    const char* short_name = nullptr;  // "-r": the same option in one letter
};

// False with *error set for an unknown option, a missing value, an option
// given twice, or no command; "--" ends the options. A known short name
// stands for its long option ("-j 4" = "--jobs 4").
bool ParseArguments(const std::vector<std::string>& words, const std::vector<KnownOption>& known,
                    Arguments* arguments, std::string* error);

}  // namespace diduriza::tool
