#include "tools/arguments.h"

#include <algorithm>

namespace diduriza::tool {

bool Arguments::Flag(const std::string& name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

std::optional<std::string> Arguments::Value(const std::string& name) const {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

bool ParseArguments(const std::vector<std::string>& words, const std::vector<KnownOption>& known,
                    Arguments* arguments, std::string* error) {
    *arguments = Arguments();
    bool options_ended = false;
    std::vector<std::string> plain;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (!options_ended && word.size() == 2 && word[0] == '-' && word[1] != '-') {
            const auto shorter = std::find_if(known.begin(), known.end(), [&](const KnownOption& k) {
                return k.short_name != nullptr && word == k.short_name;
            });
            if (shorter != known.end()) word = shorter->name;
        }
        if (options_ended || word.size() < 3 || word.compare(0, 2, "--") != 0) {
            if (word == "--" && !options_ended) {
                options_ended = true;
                continue;
            }
            // Other short options are none of ours; "-x" is no table name (after
            // "--", or as ./-x, it is).
            if (!options_ended && word.size() >= 2 && word[0] == '-') {
                *error = "unknown option " + word;
                return false;
            }
            plain.push_back(word);
            continue;
        }
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const auto option = std::find_if(known.begin(), known.end(),
                                         [&](const KnownOption& k) { return name == k.name; });
        if (option == known.end()) {
            *error = "unknown option " + name;
            return false;
        }
        if (arguments->values.count(name) != 0 || arguments->Flag(name)) {
            *error = "option " + name + " given twice";
            return false;
        }
        if (!option->takes_value) {
            if (equals != std::string::npos) {
                *error = "option " + name + " takes no value";
                return false;
            }
            arguments->flags.push_back(name);
            continue;
        }
        if (equals != std::string::npos) {
            arguments->values[name] = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            arguments->values[name] = words[++i];
        } else {
            *error = "option " + name + " needs a value";
            return false;
        }
    }
    if (plain.empty()) {
        *error = "no command given";
        return false;
    }
    arguments->command = plain.front();
    arguments->operands.assign(plain.begin() + 1, plain.end());
    return true;
}

}  // namespace diduriza::tool
