// The options of the commands that read a table's rows (info, dump, export):
// --codepage N for a table whose header names the wrong code page (or none),
// --ignore-index to read a keyed table without its primary index.
#pragma once

#include <optional>
#include <ostream>

#include "paradox/table.h"
#include "toolkit/table.h"
#include "tools/arguments.h"

namespace diduriza::tool {

struct ReadOptions {
    std::optional<int> code_page;
    bool ignore_index = false;
};

// False, with the reason on err, for a --codepage that names no code page
// the engine knows.
bool ParseReadOptions(const Arguments& arguments, std::ostream& err, ReadOptions* options);

// The options set on a table before it opens, or on an engine open.
void ApplyReadOptions(const ReadOptions& options, TTable* table);
void ApplyReadOptions(const ReadOptions& options, px::OpenOptions* open);

// What the reader should know of how the rows were read, on err: chain order
// without the primary index; text in the default code page of a table that
// names none.
void TellHowRead(const px::TableInfo& info, const ReadOptions& options, std::ostream& err);

}  // namespace diduriza::tool
