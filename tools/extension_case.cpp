/*
 * Renames the files of a newly made table so that their extensions are in lower case when the user
 * typed a lower-case one.
 */
#include "tools/extension_case.h"

#include <algorithm>
#include <cctype>

#include "paradox/family/family_files.h"
#include "paradox/family_name.h"
#include "system/env.h"
#include "system/path.h"

namespace diduriza::tool {

void KeepTypedExtensionCase(const std::string& typed, const std::string& table_path) {
    const std::string extension = px::FileExtension(typed);
    const auto is_upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
    const auto is_lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
    // Only an extension with a lower-case letter and no upper-case one goes on: "db" does, while
    // "DB", "Db" and an empty one return here.
    if (extension.empty() || std::any_of(extension.begin(), extension.end(), is_upper) ||
        std::none_of(extension.begin(), extension.end(), is_lower))
        return;
    sys::Env* env = sys::InstalledEnv();
    const px::TableLocation table = px::TableLocation::FromPath(table_path);
    for (const px::FamilyMember& member : px::ListFamilyFiles(env, table.Directory(), table.base)) {
        const std::string lower = sys::ToLowerAscii(member.extension);
        if (lower == member.extension) continue;
        // Only the extension changes; the base name keeps the case it has in the table's path.
        const std::string to = table.File(px::MemberFileName(table.base, lower));
        // A name that cannot be changed keeps the engine's: the table is whole either way.
        (void)env->Rename(table.File(member.name), to);
    }
}

}  // namespace diduriza::tool
