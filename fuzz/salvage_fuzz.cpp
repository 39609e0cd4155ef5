// The salvage and rebuild of a damaged table: the structure comes from the
// first file (as a rebuild takes it from a sound copy's header) or, when
// that part is empty, from the damaged table itself; the damaged .DB and
// its .MB are then salvaged block by block into a new table.
#include "fuzz/fuzz_family.h"
#include "paradox/salvage/rebuild.h"
#include "paradox/write/table_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace diduriza;
    const std::string structure =
        fuzz::WriteFamily(data, size, {"S.DB", "T.DB", "T.MB"});
    const std::string folder = fuzz::Folder();
    const bool has_structure = size > 2 && (data[0] | data[1]) != 0;
    px::OpenOptions options;
    options.passwords = {"123"};
    px::TableDescription description;
    try {
        const auto table =
            px::Table::OpenStructure(has_structure ? structure : folder + "/T.DB", options);
        description = px::DescribeTable(*table);
    } catch (const px::EngineError&) {
        return 0;
    }
    if (description.password_checksum != 0) description.password = "123";
    const px::RebuildPaths paths{folder + "/T.DB", folder + "/BAK.DB", folder + "/KEYVIOL.DB",
                                 folder + "/PROBLEM.DB"};
    px::RebuildReport report;
    try {
        report = px::RebuildTable(paths, description);
    } catch (const px::EngineError&) {
        return 0;
    }
    // What the rebuild writes is written whole from kept rows: it must check clean.
    if (!report.check.ok()) std::abort();
    return 0;
}
