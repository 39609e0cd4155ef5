// The TABLE operand of a command: "ALIAS:NAME" (a table of an alias of the
// session) or the path of a .DB file.
#pragma once

#include <ostream>
#include <string>

#include "toolkit/table.h"
#include "tools/arguments.h"

namespace diduriza::tool {

// The one operand a table command takes; false (with a message on err) otherwise.
bool TableOperand(const Arguments& arguments, std::ostream& err, std::string* operand);

// The SOURCE and DEST operands of a command that makes one table from
// another, pointed at; false (with a message on err) unless there are two.
bool SourceAndDestination(const Arguments& arguments, std::ostream& err, TTable* source,
                          TTable* destination);

// Sets the table's DatabaseName and TableName from the operand. A prefix
// before ':' that is no alias raises EDBEngineError unless the whole operand
// names an existing file.
void PointTableAt(const std::string& operand, TTable* table);

}  // namespace diduriza::tool
