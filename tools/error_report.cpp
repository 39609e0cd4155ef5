#include "tools/error_report.h"

#include <cstdio>
#include <sstream>

#include "toolkit/exceptions.h"

namespace diduriza::tool {

std::string HexCode(uint16_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

std::string ErrorLine(const std::exception& error) {
    const auto* engine = dynamic_cast<const EDBEngineError*>(&error);
    if (engine == nullptr || engine->ErrorCount() == 0) return error.what();
    const TDBError& first = engine->Errors(0);
    // One line, so that a script can show it as it is.
    std::ostringstream line;
    line << first.Message() << " [" << HexCode(first.ErrorCode()) << "]";
    for (int i = 1; i < engine->ErrorCount(); ++i)
        line << (i == 1 ? " (" : "; ") << engine->Errors(i).Message();
    if (engine->ErrorCount() > 1) line << ")";
    return line.str();
}

void ReportError(const std::exception& error, std::ostream& err) {
    err << "diduriza: " << ErrorLine(error) << "\n";
}

}  // namespace diduriza::tool
