/*
 * Tests a header's key count, then its fields in stored order, and returns a text for the first
 * misfit, so later ones go unreported.
 */
#include "paradox/table_rules.h"

#include <algorithm>

#include "paradox/format/db_format.h"
#include "system/path.h"

namespace diduriza::px {

std::string TableHeaderProblem(const FileHeader& h) {
    if (h.key_fields > db_format::kMaxKeyFields)
        return "a key of " + std::to_string(h.key_fields) + " fields (at most " +
               std::to_string(db_format::kMaxKeyFields) + ")";
    // The shorter list bounds the loop, so neither is indexed past its end.
    const size_t n = std::min(h.fields.size(), h.field_names.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string& name = h.field_names[i];
        if (name.empty() || name.size() > kMaxFieldNameLength) {
            return "field name \"" + name + "\" must have 1 to " +
                   std::to_string(kMaxFieldNameLength) + " characters";
        }
        // Only earlier names are compared, so a field never meets itself and the later twin is
        // reported.
        for (size_t j = 0; j < i; ++j) {
            if (sys::EqualsIgnoreCase(h.field_names[j], name))
                return "field name " + name + " twice";
        }
        // The key is the leading fields: with key_fields 2, i = 0 and 1 are tested.
        if (i < h.key_fields && IsBlobType(h.fields[i].type))
            return "blob field " + name + " cannot be a key field";
    }
    return {};
}

}  // namespace diduriza::px
