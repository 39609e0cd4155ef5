/*
 * Turns the row-reading options of the command line into a ReadOptions, then hands the same two
 * settings to either a toolkit table or an engine open. ParseReadOptions comes first; TellHowRead
 * needs the table's info and so follows the open.
 */
#include "tools/read_options.h"

#include <cstdlib>
#include <string>

#include "paradox/codepage.h"

namespace diduriza::tool {

bool ParseReadOptions(const Arguments& arguments, std::ostream& err, ReadOptions* options) {
    options->ignore_index = arguments.Flag("--ignore-index");
    const std::optional<std::string> text = arguments.Value("--codepage");
    if (!text) return true;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "850x" leaves end at 'x' and is
    // refused. Empty text leaves end at the terminator and needs its own test. The range is
    // checked before the cast, so an overflowing number never reaches int.
    if (text->empty() || *end != '\0' || value < 1 || value > 65535 ||
        !px::IsKnownCodePage(static_cast<int>(value))) {
        err << "diduriza: --codepage takes a code page number the engine knows (437, 850, 866, "
               "1251, 1252, ...)\n";
        return false;
    }
    options->code_page = static_cast<int>(value);
    return true;
}

void ApplyReadOptions(const ReadOptions& options, TTable* table) {
    table->SetReadCodePage(options.code_page);
    table->SetIgnorePrimaryIndex(options.ignore_index);
}

void ApplyReadOptions(const ReadOptions& options, px::OpenOptions* open) {
    open->code_page = options.code_page;
    open->ignore_primary_index = options.ignore_index;
}

void TellHowRead(const px::TableInfo& info, const ReadOptions& options, std::ostream& err) {
    if (options.ignore_index && info.keyed) {
        err << "diduriza: " << info.path
            << ": the primary index is ignored: rows in the data blocks' chain order\n";
    }
    // A code page given by the user silences this note, even when the header's is 0.
    if (!options.code_page && info.code_page == 0) {
        err << "diduriza: " << info.path << ": the table names no code page; its text is read as "
            << info.effective_code_page << " (--codepage N reads it as another)\n";
    }
}

}  // namespace diduriza::tool
