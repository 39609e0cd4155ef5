// A range of one order's keys: the key to start at and the key past which a
// walk stops, written from SQL values in the engine's key bytes and
// compared under the order's own rules (sort order, case, descending
// fields). A range may hold more rows than SQL asked for, never fewer:
// SQLite checks every row it gets against its constraints again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/key_compare.h"
#include "paradox/table.h"
#include "sql/sqlite_api.h"

namespace diduriza::sql {

// Which constraints a field's values allow an order to serve: equality
// needs a value that can be written in the field's bytes exactly as SQL
// compares it; a range also needs the key order to be SQL's order of the
// column's values; so does an ORDER BY.
bool TakesEquality(px::FieldType type);
bool TakesRange(px::FieldType type);
bool OrderIsSqlOrder(px::FieldType type);
// Whether an equality constraint on the field always selects one key value.
bool OneKeyPerValue(px::FieldType type);

// What a constraint value makes of a key field's bound.
struct FieldBound {
    enum class Outcome {
        kBound,     // `bytes` bound the field
        kNoRows,    // no row can satisfy it (out of the field's range, NULL)
        kUnusable,  // it cannot be written in the field's bytes: no bound
    };
    Outcome outcome = Outcome::kUnusable;
    std::string bytes;
};

// The side of the values a bound keeps: values at least (>, >=, and the
// lower side of =) or at most (<, <=, the upper side of =) the bound.
enum class Side { kAtLeast, kAtMost };

class KeyRange {
  public:
    // fields: the order's key fields (0-based table fields) with their
    // descending flags.
    KeyRange(const px::Table& table, std::vector<int> fields, std::vector<bool> descending,
             bool case_insensitive);

    // Sets the range from SQL values: equal values for the first key fields,
    // then an optional lower and upper bound of the next one. False when no
    // row can match. What cannot be written as a bound ends the bounded
    // prefix there (the range gets wider, never narrower).
    bool Set(const std::vector<sqlite3_value*>& equal, sqlite3_value* lower, sqlite3_value* upper);

    // The key to start at (values for the leading key fields; empty: from
    // the first record).
    const std::vector<px::Value>& start() const { return start_values_; }
    // Whether the record (its bytes) lies past the range's end, in the
    // order's direction.
    bool Past(std::string_view record) const;
    // Whether the record lies before the range's start (where a search for
    // the start found no record at or after it and stayed on the last).
    bool BeforeStart(std::string_view record) const;

  private:
    FieldBound Bound(int key_field, sqlite3_value* value, Side side) const;
    px::Value StartValue(int key_field, const std::string& bytes) const;
    // The record's leading key fields (as many as key holds) against key.
    int CompareRecord(std::string_view record, const std::string& key) const;

    const px::Table& table_;
    std::vector<int> fields_;
    std::vector<bool> descending_;
    std::vector<px::FieldDesc> descs_;
    int code_page_ = 0;
    std::optional<px::KeyComparer> compare_;
    std::vector<px::Value> start_values_;
    std::string start_;  // the start key's bytes; empty: from the first record
    std::string stop_;  // the stop key's bytes; empty: no end
    mutable std::string record_key_;
};

}  // namespace diduriza::sql
