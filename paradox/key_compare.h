// Order of keys as the indexes keep them: numbers, dates and times by their
// encoded bytes, Alpha under the table's sort order, descending fields reversed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "paradox/collation/sort_order.h"
#include "paradox/header.h"

namespace diduriza::px {

class KeyComparer {
  public:
    // fields: the key fields in order (their offsets are recomputed from 0).
    KeyComparer(std::vector<FieldDesc> fields, std::vector<bool> descending,
                const collation::SortOrder* order, bool case_insensitive);

    int Compare(std::string_view a, std::string_view b) const;
    // Bytes whose unsigned order is the order Compare gives, so that a key
    // compared many times (a search) is turned into its sort key once.
    std::string SortKey(std::string_view key) const;
    // Whether an Alpha field needs its collation's sort key to compare.
    bool collated() const { return collated_; }
    int key_bytes() const { return key_bytes_; }
    // False when an Alpha field is compared under a stand-in order, so that
    // an order found wrong proves nothing.
    bool exact() const { return exact_; }

  private:
    // Two values of an Alpha field whose bytes first differ at i.
    int CompareAlpha(std::string_view x, std::string_view y, size_t i) const;

    std::vector<FieldDesc> fields_;
    std::vector<bool> descending_;
    const collation::SortOrder* order_;
    bool case_insensitive_;
    int key_bytes_ = 0;
    bool exact_ = true;
    bool collated_ = false;
};

// The sort order a table's header names.
const collation::SortOrder& SortOrderOf(const FileHeader& table);

}  // namespace diduriza::px
