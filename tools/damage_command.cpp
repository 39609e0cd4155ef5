// damage: the demonstration's damage to one file of a table, so that a
// repair has something to do. The data file is damaged only after a Yes
// (--yes, or an answer on the terminal): without a structure backup a
// damaged data file may not be repairable.
#include <string>

#include "damage/damage.h"
#include "system/path.h"
#include "toolkit/dialogs.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/table_argument.h"

namespace diduriza::tool {
namespace {

std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(' ');
    const size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

}  // namespace

int RunDamage(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    std::string operand;
    if (!TableOperand(arguments, err, &operand)) return kExitCannotRun;
    const damage::Kind* kind = nullptr;
    int chosen = 0;
    for (const auto& [flag, each] :
         {std::pair{"--data", &damage::kDataFile}, std::pair{"--primary", &damage::kPrimaryIndex},
          std::pair{"--secondary", &damage::kSecondaryIndex}}) {
        if (!arguments.Flag(flag)) continue;
        kind = each;
        ++chosen;
    }
    if (chosen != 1) {
        err << "diduriza: damage takes one of --data, --primary, --secondary\n";
        return kExitCannotRun;
    }
    TTable table(nullptr);
    PointTableAt(operand, &table);
    std::string directory, name;
    sys::SplitPath(table.TablePath(), &directory, &name);
    const std::string base = name.substr(0, name.find('.'));
    if (kind == &damage::kDataFile && !arguments.Flag("--yes") &&
        MessageDlg(damage::kDataFileWarning, mtWarning, {mbYes, mbCancel}) != mrYes) {
        err << "diduriza: the data file was left as it was\n";
        return kExitDamaged;
    }
    std::string path, why;
    switch (damage::Apply(*kind, directory, base, &path, &why)) {
        case damage::Outcome::kDone:
            out << path << ": " << Trimmed(kind->message) << "\n";
            return kExitOk;
        case damage::Outcome::kNoFile:
            err << "diduriza: " << sys::JoinPath(directory, base + kind->extension)
                << " does not exist\n";
            return kExitCannotRun;
        case damage::Outcome::kFailed:
            break;
    }
    err << "diduriza: " << path << " could not be changed: " << why << "\n";
    return kExitCannotRun;
}

}  // namespace diduriza::tool
