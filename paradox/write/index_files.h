// The files of one secondary index as the writers make them: its X records
// made from the table's records, the X file written from them in key order,
// and its Y tree over it. Shared by the bulk write of a family and the
// rebuild of one index from a table's records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/collation/sort_order.h"
#include "paradox/family/record_sorter.h"
#include "paradox/header.h"
#include "paradox/key_compare.h"
#include "paradox/write/table_description.h"
#include "system/env_fwd.h"

namespace diduriza::px {

// Per key field, whether it sorts descending.
std::vector<bool> IndexDescending(const IndexLayout& index);

// A sorter of the index's X records by its key, within the memory budget
// (runs beyond it spill to directory in env).
std::unique_ptr<RecordSorter> IndexSorter(const IndexLayout& index,
                                          const collation::SortOrder* sort, sys::Env* env,
                                          const std::string& directory, size_t budget,
                                          TempSeal seal);

// The X record of a table record at (block, slot) into *x: the indexed
// fields (an Alpha field of a case-insensitive index folded up to its end),
// then the primary key and the block (key layout) or Tup No, Blk Num and the
// record's offset in its block.
void MakeXRecord(const FileHeader& db, const IndexLayout& index, const collation::SortOrder& sort,
                 std::string_view record, uint16_t block, uint16_t slot, uint32_t tuple,
                 std::string* x);

// Writes the X file at x_path from the records the sorter gives in key
// order, then the Y tree over it at y_path; the headers' counts are filled
// in. A unique index refuses two records of one value (KEYVIOL).
void WriteIndexFiles(sys::Env* env, const std::string& x_path, const std::string& y_path,
                     IndexLayout* index, RecordSorter* sorted, const collation::SortOrder* sort,
                     uint32_t key, uint32_t now);

}  // namespace diduriza::px
