/*
 * Connects SQLite's virtual-table callbacks to the Paradox engine for reading. Open builds a
 * ParadoxTable with the orders it can be walked in; BestIndex offers the readable ones to
 * ChoosePlan, and Filter unpacks the chosen plan, positions an engine cursor and sets its
 * KeyRange. Next moves on until the range or the table ends, while Column and Rowid read the
 * current record. Engine cursors are pooled per order in the table, so SQLite cursors opened and
 * closed in turn can share them.
 */
#include "sql/paradox_module.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "paradox/errors.h"
#include "paradox/table.h"
#include "paradox/table_impl.h"
#include "sql/column_value.h"
#include "sql/declared_schema.h"
#include "sql/engine_message.h"
#include "sql/index_plan.h"
#include "sql/key_range.h"
#include "sql/table_arguments.h"

namespace diduriza::sql {
namespace {

constexpr const char* kReadOnly =
    "paradox: this table is read-only through SQL for now; change it with the tool or an "
    "application";

// An order's state: not yet tried, readable, or refused by the engine.
enum class OrderState { kUntried, kReadable, kRefused };

// The vectors orders, states, loaded and idle are parallel: the same index means the same order,
// and 0 is the primary key. idle is declared after table and so is destroyed before it, which ends
// the pooled cursors while the engine table they were made from still exists.
struct ParadoxTable {
    sqlite3_vtab base{};  // first: SQLite knows the table by it
    std::unique_ptr<px::Table> table;
    int code_page = 0;
    std::vector<Order> orders;
    std::vector<OrderState> states;
    // The secondary orders read once, shared by every cursor over them.
    std::vector<std::shared_ptr<const px::SecondaryOrder>> loaded;
    // Cursors of each order no SQLite cursor uses at present.
    std::vector<std::vector<std::unique_ptr<px::Cursor>>> idle;

    // Whether order o can be read: a secondary index is checked by the engine
    // the first time a plan would use it, and one it refuses is never used
    // (the rows are then read through the primary key, as sound).
    bool Readable(size_t o) {
        if (states[o] == OrderState::kUntried) {
            // Set before the attempt, so the primary key needs no further check and the catch
            // below only has to mark a refusal. The answer is kept for the life of the
            // ParadoxTable, and a refused index is not tried again.
            states[o] = OrderState::kReadable;
            if (orders[o].secondary) {
                try {
                    table->SelectIndex(orders[o].index);
                    // Takes a share of the loaded order while the index is still selected; the
                    // next call puts the selection back to the primary key.
                    loaded[o] = px::ImplOf(*table)->order;
                    table->SelectIndex("");
                } catch (const px::EngineError&) {
                    states[o] = OrderState::kRefused;
                }
            }
        }
        return states[o] == OrderState::kReadable;
    }

    // The caller owns the result until GiveBack returns it to idle. For a secondary order Readable
    // must have succeeded first, because that is what fills loaded[o]; for the primary key both
    // the order and the index passed on are null.
    std::unique_ptr<px::Cursor> TakeCursor(size_t o) {
        if (!idle[o].empty()) {
            std::unique_ptr<px::Cursor> cursor = std::move(idle[o].back());
            idle[o].pop_back();
            return cursor;
        }
        const px::Table::Impl* impl = px::ImplOf(*table);
        return px::NewTableCursor(impl, loaded[o],
                                  orders[o].secondary ? impl->FindIndex(orders[o].index) : nullptr);
    }
};

// order, cursor and range belong together: Filter sets them for one order and GiveBack clears
// them. An order of -1 means that none is held, as before the first Filter.
struct ParadoxCursor {
    sqlite3_vtab_cursor base{};  // first
    ParadoxTable* table = nullptr;
    int order = -1;
    std::unique_ptr<px::Cursor> cursor;
    std::optional<KeyRange> range;
    bool eof = true;

    void GiveBack() {
        // Must come before order is reset, since order picks the pool the cursor goes back to.
        if (cursor) table->idle[static_cast<size_t>(order)].push_back(std::move(cursor));
        order = -1;
        range.reset();
    }
};

ParadoxTable* TableOf(sqlite3_vtab* vtab) {
    return reinterpret_cast<ParadoxTable*>(vtab);
}
ParadoxCursor* CursorOf(sqlite3_vtab_cursor* cursor) {
    return reinterpret_cast<ParadoxCursor*>(cursor);
}

int Open(sqlite3* db, int argc, const char* const* argv, sqlite3_vtab** out, char** error,
         bool create) {
    try {
        // The first three arguments are the module, database and table names; the ones written in
        // USING paradox(...) start at the fourth.
        std::vector<std::string> arguments(argv + 3, argv + argc);
        const TableArguments parsed = ParseTableArguments(arguments);
        const std::string schema = argv[1];
        // Checked only on creation, when the statement's text is about to be stored; Connect reads
        // a schema that already holds it. A database without a file, such as one in memory, has a
        // null or empty file name and is let through.
        if (create && parsed.inline_password && schema != "temp") {
            const char* file = sqlite3_db_filename(db, schema.c_str());
            if (file != nullptr && *file != '\0')
                throw std::invalid_argument(
                    "paradox: password= would be kept in the clear in this database file's "
                    "schema; give password_env=NAME (an environment variable that holds it), or "
                    "create the table in the temp schema");
        }
        px::OpenOptions options;
        options.passwords = parsed.passwords;
        options.code_page = parsed.code_page;
        // Held by the unique_ptr until the columns are declared, so any throw before that frees
        // it. After the release SQLite holds the table, and Disconnect deletes it.
        auto table = std::make_unique<ParadoxTable>();
        table->table = px::Table::Open(parsed.path, options);
        table->code_page = table->table->Info().effective_code_page;
        table->orders = OrdersOf(*table->table);
        table->states.assign(table->orders.size(), OrderState::kUntried);
        table->loaded.resize(table->orders.size());
        table->idle.resize(table->orders.size());
        const px::IndexInfo* primary = nullptr;
        for (const px::IndexInfo& index : table->table->Indexes())
            if (index.primary) primary = &index;
        const std::string declared = DeclaredSchema(table->table->Info(), primary);
        if (const int rc = sqlite3_declare_vtab(db, declared.c_str()); rc != SQLITE_OK)
            throw std::runtime_error("paradox: the table's columns cannot be declared: " +
                                     std::string(sqlite3_errmsg(db)));
        *out = &table.release()->base;
        return SQLITE_OK;
    } catch (const std::bad_alloc&) {
        // Stands before the general handler because bad_alloc is itself a std::exception.
        return SQLITE_NOMEM;
    } catch (const std::exception& failure) {
        *error = sqlite3_mprintf("%s", ErrorMessage(failure).c_str());
        return SQLITE_ERROR;
    }
}

// Create and Connect are separate functions on purpose of the module's contract: SQLite treats a
// module whose two callbacks are the same as usable without CREATE VIRTUAL TABLE.
int Create(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    return Open(db, argc, argv, out, error, true);
}

int Connect(sqlite3* db, void*, int argc, const char* const* argv, sqlite3_vtab** out,
            char** error) {
    return Open(db, argc, argv, out, error, false);
}

// Dropping the SQL table leaves the Paradox table as it is.
int Disconnect(sqlite3_vtab* vtab) {
    delete TableOf(vtab);
    return SQLITE_OK;
}

int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    ParadoxTable* t = TableOf(vtab);
    return Guarded(vtab, [&] {
        // A secondary index is worth reading only where the query constrains
        // or orders by its first field.
        std::vector<bool> usable(t->orders.size(), false);
        // The primary key stays available whatever the query, so there is an order to fall back on
        // when no secondary index qualifies.
        usable[0] = true;
        for (size_t o = 1; o < t->orders.size(); ++o) {
            const int first = t->orders[o].fields.empty() ? -1 : t->orders[o].fields[0];
            bool relevant = info->nOrderBy > 0 && info->aOrderBy[0].iColumn == first;
            for (int i = 0; i < info->nConstraint && !relevant; ++i)
                relevant = info->aConstraint[i].usable && info->aConstraint[i].iColumn == first;
            // Readable may load the whole index, so it runs only after the cheap test. With an
            // index on (city, name), a query that constrains only name does not cause it to be
            // read.
            usable[o] = relevant && t->Readable(o);
        }
        ChoosePlan(*t->table, t->orders, usable, info);
        return SQLITE_OK;
    });
}

// Takes no engine cursor yet, because the order is known only when Filter receives the plan.
int OpenCursor(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) ParadoxCursor();
    if (cursor == nullptr) return SQLITE_NOMEM;
    cursor->table = TableOf(vtab);
    *out = &cursor->base;
    return SQLITE_OK;
}

int CloseCursor(sqlite3_vtab_cursor* base) {
    ParadoxCursor* c = CursorOf(base);
    c->GiveBack();
    delete c;
    return SQLITE_OK;
}

// Ends the walk where the range ends.
void CheckEnd(ParadoxCursor* c, bool on_record) {
    // Without a record the test stops at the first half, so Row is not asked for. The range must
    // already be set, which Filter does before any Next.
    c->eof = !on_record || c->range->Past(c->cursor->Row().bytes());
}

int Filter(sqlite3_vtab_cursor* base, int idx_num, const char*, int argc, sqlite3_value** argv) {
    ParadoxCursor* c = CursorOf(base);
    return Guarded(base->pVtab, [&] {
        const Plan plan = Plan::Unpack(idx_num);
        const auto o = static_cast<size_t>(plan.order);
        ParadoxTable* t = c->table;
        if (o >= t->orders.size() || !t->Readable(o))
            throw std::runtime_error("paradox: the plan's index cannot be read");
        // A repeated Filter with the same order, as in the inner loop of a join, keeps its cursor
        // and range and only sets new bounds. If taking a new cursor throws, order is still -1 and
        // the next Filter starts afresh.
        if (c->order != plan.order) {
            c->GiveBack();
            c->cursor = t->TakeCursor(o);
            c->order = plan.order;
            const Order& order = t->orders[o];
            c->range.emplace(*t->table, order.fields, order.descending, order.case_insensitive);
        }
        std::vector<sqlite3_value*> equal(argv, argv + std::min(argc, plan.equal));
        int next = plan.equal;
        // Values come as equalities, then the lower bound, then the upper. With one equality and
        // both bounds they are argv[0], argv[1] and argv[2]; with only an upper bound, it is
        // argv[1].
        sqlite3_value* lower = plan.lower && next < argc ? argv[next++] : nullptr;
        sqlite3_value* upper = plan.upper && next < argc ? argv[next++] : nullptr;
        if (!c->range->Set(equal, lower, upper)) {
            c->eof = true;
            return SQLITE_OK;
        }
        if (c->range->start().empty()) {
            CheckEnd(c, c->cursor->First());
        } else {
            c->cursor->SeekKey(c->range->start(), false);
            // If the last key is 9 and the start is 12, the search can stay on 9; BeforeStart
            // notices this and the walk ends at once.
            const bool on = c->cursor->HasRecord() &&
                            !c->range->BeforeStart(c->cursor->Row().bytes());
            CheckEnd(c, on);
        }
        return SQLITE_OK;
    });
}

int Next(sqlite3_vtab_cursor* base) {
    ParadoxCursor* c = CursorOf(base);
    return Guarded(base->pVtab, [&] {
        CheckEnd(c, c->cursor->Next());
        return SQLITE_OK;
    });
}

int Eof(sqlite3_vtab_cursor* base) {
    return CursorOf(base)->eof ? 1 : 0;
}

int Column(sqlite3_vtab_cursor* base, sqlite3_context* context, int i) {
    ParadoxCursor* c = CursorOf(base);
    // Errors go to the result context here instead of the table's message, so SQLite fails the
    // statement even though the callback returns SQLITE_OK.
    try {
        ResultField(c->cursor->Row().Field(i), c->table->code_page, context);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (const std::exception& failure) {
        sqlite3_result_error(context, ErrorMessage(failure).c_str(), -1);
    }
    return SQLITE_OK;
}

// The record's place in the .DB: the same in every order.
int Rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    // The block is widened before the shift and the slot fills the low 16 bits: block 3, slot 5
    // gives 3 * 65536 + 5 = 196613.
    const px::RecordAddress a = CursorOf(base)->cursor->Address();
    *rowid = (static_cast<sqlite3_int64>(a.block) << 16) | a.slot;
    return SQLITE_OK;
}

int Update(sqlite3_vtab* vtab, int, sqlite3_value**, sqlite3_int64*) {
    TableError(vtab, kReadOnly);
    return SQLITE_READONLY;
}

int Begin(sqlite3_vtab* vtab) {
    TableError(vtab, kReadOnly);
    return SQLITE_READONLY;
}

// No write was begun (xBegin refuses), so a transaction that holds the
// table (its creation, say) has nothing of it to sync, commit or undo.
int NothingToDo(sqlite3_vtab*) {
    return SQLITE_OK;
}

// Callbacks not set here stay null. Version 1 tells SQLite not to look for the savepoint callbacks
// of later versions.
sqlite3_module MakeModule() {
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = Create;
    m.xConnect = Connect;
    m.xBestIndex = BestIndex;
    m.xDisconnect = Disconnect;
    m.xDestroy = Disconnect;
    m.xOpen = OpenCursor;
    m.xClose = CloseCursor;
    m.xFilter = Filter;
    m.xNext = Next;
    m.xEof = Eof;
    m.xColumn = Column;
    m.xRowid = Rowid;
    m.xUpdate = Update;
    m.xBegin = Begin;
    m.xSync = NothingToDo;
    m.xCommit = NothingToDo;
    m.xRollback = NothingToDo;
    return m;
}

// SQLite keeps the pointer to this structure, so it has to outlive every connection that registers
// it.
const sqlite3_module kModule = MakeModule();

}  // namespace

int RegisterParadoxModule(sqlite3* db) {
    return sqlite3_create_module(db, "paradox", &kModule, nullptr);
}

}  // namespace diduriza::sql
