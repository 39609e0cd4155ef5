// The step every whole-table write shares: a new family is written under a
// temporary base name beside the destination, completed and synced, and
// then moved in place of the old family under the family's journal, the .DB
// last, so that the destination is at every moment the old table, no table
// (until the next open settles an install cut short), or the complete new one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "paradox/table.h"
#include "paradox/write/bulk_writer.h"
#include "paradox/write/table_description.h"
#include "paradox/write/table_writer.h"

namespace diduriza::px {

struct FamilyBuild {
    FamilyLayout layout;
    CreateOptions options;
    // fill gives the records in primary-key order (see BulkOptions).
    bool keys_in_order = false;
    // fill should give them in primary-key order: they are placed as they
    // come, and should one come out of order, fill runs again into a writer
    // that sorts (so fill must give the same records each time it runs).
    bool keys_said_in_order = false;
    // Files to put in the new family beside what the writer makes (a .VAL,
    // a form), each under the table's name with its own extension; a
    // .VAL's stamp is set to the new .DB's so that its checks still apply.
    std::vector<std::string> kept_files;
};

// Builds the family, lets fill give its rows, and installs it as
// directory/name. Throws EngineError; the destination is then unchanged.
WriteResult BuildFamily(const std::string& directory, const std::string& name, FamilyBuild build,
                        const std::function<void(BulkWriter*)>& fill);

// The bytes of the current record's blob fields, in field order (empty for a
// blank one), as BulkWriter::AddRecord takes them.
std::vector<std::string> RecordBlobs(const Cursor& cursor, const TableInfo& info);

}  // namespace diduriza::px
