// The engine's alias configuration: an INI text with one section per alias,
// for example
//
//   [DBDEMOS]
//   TYPE=STANDARD
//   PATH=/srv/paradox/demos
//   DEFAULT DRIVER=PARADOX
//
// Alias names and parameter names compare without regard to case, as the
// engine treats them; the case written first is kept for display.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace diduriza::vcl {

struct AliasParam {
    std::string name;
    std::string value;
};

struct Alias {
    std::string name;
    std::vector<AliasParam> params;  // in file order

    // The value of a parameter, or nullptr when the alias has none of that name.
    const std::string* Find(std::string_view param) const;
    void Set(std::string_view param, std::string value);
};

class AliasConfig {
  public:
    // Reads INI text. A line that is neither a section, a name=value pair, a
    // comment (';' or '#') nor blank is skipped, as is a pair before the first
    // section: a damaged line costs that line only, never the other aliases.
    static AliasConfig Parse(std::string_view text);
    // The INI text of every alias, sections in order, lines ended by '\n'.
    std::string Serialize() const;

    const std::vector<Alias>& aliases() const { return aliases_; }
    const Alias* Find(std::string_view name) const;
    // Adds an alias, or replaces the parameters of the one of that name.
    void Put(Alias alias);
    // False when there was no alias of that name.
    bool Remove(std::string_view name);

  private:
    std::vector<Alias>::iterator Position(std::string_view name);
    std::vector<Alias> aliases_;
};

}  // namespace diduriza::vcl
