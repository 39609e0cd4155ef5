// Byte keys for the orders the indexes keep (KeyComparer's): a key per record
// whose unsigned byte order is the order of the records' key fields, so that
// a sort under a dictionary sort order makes each Alpha key once instead of
// at every comparison.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "paradox/collation/sort_order.h"
#include "paradox/header.h"
#include "paradox/family/record_sorter.h"

namespace diduriza::px {

// Whether keys are worth making: some Alpha field under a dictionary order.
bool OrderKeysPay(const std::vector<FieldDesc>& fields, const collation::SortOrder* order);

// The key of the leading fields of a record (their offsets from 0, in
// order): Alpha fields by the sort order's key, other fields by their
// bytes; each field escaped and terminated so that keys concatenate, a
// descending field inverted. With a prefix (> 0): only the key's first
// `prefix` bytes (all of it where it is shorter).
RecordKeyWriter OrderKeyMaker(std::vector<FieldDesc> fields, std::vector<bool> descending,
                             const collation::SortOrder* order, bool case_insensitive,
                             size_t prefix = 0);

// The bytes of a key a sorter of Alpha keys keeps, the records' order
// deciding beyond them.
inline constexpr size_t kOrderKeyPrefix = 8;

// A sorter of records by their leading key fields under the sort order, through
// byte keys where comparing is costly.
std::unique_ptr<RecordSorter> MakeKeySorter(sys::Env* env, const std::string& directory,
                                            size_t record_size, std::vector<FieldDesc> fields,
                                            std::vector<bool> descending,
                                            const collation::SortOrder* sort, bool case_insensitive,
                                            size_t budget, TempSeal seal);

}  // namespace diduriza::px
