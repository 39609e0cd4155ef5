// aliases: the aliases that ALIAS:NAME table operands use, as kept in the
// alias file (--aliases, $DIDURIZA_ALIASES, else the per-user file): listed
// as NAME TAB PATH, or one added (a standard alias of a folder; an existing
// one is replaced only with --force) or removed.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "toolkit/session.h"
#include "toolkit/string_list.h"
#include "tools/commands.h"

namespace diduriza::tool {
namespace {

// A name the file keeps as one section header and ALIAS:NAME can reach.
bool IsAliasName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
    });
}

std::string AliasPath(const std::string& alias) {
    TStringList params;
    Session.GetAliasParams(alias, params);
    for (int i = 0; i < params.Count(); ++i) {
        const std::string& line = params.Strings(i);
        if (line.rfind("PATH=", 0) == 0) return line.substr(5);
    }
    return std::string();
}

}  // namespace

int RunAliases(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    const std::vector<std::string>& words = arguments.operands;
    const std::string action = words.empty() ? "" : words.front();
    if (words.empty()) {
        TStringList names;
        Session.GetAliasNames(names);
        for (int i = 0; i < names.Count(); ++i)
            out << names.Strings(i) << "\t" << AliasPath(names.Strings(i)) << "\n";
        return kExitOk;
    }
    if (action == "add" && words.size() == 3) {
        const std::string& name = words[1];
        if (!IsAliasName(name)) {
            err << "diduriza: an alias name is letters, digits, '_', '-' and '.'\n";
            return kExitCannotRun;
        }
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::absolute(words[2], error);
        if (error || !std::filesystem::is_directory(folder, error) ||
            folder.string().find_first_of("\r\n") != std::string::npos) {
            err << "diduriza: " << words[2] << " is no folder\n";
            return kExitCannotRun;
        }
        Session.ConfigFile();
        if (Session.IsAlias(name) && !arguments.Flag("--force")) {
            err << "diduriza: the alias " << name << " exists, for " << AliasPath(name)
                << " (--force replaces it)\n";
            return kExitCannotRun;
        }
        Session.AddStandardAlias(name, folder.lexically_normal().string(), "PARADOX");
        Session.SaveConfigFile();
        return kExitOk;
    }
    if (action == "remove" && words.size() == 2) {
        Session.ConfigFile();
        Session.DeleteAlias(words[1]);
        Session.SaveConfigFile();
        return kExitOk;
    }
    err << "diduriza: aliases takes nothing, add NAME PATH or remove NAME\n";
    return kExitCannotRun;
}

}  // namespace diduriza::tool
