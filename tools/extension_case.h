// The files of a table the tool makes get the case of the extension the user
// typed: "orders.db" gives orders.db, orders.px, orders.xg0 ... where the
// engine names a new family's members in upper case.
#pragma once

#include <string>

namespace diduriza::tool {

// After the table at table_path was made from the operand typed: when
// typed's extension is in lower case, every member of the family is renamed
// to a lower-case extension. Each rename is whole, and the engine finds a
// member whatever its case, so a family cut short between two stays sound.
void KeepTypedExtensionCase(const std::string& typed, const std::string& table_path);

}  // namespace diduriza::tool
