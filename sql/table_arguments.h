// The arguments of CREATE VIRTUAL TABLE t USING paradox(...): the table (a
// path or ALIAS:NAME) and the options password_env=NAME, password=TEXT and
// codepage=N. Every argument is data: a path is only ever opened, never
// interpreted further.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diduriza::sql {

struct TableArguments {
    std::string table;                   // as given, dequoted
    std::string path;                    // the .DB it names
    std::vector<std::string> passwords;  // tried in order; never shown
    bool inline_password = false;        // password= was given
    std::optional<int> code_page;
};

// SQL's quoting removed from one argument ('..', "..", `..`, [..]).
std::string Dequote(std::string_view text);

// Parses the module's arguments (argv[3..] of xCreate/xConnect). Throws
// std::invalid_argument with a message for the user.
TableArguments ParseTableArguments(const std::vector<std::string>& arguments);

// The .DB a table operand names: "ALIAS:NAME" through the alias file
// ($DIDURIZA_ALIASES, else the per-user one) when ALIAS is an alias, else
// the path itself; ".DB" added to a name without an extension.
std::string ResolveTable(const std::string& operand);

// The passwords of $DIDURIZA_PASSWORD (none when it is not set), the same
// variable the command-line tool reads.
std::vector<std::string> DefaultPasswords();

}  // namespace diduriza::sql
