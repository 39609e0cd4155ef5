// check: the engine's integrity check, one line per problem found.
#include <string>

#include "paradox/integrity.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/table_argument.h"

namespace diduriza::tool {

int RunCheck(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    std::string operand;
    if (!TableOperand(arguments, err, &operand)) return kExitCannotRun;
    TTable table(nullptr);
    PointTableAt(operand, &table);
    px::OpenOptions options;
    options.passwords = Session.Passwords();
    const std::string path = table.TablePath();
    const px::IntegrityReport report =
        CallEngine([&] { return px::CheckIntegrity(path, options); });
    for (const px::Problem& problem : report.problems) out << problem.ToString() << "\n";
    return report.ok() ? kExitOk : kExitDamaged;
}

}  // namespace diduriza::tool
