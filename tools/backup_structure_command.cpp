// backup-structure: DEST becomes an empty table of TABLE's structure (fields,
// key, indexes, the .VAL's validity checks, the password), the backup a
// repair rebuilds a damaged table after. A damaged TABLE still gives its
// structure; none of its rows is read.
#include <filesystem>
#include <string>

#include "paradox/family_name.h"
#include "paradox/table.h"
#include "paradox/write/family_build.h"
#include "paradox/write/table_writer.h"
#include "system/path.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/extension_case.h"
#include "tools/table_argument.h"

namespace diduriza::tool {
namespace {

// The .VAL beside a .DB, whatever the case of its name; "" when there is none.
std::string ValidityFile(const std::string& db_path) {
    const std::filesystem::path db(db_path);
    const std::string base = db.stem().string();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(db.parent_path(), ignored)) {
        const std::filesystem::path& p = entry.path();
        if (sys::EqualsIgnoreCase(p.stem().string(), base) &&
            sys::EqualsIgnoreCase(p.extension().string(), ".val"))
            return p.string();
    }
    return std::string();
}

}  // namespace

int RunBackupStructure(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    TTable source(nullptr), destination(nullptr);
    if (!SourceAndDestination(arguments, err, &source, &destination)) return kExitCannotRun;
    px::OpenOptions options;
    options.passwords = Session.Passwords();
    const std::string path = source.TablePath();
    std::string directory, name;
    sys::SplitPath(destination.TablePath(), &directory, &name);
    CallEngine([&] {
        const std::unique_ptr<px::Table> table = px::Table::OpenStructure(path, options);
        const px::TableDescription description = px::DescribeTable(*table);
        px::FamilyBuild build;
        build.layout = px::LayoutFamily(description, px::TableBaseName(name));
        build.options.replace = true;
        if (const std::string val = ValidityFile(path); !val.empty())
            build.kept_files.push_back(val);
        px::BuildFamily(directory, name, std::move(build), [](px::BulkWriter*) {});
    });
    KeepTypedExtensionCase(arguments.operands[1], destination.TablePath());
    out << "structure\t" << destination.TablePath() << "\n";
    return kExitOk;
}

}  // namespace diduriza::tool
