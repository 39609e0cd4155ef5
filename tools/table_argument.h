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

// Sets the table's DatabaseName and TableName from the operand. A prefix
// before ':' that is no alias raises EDBEngineError unless the whole operand
// names an existing file.
void PointTableAt(const std::string& operand, TTable* table);

}  // namespace diduriza::tool
