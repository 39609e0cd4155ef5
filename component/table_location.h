// Where a table's files lie: the table directory named by a DatabaseName (an
// engine alias or a directory path) and the base name of a TableName. A
// table's files are the directory's entries named base name, "." and an
// extension; the path of each is the directory followed directly by its name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TStrings;

namespace diduriza::component {

// Fills the list with the parameter lines of an alias; raises when the name is no alias.
using AliasParamsLookup = std::function<void(const std::string& AliasName, TStrings& List)>;

// The table directory, ending with the path separator, so that a file's path
// is the directory and the name. An alias gives the path of
// its first parameter line (PATH=...), kept whole however long; a name that
// is no alias, or an alias without parameter lines, is taken as a directory.
// An empty result stands for the engine's working directory, the process's
// current directory. Never raises.
std::string TableDirectory(const std::string& DatabaseName, const AliasParamsLookup& lookup);
// The same through the global session's aliases.
std::string TableDirectory(const std::string& DatabaseName);

// TableName without its first "." and at most the three characters after it.
std::string TableBaseName(const std::string& TableName);

// Everything after the first "." of a file name found by a directory search;
// empty when the name has no ".".
std::string FoundFileExtension(const std::string& FileName);

// Whether a found file's extension is one the internal rebuild removes: the
// primary index (.PX), secondary index files (.XGn, .YGn) and the validity
// file. Compared without regard to case, as the platform names files:
// "customer.px" is the primary index of "customer.db".
bool IsIndexFileExtension(std::string_view extension);
// Whether a found file's extension is the data file's (.DB), in any case.
bool IsDataFileExtension(std::string_view extension);

// The search pattern of a table's family: directory, base name and ".*".
std::string TableFamilyPattern(const std::string& Directory, const std::string& BaseName);

// The names of the entries that a directory search of the family pattern
// returns, of every attribute kind, in the order of the search.
std::vector<std::string> FindTableFiles(const std::string& Directory, const std::string& BaseName);

}  // namespace diduriza::component
