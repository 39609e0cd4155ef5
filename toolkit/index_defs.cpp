/*
 * Translates the engine's index descriptions into the toolkit's definitions. Update replaces the
 * whole list, and Items and Find then answer from that copy without asking the engine.
 */
#include "toolkit/index_defs.h"

#include "system/path.h"
#include "toolkit/list_index.h"
#include "toolkit/table.h"

namespace {

std::string JoinFieldNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += ';';
        joined += name;
    }
    return joined;
}

// A primary index counts as unique whatever its unique flag says, and is not marked
// ixNonMaintained even if the engine reports it as not maintained.
TIndexOptions OptionsOf(const diduriza::px::IndexInfo& index) {
    TIndexOptions options;
    if (index.primary) {
        options.Include(ixPrimary);
        options.Include(ixUnique);
    }
    if (index.unique) options.Include(ixUnique);
    if (index.descending) options.Include(ixDescending);
    if (index.case_insensitive) options.Include(ixCaseInsensitive);
    if (!index.primary && !index.maintained) options.Include(ixNonMaintained);
    return options;
}

}  // namespace

void TIndexDefs::Update() {
    const std::vector<diduriza::px::IndexInfo> indexes = table_->EngineIndexes();
    // Built aside and moved in last, so an exception on the way leaves the old definitions in
    // place. References and pointers from Items and Find do not survive a successful Update.
    std::vector<TIndexDef> defs;
    defs.reserve(indexes.size());
    for (const diduriza::px::IndexInfo& index : indexes) {
        defs.emplace_back(index.primary ? std::string() : index.name,
                          JoinFieldNames(index.field_names), OptionsOf(index));
    }
    defs_ = std::move(defs);
}

const TIndexDef& TIndexDefs::Items(int index) const {
    CheckListIndex(index, Count());
    return defs_[static_cast<size_t>(index)];
}

const TIndexDef* TIndexDefs::Find(const std::string& name) const {
    for (const TIndexDef& def : defs_) {
        if (diduriza::sys::EqualsIgnoreCase(def.Name(), name)) return &def;
    }
    return nullptr;
}
