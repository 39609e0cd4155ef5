// Secondary indexes: found by name beside the table (BASE.Xnn + BASE.Ynn,
// BASE.XGn + BASE.YGn), their definitions read from the X file's header, and
// their files checked against the table when one is chosen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "paradox/chain.h"
#include "paradox/family_file.h"
#include "paradox/family_name.h"
#include "paradox/problem.h"
#include "paradox/table.h"
#include "system/env_fwd.h"

namespace diduriza::px {

// Every secondary index whose X file lies beside the table. A definition that
// cannot be read from a damaged header is still listed (named as far as the
// header allows), so that choosing it reports the damage.
std::vector<IndexInfo> FindSecondaryIndexes(sys::Env* env, const TableLocation& at,
                                            const FileHeader& table);

// Opens the index's files, checks them against the table (X header against
// the table's fields, X chain, Y header and tree against the X file) and
// returns the table's records in index order. Problems go to findings; the
// order holds the records that could be placed. With the primary index's
// stamp given, an X file whose copy of it differs is out of date and is not
// read further.
std::vector<RecordAddress> LoadSecondaryOrder(sys::Env* env, const IndexInfo& index,
                                              const FamilyFile& db, const Chain& chain,
                                              std::optional<uint8_t> primary_stamp,
                                              Findings* findings,
                                              uint64_t* entries_checked = nullptr);

}  // namespace diduriza::px
