/*
 * Formats an exception for the error stream: an engine error, recognised by its dynamic type,
 * gives its stack, and another exception its what() text.
 */
#include "tools/error_report.h"

#include <cstdio>

#include "toolkit/exceptions.h"

namespace diduriza::tool {
namespace {

std::string HexCode(uint16_t code) {
    char text[8];
    // Four hex digits hold the largest uint16_t, so seven bytes are the most used: 10 gives
    // 0x000A.
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

}  // namespace

void ReportError(const std::exception& error, std::ostream& err) {
    const auto* engine = dynamic_cast<const EDBEngineError*>(&error);
    // An engine error with an empty stack has no entry 0 to read, so it goes by what() too.
    if (engine == nullptr || engine->ErrorCount() == 0) {
        err << "diduriza: " << error.what() << "\n";
        return;
    }
    const TDBError& first = engine->Errors(0);
    // One line, so that a script can show it as it is.
    err << "diduriza: " << first.Message() << " [" << HexCode(first.ErrorCode()) << "]";
    // Entry 0 is already written; two more, A and B, come out as " (A; B)".
    for (int i = 1; i < engine->ErrorCount(); ++i)
        err << (i == 1 ? " (" : "; ") << engine->Errors(i).Message();
    err << (engine->ErrorCount() > 1 ? ")\n" : "\n");
}

}  // namespace diduriza::tool
