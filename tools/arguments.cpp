#include "tools/arguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <deque>
#include <memory>

namespace diduriza::tool {
namespace {

// The long name of "-j,--jobs" ("--jobs"), the key the commands look up.
std::string LongName(const std::string& names) {
    // The names must contain "--": without it, find gives npos and substr throws. For "-j,--jobs"
    // the position is 3, and as no comma follows, the rest is kept whole.
    const size_t at = names.find("--");
    const std::string rest = names.substr(at);
    return rest.substr(0, rest.find(','));
}

// Every name of "-j,--jobs": "-j" and "--jobs".
std::vector<std::string> Names(const std::string& names) {
    std::vector<std::string> split;
    for (size_t start = 0; start <= names.size();) {
        const size_t comma = std::min(names.find(',', start), names.size());
        split.push_back(names.substr(start, comma - start));
        start = comma + 1;
    }
    return split;
}

bool Named(const std::vector<OptionDef>& defs, const std::string& name, bool* takes_value) {
    for (const OptionDef& def : defs) {
        for (const std::string& one : Names(def.names)) {
            if (one != name) continue;
            *takes_value = def.value_name != nullptr;
            return true;
        }
    }
    return false;
}

// Whether word is an option that the next word is the value of: "--out" of
// any command or of the tool (an option name means the same everywhere).
bool TakesNextWord(const CommandLine& line, const std::string& word) {
    if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string::npos) return false;
    bool takes_value = false;
    if (Named(line.options, word, &takes_value)) return takes_value;
    for (const CommandDef& command : line.commands) {
        if (Named(command.options, word, &takes_value)) return takes_value;
    }
    return false;
}

bool IsToolOption(const CommandLine& line, const std::string& word) {
    const std::string name = word.substr(0, word.find('='));
    bool takes_value = false;
    return Named(line.options, name, &takes_value) || name == "-h" || name == "--help" ||
           name == "-v" || name == "-V" || name == "--version";
}

// The words as CLI11 takes them: a command's own options given before the
// command go after it, so that options may come on either side of it; "help
// [COMMAND]" asks for the help of the tool or of COMMAND.
std::vector<std::string> Arranged(const std::vector<std::string>& words, const CommandLine& line) {
    size_t at = 0;
    for (; at < words.size(); ++at) {
        const std::string& word = words[at];
        if (word == "--" || word.empty() || word[0] != '-') break;
        if (TakesNextWord(line, word)) ++at;
    }
    if (at >= words.size() || words[at] == "--") return words;
    if (words[at] == "help") {
        std::vector<std::string> help(words.begin(), words.begin() + static_cast<long>(at));
        help.insert(help.end(), words.begin() + static_cast<long>(at) + 1, words.end());
        // "help NOTHING" is met as the unknown command it names.
        const bool known = help.size() == at || std::any_of(line.commands.begin(), line.commands.end(),
                                                           [&](const CommandDef& c) {
                                                               return help[at] == c.name;
                                                           });
        if (known) help.push_back("--help");
        return help;
    }
    std::vector<std::string> tool, command;
    for (size_t i = 0; i < at; ++i) {
        std::vector<std::string>* to = IsToolOption(line, words[i]) ? &tool : &command;
        to->push_back(words[i]);
        if (TakesNextWord(line, words[i])) to->push_back(words[++i]);
    }
    tool.push_back(words[at]);
    tool.insert(tool.end(), command.begin(), command.end());
    tool.insert(tool.end(), words.begin() + static_cast<long>(at) + 1, words.end());
    return tool;
}

// The tool's options as a command's help lists them, after its own.
std::string ToolOptionsText(const std::vector<OptionDef>& defs, const CommandDef& command) {
    std::string text = "options of the tool:\n";
    for (const OptionDef& def : defs) {
        if (def.for_tables && !command.opens_tables) continue;
        std::string left = std::string("  ") + def.names;
        if (def.value_name != nullptr) left += std::string(" ") + def.value_name;
        left.resize(std::max<size_t>(left.size() + 1, 30), ' ');
        text += left + def.help + "\n";
    }
    return text;
}

// The usage line names the operands as the command reads them.
class Formatter : public CLI::Formatter {
  public:
    Formatter() {
        label("Usage", "usage");
        label("OPTIONS", "options");
        label("SUBCOMMAND", "COMMAND");
        label("Options", "options");
        column_width(30);
    }
    // Filled by Parser as it adds each command; an app that is not in the map, such as the tool
    // itself, keeps the library's usage line.
    std::map<const CLI::App*, std::string> operands;

    std::string make_usage(const CLI::App* app, std::string name) const override {
        const auto it = operands.find(app);
        if (it == operands.end()) return CLI::Formatter::make_usage(app, std::move(name));
        return "usage: " + name + " " + it->second + " [options]\n";
    }
};

// The words as CLI11 reads them.
struct Parser {
    CLI::App app;
    std::shared_ptr<Formatter> formatter = std::make_shared<Formatter>();
    // Options by long name, for each command (index 0: the tool's own).
    std::vector<std::vector<std::pair<std::string, CLI::Option*>>> options;
    // CLI11 keeps a reference to each command's vector and writes to it during the parse. A deque
    // leaves those references valid as it grows at the end, which a vector would not.
    std::deque<std::vector<std::string>> operands;
    std::vector<CLI::App*> commands;

    Parser(const CommandLine& line) : app(line.summary, line.program) {
        app.formatter(formatter);
        app.footer(line.footer);
        app.require_subcommand(1);
        app.set_version_flag("-v,-V,--version", line.version, "print the version and exit");
        app.set_help_flag("-h,--help", "print this help and exit");
        options.emplace_back();
        Add(&app, line.options, &options.back());
        for (const CommandDef& def : line.commands) {
            CLI::App* command = app.add_subcommand(def.name, def.help);
            // The tool's options may follow the command.
            command->fallthrough();
            command->set_help_flag("-h,--help", "print this help and exit");
            command->group("commands");
            command->footer(ToolOptionsText(line.options, def) + "\n" + line.footer);
            formatter->operands[command] = def.operands;
            command->add_option("operands", operands.emplace_back(), def.operands)->group("");
            options.emplace_back();
            Add(command, def.options, &options.back());
            commands.push_back(command);
        }
    }

    static void Add(CLI::App* app, const std::vector<OptionDef>& defs,
                    std::vector<std::pair<std::string, CLI::Option*>>* added) {
        for (const OptionDef& def : defs) {
            // It has to be const: CLI11 would take a mutable string here as the variable to fill,
            // not as the description.
            const std::string help = def.help;
            CLI::Option* option = nullptr;
            if (def.value_name == nullptr) {
                // Without the override a flag would accept "--rows=x"; now that raises an
                // ArgumentMismatch, which Reason words.
                option = app->add_flag(def.names, help)->disable_flag_override();
            } else {
                option = app->add_option(def.names, help)->type_name(def.value_name);
            }
            added->emplace_back(LongName(def.names), option);
        }
    }

    void Fill(size_t command, Arguments* arguments) const {
        // The tool's own options come first, so a command's option of the same long name would
        // replace the value.
        for (const size_t i : {size_t{0}, command + 1}) {
            for (const auto& [name, option] : options[i]) {
                if (option->count() == 0) continue;
                // A flag expects no value, so its minimum is 0; an option with a value has at
                // least 1.
                if (option->get_expected_min() == 0) {
                    arguments->flags.push_back(name);
                } else {
                    arguments->values[name] = option->results().front();
                }
            }
        }
        arguments->operands = operands[command];
    }
};

// CLI11's reasons in the tool's words, where they have a usual form.
std::string Reason(const CLI::ParseError& error, const std::vector<std::string>& remaining) {
    const std::string what = error.what();
    const std::string first = remaining.empty() ? std::string() : remaining.front();
    // CLI11 reports a mistyped command as a missing subcommand, so the first word left over tells
    // the two cases apart.
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        what.find("subcommand") != std::string::npos) {
        if (!first.empty() && first[0] != '-') return "unknown command " + first;
        return "no command given";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !first.empty()) {
        if (first[0] == '-') return "unknown option " + first.substr(0, first.find('='));
        return "unexpected operand " + first;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // The message starts with the option's name and a colon, as in "--jobs: 1 required N
        // missing", which becomes "option --jobs needs a value".
        const std::string name = what.substr(0, what.find(':'));
        if (what.find("required") != std::string::npos && what.find("missing") != std::string::npos)
            return "option " + name + " needs a value";
        if (what.find("At Most") != std::string::npos) return "option " + name + " given twice";
        if (what.find("flag override") != std::string::npos)
            return "option --" + what.substr(0, what.find(' ')) + " takes no value";
    }
    std::string line = what;
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

}  // namespace

bool Arguments::Flag(const std::string& name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

std::optional<std::string> Arguments::Value(const std::string& name) const {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

Parsed ParseArguments(const std::vector<std::string>& words, const CommandLine& line,
                      Arguments* arguments, std::string* text) {
    *arguments = Arguments();
    Parser parser(line);
    // CLI11 takes the words last first.
    const std::vector<std::string> arranged = Arranged(words, line);
    std::vector<std::string> reversed(arranged.rbegin(), arranged.rend());
    try {
        parser.app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        *text = parser.app.help();
        return Parsed::kHelp;
    } catch (const CLI::CallForVersion&) {
        *text = std::string(line.version) + "\n";
        return Parsed::kVersion;
    } catch (const CLI::ParseError& error) {
        *text = Reason(error, parser.app.remaining());
        return Parsed::kError;
    }
    for (size_t i = 0; i < parser.commands.size(); ++i) {
        if (!parser.commands[i]->parsed()) continue;
        arguments->command = line.commands[i].name;
        parser.Fill(i, arguments);
    }
    return Parsed::kRun;
}

}  // namespace diduriza::tool
