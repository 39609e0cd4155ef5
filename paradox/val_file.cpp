#include "paradox/val_file.h"

#include "paradox/bytes.h"
#include "paradox/format/db_format.h"
#include "paradox/format/val_format.h"

namespace diduriza::px {
namespace vf = val_format;

std::string ValStructureProblem(std::string_view b) {
    const uint64_t size = b.size();
    if (size < vf::kMinSize) return "too short for a validity file";
    const uint8_t version = GetU8(b, vf::kVersion);
    if (version < vf::kFirstStampedVersion) return {};
    const uint64_t footer = GetU32LE(b, vf::kFooterOffset);
    const uint64_t integrity = GetU32LE(b, vf::kIntegrityOffset);
    // Both offsets are 32-bit values held in 64 bits, so the sum cannot wrap round and pass.
    if (footer < vf::kMinSize || footer + vf::kFooterFieldsAt > size) {
        return "footer offset " + std::to_string(footer) + " lies outside the " +
               std::to_string(size) + " bytes of the file";
    }
    // Zero skips this test.
    if (integrity != 0 && (integrity < vf::kMinSize || integrity >= footer)) {
        return "referential-integrity offset " + std::to_string(integrity) +
               " does not lie before the footer at " + std::to_string(footer);
    }
    // The footer's layout is known for the versions tables have.
    const db_format::LevelLayout* level = db_format::FindLevel(version);
    if (level == nullptr) return {};
    const uint64_t path_length = static_cast<uint64_t>(level->table_name_length);
    const uint64_t n = GetU16LE(b, footer);
    // Steps over four bytes per field and the fixed-length name to the first of n zero-terminated
    // strings.
    size_t pos = static_cast<size_t>(footer + vf::kFooterFieldsAt + 4 * n + path_length);
    for (uint64_t i = 0; i < n; ++i) {
        // A large n can put pos past the end already. With size 110, pos 100 and zeros at 104 and
        // 109, two strings pass; a third would start at 110 and fail.
        const size_t nul = pos < size ? b.find('\0', pos) : std::string_view::npos;
        if (nul == std::string_view::npos) {
            return "the footer's " + std::to_string(n) + " fields run past the end of the " +
                   std::to_string(size) + "-byte file";
        }
        pos = nul + 1;
    }
    return {};
}

std::string ValFieldsProblem(std::string_view b, const FileHeader& table) {
    const uint8_t version = GetU8(b, vf::kVersion);
    if (version < vf::kFirstStampedVersion || db_format::FindLevel(version) == nullptr) return {};
    const size_t footer = GetU32LE(b, vf::kFooterOffset);
    const size_t n = GetU16LE(b, footer);
    if (n != table.fields.size()) {
        return "records " + std::to_string(n) + " fields, the table's header " +
               std::to_string(table.fields.size());
    }
    const size_t pairs = footer + vf::kFooterFieldsAt + 2 * n;
    for (size_t i = 0; i < n; ++i) {
        const FieldDesc& f = table.fields[i];
        if (FieldTypeFromCode(GetU8(b, pairs + 2 * i)) != f.type ||
            GetU8(b, pairs + 2 * i + 1) != f.size) {
            return "field " + std::to_string(i + 1) +
                   " differs in type or size from the table header's";
        }
    }
    return {};
}

}  // namespace diduriza::px
