/*
 * Formats exceptions as text and stores such text in a virtual table. An engine error reads like:
 * message [0x2301] (first line; second line); another exception gives just its what().
 */
#include "sql/engine_message.h"

#include <cstdio>

#include "paradox/errors.h"

namespace diduriza::sql {

std::string ErrorMessage(const std::exception& failure) {
    const auto* engine = dynamic_cast<const px::EngineError*>(&failure);
    if (engine == nullptr) return failure.what();
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(engine->code()));
    std::string text = std::string(engine->what()) + " [" + code + "]";
    const auto& context = engine->context();
    for (size_t i = 0; i < context.size(); ++i) text += (i == 0 ? " (" : "; ") + context[i];
    if (!context.empty()) text += ")";
    return text;
}

int TableError(sqlite3_vtab* table, const std::string& message) {
    // The earlier text must be freed first or it leaks; sqlite3_free accepts null.
    sqlite3_free(table->zErrMsg);
    table->zErrMsg = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
}

}  // namespace diduriza::sql
