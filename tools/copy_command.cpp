// copy: DEST becomes a copy of SOURCE (structure, rows and indexes), made as
// a batch move in copy mode. Rows the copy refuses (a key taken twice, or a
// value its type cannot hold, in a damaged source) are counted on err and
// make the exit status 1; indexes that could
// not be read from the source (damaged, or a tree without its data file) are
// named and make it 1 too, but do not stop the copy.
#include <string>

#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/extension_case.h"
#include "tools/progress.h"
#include "tools/table_argument.h"

namespace diduriza::tool {

int RunCopy(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    TTable source(nullptr), destination(nullptr);
    if (!SourceAndDestination(arguments, err, &source, &destination)) return kExitCannotRun;
    TBatchMoveResult result;
    {
        Progress progress("copy: rows read");
        destination.SetOnBatchMoveProgress(
            [&](uint64_t done, uint64_t total) { progress.Show(done, total); });
        result = destination.BatchMove(source, batCopy);
    }
    KeepTypedExtensionCase(arguments.operands[1], destination.TablePath());
    out << "copied\t" << result.moved << "\n";
    for (const std::string& index : result.skipped_indexes) {
        err << "diduriza: index " << index << " could not be read and was not copied\n";
    }
    if (result.invalid_rows > 0)
        err << "diduriza: " << result.invalid_rows << " rows refused (invalid values)\n";
    if (result.key_violations > 0)
        err << "diduriza: " << result.key_violations << " rows refused (key violation)\n";
    const bool whole = result.key_violations == 0 && result.invalid_rows == 0 &&
                       result.skipped_indexes.empty();
    return whole ? kExitOk : kExitDamaged;
}

}  // namespace diduriza::tool
