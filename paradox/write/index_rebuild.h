// Choosing a secondary index that the engine does not maintain (types 3 and
// 6): such an index falls behind its table with every change, and the
// original engine brings it up to date when a program selects it. Here it is
// rebuilt from the table's records into memory and read from there; its
// files on disk stay as they are, so that a read-only folder or a read-only
// command changes nothing.
#pragma once

#include <cstddef>
#include <string>

#include "paradox/table.h"

namespace diduriza::px {

// The most an index rebuilt in memory may take (its X file); a larger one is
// refused as out of date, as Table::SelectIndex refuses it.
inline constexpr size_t kIndexRebuildLimit = size_t{256} << 20;

// Table::SelectIndex, except that an index RebuildableFromTable says may be
// rebuilt, and which does not load as it stands, is rebuilt from the table's
// records in memory and selected so. Whether it was rebuilt.
bool SelectIndexUpToDate(Table& table, const std::string& name);

}  // namespace diduriza::px
