// How a table name maps to the names of its files. A table is known by its
// base name: the text before the first '.' of the last path component, so
// "orders", "ORDERS.DB" and "/data/Orders.db" all name the family ORDERS.*.
#pragma once

#include <string>
#include <string_view>

namespace diduriza::px {

// "/data/Orders.db" -> "Orders"
std::string TableBaseName(std::string_view table);
// The part of a file name after its first '.', empty when there is none:
// "ORDERS.DB" -> "DB", "A.B.C" -> "B.C".
std::string FileExtension(std::string_view file_name);
// Whether file_name belongs to the family of base ("BASE.*", case folded).
bool IsFamilyMember(std::string_view file_name, std::string_view base);
// The table's main file: base + ".DB".
std::string MainFileName(std::string_view base);

}  // namespace diduriza::px
