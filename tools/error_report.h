// How the tool reports a failure on stderr: the message, and for an engine
// error every entry of its stack with the code.
#pragma once

#include <exception>
#include <ostream>

namespace diduriza::tool {

void ReportError(const std::exception& error, std::ostream& err);

}  // namespace diduriza::tool
