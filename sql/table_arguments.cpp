/*
 * Turns the raw argument texts of USING paradox(...) into the file to open, the passwords to try
 * and the code page. ParseTableArguments sorts each text into the table operand or a key=value
 * option, using Dequote to strip SQL quoting, and adds the passwords of DefaultPasswords at the
 * end. ResolveTable then maps the operand to a path, asking the toolkit's process-wide Session
 * about aliases under one mutex. Bad input is reported as std::invalid_argument with a message
 * meant for the SQL user.
 */
#include "sql/table_arguments.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "paradox/codepage.h"
#include "system/env.h"
#include "system/path.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"

namespace diduriza::sql {
namespace {

std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Looks at the last path component only, so the dot in "/data.v1/CUSTOMER" does not count as an
// extension.
bool HasExtension(const std::string& path) {
    std::string directory, name;
    sys::SplitPath(path, &directory, &name);
    return name.find('.') != std::string::npos;
}

// The session and its alias file are the process's; SQLite connections of
// several threads may open tables at once.
std::mutex& SessionMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Text without a matching pair of quotes comes back trimmed but otherwise unchanged.
std::string Dequote(std::string_view raw) {
    const std::string text = Trimmed(raw);
    if (text.size() < 2) return text;
    const char open = text.front();
    const char close = open == '[' ? ']' : open;
    if ((open != '\'' && open != '"' && open != '`' && open != '[') || text.back() != close)
        return text;
    std::string out;
    // The loop skips the outer quotes; the i + 2 bound keeps the closing one out of any pair.
    // 'it''s' gives it's, while doubled brackets stay as they are.
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        out += text[i];
        // A doubled quote inside stands for one.
        if (open != '[' && text[i] == close && i + 2 < text.size() && text[i + 1] == close) ++i;
    }
    return out;
}

// A variable set to nothing counts as not set, so no empty password is tried.
std::vector<std::string> DefaultPasswords() {
    if (const char* password = std::getenv("DIDURIZA_PASSWORD"); password != nullptr && *password)
        return {password};
    return {};
}

std::string ResolveTable(const std::string& operand) {
    std::string path = operand;
    const size_t colon = operand.find(':');
    // The colon must follow at least one character and precede the first separator; with no
    // separator, find gives npos, which exceeds any colon position.
    const bool alias_form = colon != std::string::npos && colon > 0 &&
                            operand.find(sys::kPathSeparator) > colon;
    // A file that really has this name wins over an alias.
    if (alias_form && !sys::InstalledEnv()->Exists(operand)) {
        const std::string alias = operand.substr(0, colon);
        // Held from the choice of alias file to the directory lookup, so no other thread can
        // switch the file in between.
        const std::lock_guard<std::mutex> hold(SessionMutex());
        try {
            if (const char* file = std::getenv("DIDURIZA_ALIASES"); file != nullptr && *file) {
                if (Session.ConfigFile() != file) Session.SetConfigFile(file);
            }
            if (!Session.IsAlias(alias))
                throw std::invalid_argument("no alias " + alias + " in the alias file " +
                                            Session.ConfigFile());
            path = sys::JoinPath(Session.DatabaseDirectory(alias), operand.substr(colon + 1));
        } catch (const EDBEngineError& failure) {
            throw std::invalid_argument(std::string("the alias file cannot be read: ") +
                                        failure.what());
        }
    }
    // Runs for both forms: "ALIAS:NAME" ends in NAME.DB, while a name with any dot is kept.
    if (!HasExtension(path)) path += ".DB";
    return path;
}

TableArguments ParseTableArguments(const std::vector<std::string>& arguments) {
    TableArguments parsed;
    bool have_table = false;
    std::optional<std::string> password_env;
    for (const std::string& argument : arguments) {
        const std::string text = Trimmed(argument);
        const size_t equals = text.find('=');
        // Checked before the equals sign, so '/data/a=b.DB' in quotes is a table and not an
        // option.
        const bool quoted = !text.empty() && (text[0] == '\'' || text[0] == '"');
        if (quoted || equals == std::string::npos) {
            if (have_table) throw std::invalid_argument("paradox: one table only, then options");
            parsed.table = Dequote(text);
            have_table = true;
            continue;
        }
        // Only the first equals sign splits: password=a=b gives the value a=b.
        const std::string key = Trimmed(text.substr(0, equals));
        const std::string value = Dequote(text.substr(equals + 1));
        if (key == "password") {
            parsed.passwords.push_back(value);
            parsed.inline_password = true;
        } else if (key == "password_env") {
            password_env = value;
        } else if (key == "codepage") {
            char* end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            // The empty test is needed because strtol stops at the terminator there, just as after
            // a good number. The range test comes before the cast to int.
            if (value.empty() || *end != '\0' || number <= 0 || number > 65535 ||
                !px::IsKnownCodePage(static_cast<int>(number)))
                throw std::invalid_argument("paradox: codepage=" + value + " is no known code page");
            parsed.code_page = static_cast<int>(number);
        } else {
            throw std::invalid_argument("paradox: unknown option " + key +
                                        " (the options are password_env, password, codepage)");
        }
    }
    if (!have_table || parsed.table.empty())
        throw std::invalid_argument(
            "paradox: name the table: USING paradox('/data/CUSTOMER.DB') or paradox('ALIAS:NAME')");
    // Looked up after the loop, so the option's position does not matter and the last one given
    // wins. Its password goes first, then the password= values in order, then the default. Unlike
    // the default, a variable set to empty is accepted here.
    if (password_env) {
        const char* password = std::getenv(password_env->c_str());
        if (password == nullptr)
            throw std::invalid_argument("paradox: password_env: the environment variable " +
                                        *password_env + " is not set");
        parsed.passwords.insert(parsed.passwords.begin(), password);
    }
    for (std::string& password : DefaultPasswords()) parsed.passwords.push_back(std::move(password));
    // Resolved last, so a bad option is reported before the alias file is consulted.
    parsed.path = ResolveTable(parsed.table);
    return parsed;
}

}  // namespace diduriza::sql
