/*
 * Turns a query's constraints and ORDER BY into one walk of a Paradox table: which order to
 * follow, how many leading key fields are bound, and whether the next one has bounds. OrdersOf
 * lists the walks; ChoosePlan has Consider price each usable one and keeps the cheapest. The
 * choice leaves in idxNum through Plan::Pack, and Plan::Unpack reads it back. Plan::order is a
 * position in the OrdersOf vector, so whoever unpacks it must number the orders the same way.
 */
#include "sql/index_plan.h"

#include <cmath>

#include "sql/declared_schema.h"
#include "sql/key_range.h"

namespace diduriza::sql {
namespace {

bool IsLower(unsigned char op) {
    return op == SQLITE_INDEX_CONSTRAINT_GT || op == SQLITE_INDEX_CONSTRAINT_GE;
}
bool IsUpper(unsigned char op) {
    return op == SQLITE_INDEX_CONSTRAINT_LT || op == SQLITE_INDEX_CONSTRAINT_LE;
}

// A candidate: the order, the constraints it takes (indexes into aConstraint)
// and what it costs.
struct Candidate {
    Plan plan;
    std::vector<int> equal;
    int lower = -1, upper = -1;
    bool ordered = false;
    double cost = 0;
    double rows = 0;
    // Set only when equality binds every key field of a unique order, not merely because the index
    // is unique.
    bool unique = false;
};

int FindConstraint(const sqlite3_index_info* info, int column, bool (*op_fits)(unsigned char)) {
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        // SQLite marks a constraint unusable when its right side is not available at this point of
        // a join. The first match wins; a second one on the same column is left for SQLite to
        // test.
        if (c.usable && c.iColumn == column && op_fits(c.op)) return i;
    }
    return -1;
}

bool IsEqual(unsigned char op) {
    return op == SQLITE_INDEX_CONSTRAINT_EQ;
}

// Whether the query's ORDER BY is the order's own from key field `from`
// on (the fields before it bound to one value each).
bool Consumes(const px::Table& table, const Order& order, const sqlite3_index_info* info, int from) {
    if (info->nOrderBy == 0) return true;
    const auto& fields = table.Info().fields;
    // Past the fields bound by equality only where each value has one key
    // (an Alpha or a number bound by = may span several: 'a' and 'A' in a
    // case-insensitive index, -0 and +0).
    for (int k = 0; k < from; ++k) {
        const px::FieldType type = fields[static_cast<size_t>(order.fields[static_cast<size_t>(k)])].type;
        if (!OneKeyPerValue(type)) from = 0;
    }
    // Two alignments are tried, from the first key field and from just past the bound ones. With
    // key (A, B) and A=5, ORDER BY A, B fits at 0 and ORDER BY B fits at 1.
    for (int start : {0, from}) {
        bool fits = info->nOrderBy <= static_cast<int>(order.fields.size()) - start;
        for (int t = 0; fits && t < info->nOrderBy; ++t) {
            const auto& term = info->aOrderBy[t];
            const size_t k = static_cast<size_t>(start + t);
            fits = term.iColumn == order.fields[k] &&
                   static_cast<bool>(term.desc) == static_cast<bool>(order.descending[k]) &&
                   OrderIsSqlOrder(fields[static_cast<size_t>(order.fields[k])].type);
        }
        if (fits) return true;
    }
    return false;
}

Candidate Consider(const px::Table& table, const Order& order, int number,
                   const sqlite3_index_info* info) {
    const auto& fields = table.Info().fields;
    const double n = std::max<double>(table.Info().record_count, 1);
    Candidate c;
    c.plan.order = number;
    size_t k = 0;
    // Only an unbroken run of leading fields can narrow a key search. With key (A, B, C) and
    // equality on A and C, the loop stops at B with k = 1, and C does not take part.
    for (; k < order.fields.size(); ++k) {
        if (!TakesEquality(fields[static_cast<size_t>(order.fields[k])].type)) break;
        const int i = FindConstraint(info, order.fields[k], IsEqual);
        if (i < 0) break;
        c.equal.push_back(i);
    }
    c.plan.equal = static_cast<int>(k);
    // Bounds help only on the field right after the equal ones, where the matching keys still lie
    // together.
    if (k < order.fields.size() && TakesRange(fields[static_cast<size_t>(order.fields[k])].type)) {
        c.lower = FindConstraint(info, order.fields[k], IsLower);
        c.upper = FindConstraint(info, order.fields[k], IsUpper);
    }
    c.plan.lower = c.lower >= 0;
    c.plan.upper = c.upper >= 0;
    // An unkeyed table's block order is marked unique but has no fields; k > 0 keeps it from
    // claiming a single row.
    c.unique = order.unique && k == order.fields.size() && k > 0;
    double rows = n;
    if (c.unique) {
        rows = 1;
    } else {
        // A rough guess: each equality keeps a tenth of the rows and each bound a quarter. Of
        // 10000 rows, one equality and one lower bound leave 250.
        rows = n / std::pow(10.0, static_cast<double>(k));
        if (c.plan.lower) rows /= 4;
        if (c.plan.upper) rows /= 4;
        rows = std::max(rows, 1.0);
    }
    c.rows = rows;
    const bool searched = k > 0 || c.plan.lower || c.plan.upper;
    // A search reads a few blocks; each row of a secondary index is a
    // block read of its own where the primary walk reads the blocks in turn.
    const double per_row = order.secondary ? 3.0 : 1.0;
    // For 10000 rows, a secondary index with one equality costs about 14 + 1000 * 3 = 3014,
    // against 10000 for a full primary walk. Without any constraint the same index costs 30000.
    c.cost = (searched ? std::log2(n) + 1 : 0) + rows * per_row;
    c.ordered = Consumes(table, order, info, static_cast<int>(k));
    return c;
}

}  // namespace

int Plan::Pack() const {
    // Bit 0 is the lower bound, bit 1 the upper, bits 2 to 15 the equality count, and the order
    // sits above them. Order 2 with one equality and a lower bound packs to 131072 + 4 + 1 =
    // 131077.
    return (order << 16) | (equal << 2) | (lower ? 1 : 0) | (upper ? 2 : 0);
}

Plan Plan::Unpack(int idx_num) {
    Plan p;
    p.order = idx_num >> 16;
    p.equal = (idx_num >> 2) & 0x3FFF;
    p.lower = (idx_num & 1) != 0;
    p.upper = (idx_num & 2) != 0;
    return p;
}

std::vector<Order> OrdersOf(const px::Table& table) {
    std::vector<Order> orders;
    const px::TableInfo& info = table.Info();
    Order primary;
    // The primary key is the table's leading fields, so its field numbers are simply 0, 1, 2 and
    // so on; an unkeyed table gets none.
    for (int i = 0; i < info.key_field_count; ++i) primary.fields.push_back(i);
    primary.descending.assign(primary.fields.size(), false);
    primary.unique = true;
    primary.label = primary.fields.empty() ? "block order" : "primary key";
    orders.push_back(primary);
    for (const px::IndexInfo& index : table.Indexes()) {
        if (index.primary) continue;
        Order o;
        o.index = index.name;
        o.label = "index " + index.name;
        o.fields = index.fields;
        o.descending = index.descending_fields;
        // Fields without a direction of their own take the index's overall one; directions already
        // given are kept.
        o.descending.resize(o.fields.size(), index.descending);
        o.case_insensitive = index.case_insensitive;
        o.unique = index.unique;
        o.secondary = true;
        orders.push_back(o);
    }
    return orders;
}

void ChoosePlan(const px::Table& table, const std::vector<Order>& orders,
                const std::vector<bool>& usable, sqlite3_index_info* info) {
    Candidate best;
    bool have = false;
    for (size_t o = 0; o < orders.size(); ++o) {
        if (!usable[o]) continue;
        Candidate c = Consider(table, orders[o], static_cast<int>(o), info);
        // An order that gives the ORDER BY saves SQLite a sort of its rows.
        const double sort = c.ordered || info->nOrderBy == 0 ? 0 : c.rows * std::log2(c.rows + 1);
        // The strict comparison lets the earlier order win a tie, and the primary order comes
        // first.
        if (!have || c.cost + sort < best.cost + (best.ordered || info->nOrderBy == 0
                                                      ? 0
                                                      : best.rows * std::log2(best.rows + 1))) {
            best = std::move(c);
            have = true;
        }
    }
    int argument = 0;
    // These numbers set the order in which SQLite passes the values to the scan: equalities in key
    // order, then lower, then upper. Two equalities and an upper bound get 1, 2 and 3. Since omit
    // stays unset, SQLite still tests each row itself.
    for (const int i : best.equal) info->aConstraintUsage[i].argvIndex = ++argument;
    if (best.lower >= 0) info->aConstraintUsage[best.lower].argvIndex = ++argument;
    if (best.upper >= 0) info->aConstraintUsage[best.upper].argvIndex = ++argument;
    info->idxNum = best.plan.Pack();
    const Order& order = orders[static_cast<size_t>(best.plan.order)];
    const std::vector<std::string> names = ColumnNames(table.Info());
    std::string text = order.label;
    std::string bounds;
    for (int k = 0; k < best.plan.equal; ++k)
        bounds += (bounds.empty() ? "" : " AND ") +
                  names[static_cast<size_t>(order.fields[static_cast<size_t>(k)])] + "=?";
    if (best.plan.lower || best.plan.upper) {
        const std::string& name =
            names[static_cast<size_t>(order.fields[static_cast<size_t>(best.plan.equal)])];
        if (best.plan.lower) bounds += (bounds.empty() ? "" : " AND ") + name + ">?";
        if (best.plan.upper) bounds += (bounds.empty() ? "" : " AND ") + name + "<?";
    }
    text += bounds.empty() ? " (scan)" : " (" + bounds + ")";
    if (best.ordered && info->nOrderBy > 0) text += " ordered";
    // The text must come from SQLite's allocator, because needToFreeIdxStr makes SQLite release
    // it. It only describes the plan, so >= and <= also show as > and <.
    info->idxStr = sqlite3_mprintf("%s", text.c_str());
    info->needToFreeIdxStr = 1;
    // Setting this makes SQLite skip its own sort, so a wrong 1 would return rows out of order.
    info->orderByConsumed = best.ordered && info->nOrderBy > 0 ? 1 : 0;
    // The sort is left out of this figure, though it counted in the choice above.
    info->estimatedCost = best.cost;
    info->estimatedRows = static_cast<sqlite3_int64>(best.rows);
    if (best.unique) info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
}

}  // namespace diduriza::sql
