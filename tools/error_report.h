// How the tool reports a failure on stderr, in one line: the message, and for
// an engine error the code and every further entry of its stack.
#pragma once

#include <exception>
#include <ostream>

namespace diduriza::tool {

void ReportError(const std::exception& error, std::ostream& err);

}  // namespace diduriza::tool
