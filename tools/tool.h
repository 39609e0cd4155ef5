// The tool as a function of its command line, so main() stays thin.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace diduriza::tool {

// words: the command line without the program name. Returns the exit code.
int RunTool(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace diduriza::tool
