/*
 * Turns command operands into tables that are ready to open. TableOperand and SourceAndDestination
 * check the number of operands and report a wrong one on err with false. PointTableAt decides
 * whether an operand is an alias form or a path and sets the two names; it raises EDBEngineError
 * for an unknown alias or a folder, so callers meet both kinds of failure.
 */
#include "tools/table_argument.h"

#include "paradox/errors.h"
#include "system/env.h"
#include "system/path.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"

namespace diduriza::tool {

bool TableOperand(const Arguments& arguments, std::ostream& err, std::string* operand) {
    if (arguments.operands.size() != 1) {
        err << "diduriza: " << arguments.command << " takes one TABLE (a .DB path or ALIAS:NAME)\n";
        return false;
    }
    *operand = arguments.operands.front();
    return true;
}

bool SourceAndDestination(const Arguments& arguments, std::ostream& err, TTable* source,
                          TTable* destination) {
    if (arguments.operands.size() != 2) {
        err << "diduriza: " << arguments.command
            << " takes SOURCE and DEST (each a .DB path or ALIAS:NAME)\n";
        return false;
    }
    PointTableAt(arguments.operands[0], source);
    // The source is only read: its folder stays as it was.
    source->SetReadOnly(true);
    PointTableAt(arguments.operands[1], destination);
    return true;
}

void PointTableAt(const std::string& operand, TTable* table) {
    const size_t colon = operand.find(':');
    // The colon must not come first, and no separator may stand before it: DATA:orders qualifies,
    // dir/a:b does not. With no separator at all, find gives npos, which is greater than any
    // position.
    const bool alias_form =
        colon != std::string::npos && colon > 0 && operand.find(sys::kPathSeparator) > colon;
    if (alias_form && !sys::InstalledEnv()->Exists(operand)) {
        const std::string alias = operand.substr(0, colon);
        if (!Session.IsAlias(alias))
            throw EDBEngineError(px::DBIERR_OBJNOTFOUND,
                                 {"Alias: " + alias, "aliases from " + Session.ConfigFile()});
        table->SetDatabaseName(alias);
        table->SetTableName(operand.substr(colon + 1));
        return;
    }
    // A folder is no table, whatever a table of its name would be called.
    sys::DirEntry entry;
    // A failed Stat is no error here: a destination need not exist yet.
    if (sys::InstalledEnv()->Stat(operand, &entry).ok() && entry.is_directory)
        throw EDBEngineError(px::DBIERR_NOSUCHTABLE,
                             {"File: " + operand, operand + " is a folder, not a table file"});
    std::string directory, name;
    sys::SplitPath(operand, &directory, &name);
    // A folder written without a separator could be taken for an alias of that name.
    if (!directory.empty() && directory.find(sys::kPathSeparator) == std::string::npos) {
        // With a slash as separator, "data" becomes "./data". An empty directory is left empty.
        directory = std::string(".") + sys::kPathSeparator + directory;
    }
    table->SetDatabaseName(directory);
    table->SetTableName(name);
}

}  // namespace diduriza::tool
