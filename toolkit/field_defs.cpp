/*
 * Finds field definitions by checked position or by a linear name search in which the earliest of
 * several equal names wins.
 */
#include "toolkit/field_defs.h"

#include "system/path.h"
#include "toolkit/list_index.h"

const TFieldDef& TFieldDefs::Items(int index) const {
    CheckListIndex(index, Count());
    return defs_[static_cast<size_t>(index)];
}

const TFieldDef* TFieldDefs::Find(const std::string& name) const {
    for (const TFieldDef& def : defs_) {
        // Points into defs_, so it holds only until the next Add or Clear.
        if (diduriza::sys::EqualsIgnoreCase(def.Name(), name)) return &def;
    }
    return nullptr;
}
