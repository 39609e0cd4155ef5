// Secondary indexes: found by name beside the table (BASE.Xnn + BASE.Ynn,
// BASE.XGn + BASE.YGn), their definitions read from the X file's header, and
// their files checked against the table when one is chosen.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paradox/chain.h"
#include "paradox/collation/sort_order.h"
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

// The files of a secondary index, checked up to its entries.
struct OpenedSecondaryIndex {
    std::unique_ptr<FamilyFile> x, y;
    Chain x_chain;
    // Entries find their records by primary key and block hint (a maintained
    // index), else by Tup No, Blk Num and Tup Offset.
    bool key_layout = false;
};

// Opens the index's files and checks them against the table (X header
// against the table's fields, the stamp, the entry count, X chain, Y header
// and tree against the X file). False, with the problems in findings, when
// its entries are not to be read.
bool OpenSecondaryFiles(sys::Env* env, const IndexInfo& index, const FamilyFile& db,
                        std::optional<uint8_t> primary_stamp, Findings* findings,
                        uint64_t* entries_checked, OpenedSecondaryIndex* out);

// Where an X entry says its record is: the primary key and block hint (key
// layout), else the block and the record's byte offset in the block's data.
struct XEntryTarget {
    std::string_view primary_key;
    uint32_t block = 0;  // the hint, or Blk Num
    uint32_t offset = 0;
};
XEntryTarget ParseXEntry(const OpenedSecondaryIndex& files, const FileHeader& table, size_t fields,
                         std::string_view entry);

// The first indexed field whose copy in the X entry is not the record's
// value; -1 when every one is.
int DifferingField(const IndexInfo& index, const FileHeader& table, const FileHeader& x,
                   const collation::SortOrder& sort, std::string_view row,
                   std::string_view entry);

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
