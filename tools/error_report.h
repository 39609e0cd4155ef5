// How the tool reports a failure on stderr, in one line: the message, and for
// an engine error the code and every further entry of its stack.
#pragma once

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>

namespace diduriza::tool {

// An error code as every message of the tool shows it: "0x2302".
std::string HexCode(uint16_t code);

// The failure in one line, without the program's name or a line end.
std::string ErrorLine(const std::exception& error);

// "diduriza: " + ErrorLine(error), a line on err.
void ReportError(const std::exception& error, std::ostream& err);

}  // namespace diduriza::tool
