/*
 * Turns the raw arguments of engine calls into checked values. Refusals leave here as EngineError
 * exceptions, so callers run these helpers inside GuardEngineCall, which turns the exception into
 * a result code.
 */
#include "bde/dbi_arguments.h"

#include <cstring>

#include "paradox/errors.h"
#include "system/path.h"
#include "toolkit/database_handles.h"

namespace diduriza::bde {

std::string HandleDirectory(hDBIDb handle) {
    std::string directory;
    if (!vcl::DatabaseHandleDirectory(handle, &directory)) {
        throw px::EngineError(px::DBIERR_INVALIDHNDL);
    }
    return directory;
}

TableRef ResolveTable(const std::string& database_directory, const char* table) {
    if (table == nullptr || *table == '\0') throw px::EngineError(px::DBIERR_INVALIDPARAM);
    std::string folder, name;
    sys::SplitPath(table, &folder, &name);
    if (folder.empty()) return {database_directory, name};
    if (folder.front() == sys::kPathSeparator) return {folder, name};
    return {sys::JoinPath(database_directory, folder), name};
}

void RequireParadoxDriver(const char* driver_type) {
    if (driver_type == nullptr || *driver_type == '\0') return;
    if (!sys::EqualsIgnoreCase(driver_type, "PARADOX")) {
        throw px::EngineError(px::DBIERR_UNKNOWNTBLTYPE, {std::string("Driver: ") + driver_type});
    }
}

void CopyText(std::string_view text, char* field, size_t capacity) {
    if (capacity == 0) return;
    // One byte stays reserved for the NUL: capacity 8 lets at most 7 bytes of text through.
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // With capacity 4 and "abé" (4 bytes), n starts at 3, text[3] is a continuation byte, so n
    // drops to 2 and "ab" is kept.
    if (n < text.size()) {
        // Back off to the first byte of the character that does not fit.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text.data(), n);
    // Zeroes the whole rest of the field, so no earlier bytes stay behind the NUL.
    std::memset(field + n, 0, capacity - n);
}

}  // namespace diduriza::bde
