// How a query reaches a table: the orders the table can be walked in (its
// primary key, each secondary index) and the one xBestIndex chooses for a
// set of constraints and an ORDER BY.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paradox/table.h"
#include "sql/sqlite_api.h"

namespace diduriza::sql {

// One order a cursor can walk.
struct Order {
    std::string index;  // "" = the primary key (or block order of an unkeyed table)
    std::string label;  // what EXPLAIN QUERY PLAN shows
    std::vector<int> fields;
    std::vector<bool> descending;
    bool case_insensitive = false;
    bool unique = false;
    bool secondary = false;
};

// The table's orders: first the primary key (block order when it has none),
// then each secondary index.
std::vector<Order> OrdersOf(const px::Table& table);

// What the chosen plan hands xFilter, packed into idxNum.
struct Plan {
    int order = 0;
    int equal = 0;  // leading key fields bound by equality
    bool lower = false;
    bool upper = false;

    int Pack() const;
    static Plan Unpack(int idx_num);
};

// Chooses the order and the constraints it serves for a query: fills the
// index info's argvIndex, idxNum, idxStr, orderByConsumed, estimated cost
// and rows. usable[o]: whether order o may be read (a secondary index the
// engine refuses is never chosen). Every constraint is checked by SQLite
// again (omit stays 0): the range read is never narrower than asked.
void ChoosePlan(const px::Table& table, const std::vector<Order>& orders,
                const std::vector<bool>& usable, sqlite3_index_info* info);

}  // namespace diduriza::sql
