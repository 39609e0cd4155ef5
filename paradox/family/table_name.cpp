/*
 * Maps table names to file names by cutting at the first dot.
 */
#include "paradox/family/table_name.h"

#include "system/path.h"

namespace diduriza::px {

std::string TableBaseName(std::string_view table) {
    std::string directory, name;
    sys::SplitPath(table, &directory, &name);
    // Without a dot, find returns npos and substr keeps the whole name.
    return name.substr(0, name.find('.'));
}

std::string FileExtension(std::string_view file_name) {
    const size_t dot = file_name.find('.');
    return dot == std::string_view::npos ? std::string() : std::string(file_name.substr(dot + 1));
}

bool IsFamilyMember(std::string_view file_name, std::string_view base) {
    // The size test keeps the index in range; with base ORDERS, orders.px matches but ORDERS2.DB
    // does not.
    return !base.empty() && file_name.size() > base.size() && file_name[base.size()] == '.' &&
           sys::EqualsIgnoreCase(file_name.substr(0, base.size()), base);
}

std::string MainFileName(std::string_view base) {
    return std::string(base) + ".DB";
}

}  // namespace diduriza::px
