/*
 * Exposes a C++ function that returns rows as a table-valued SQL function with one argument.
 * Connect adds the argument as a hidden last column, BestIndex insists on an equality for it, and
 * Filter calls the function once and stores its full result in the cursor. Next, Eof, Column and
 * Rowid then only step through those stored rows. The RowsFunction itself belongs to the module
 * registration, and each table merely points to it.
 */
#include "sql/rows_function.h"

#include <memory>
#include <new>

#include "sql/engine_message.h"

namespace diduriza::sql {
namespace {

struct FunctionTable {
    sqlite3_vtab base{};  // first
    const RowsFunction* function = nullptr;
    int columns = 0;  // before the hidden argument column
};

struct FunctionCursor {
    sqlite3_vtab_cursor base{};  // first
    std::vector<Row> rows;
    size_t at = 0;
    std::string argument;
};

// The declared columns counted as SQLite sees them: one per top-level comma.
int CountColumns(const std::string& declaration) {
    // Counting starts behind the opening parenthesis, so depth 0 is the column list itself. For
    // "(name TEXT, size DECIMAL(10,2))" the comma inside DECIMAL is at depth 1, and the result is
    // 2.
    int depth = 0, count = 1;
    for (const char c : declaration.substr(declaration.find('(') + 1)) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) ++count;
    }
    return count;
}

int Connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char** error) {
    const auto* function = static_cast<const RowsFunction*>(aux);
    std::string declaration = function->columns;
    // Inserted before the last closing parenthesis, so the hidden column's zero-based number
    // equals the count of the visible ones: after columns 0 and 1 it is 2. BestIndex relies on
    // this.
    declaration.insert(declaration.rfind(')'), ", argument HIDDEN");
    if (const int rc = sqlite3_declare_vtab(db, declaration.c_str()); rc != SQLITE_OK) {
        *error = sqlite3_mprintf("%s: %s", function->name.c_str(), sqlite3_errmsg(db));
        return rc;
    }
    // Keeps the function out of views and triggers; only top-level SQL may use it.
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    auto* table = new (std::nothrow) FunctionTable();
    if (table == nullptr) return SQLITE_NOMEM;
    table->function = function;
    table->columns = CountColumns(function->columns);
    *out = &table->base;
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<FunctionTable*>(vtab);
    return SQLITE_OK;
}

int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    const auto* table = reinterpret_cast<FunctionTable*>(vtab);
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.iColumn == table->columns && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
            // Tells SQLite that this arrangement cannot work, for example a join order in which
            // the table supplying the argument would come later.
            if (!c.usable) return SQLITE_CONSTRAINT;  // another plan gives the argument
            info->aConstraintUsage[i].argvIndex = 1;
            // The equality is used up as the argument, so SQLite need not test it again on each
            // row.
            info->aConstraintUsage[i].omit = 1;
            info->idxNum = 1;
            info->estimatedCost = 1000;
            info->estimatedRows = 100;
            return SQLITE_OK;
        }
    }
    // Without its argument the function has nothing to list.
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s: give the path, as in %s('/data')",
                                    table->function->name.c_str(), table->function->name.c_str());
    return SQLITE_ERROR;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = new (std::nothrow) FunctionCursor();
    if (cursor == nullptr) return SQLITE_NOMEM;
    *out = &cursor->base;
    return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<FunctionCursor*>(cursor);
    return SQLITE_OK;
}

int Filter(sqlite3_vtab_cursor* base, int idx_num, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<FunctionCursor*>(base);
    const auto* table = reinterpret_cast<FunctionTable*>(base->pVtab);
    return Guarded(base->pVtab, [&] {
        // SQLite may run Filter again on the same cursor, so the old rows go first; a NULL
        // argument or a throwing function then leaves an empty result.
        cursor->rows.clear();
        cursor->at = 0;
        if (idx_num != 1 || argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL)
            return SQLITE_OK;
        // The text is fetched before its length, since this call may convert the value and the
        // byte count must be that of the converted text.
        const unsigned char* text = sqlite3_value_text(argv[0]);
        // Copied because the argument value belongs to SQLite only for this call, while Column may
        // return it for later rows.
        cursor->argument.assign(reinterpret_cast<const char*>(text),
                                static_cast<size_t>(sqlite3_value_bytes(argv[0])));
        cursor->rows = table->function->rows(cursor->argument);
        return SQLITE_OK;
    });
}

int Next(sqlite3_vtab_cursor* base) {
    ++reinterpret_cast<FunctionCursor*>(base)->at;
    return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* base) {
    const auto* cursor = reinterpret_cast<FunctionCursor*>(base);
    return cursor->at >= cursor->rows.size() ? 1 : 0;
}

int Column(sqlite3_vtab_cursor* base, sqlite3_context* context, int i) {
    const auto* cursor = reinterpret_cast<FunctionCursor*>(base);
    const Row& row = cursor->rows[cursor->at];
    // A row holds only the visible columns, so an index beyond its cells is the hidden argument.
    // The function must therefore supply a cell for each declared column.
    if (i >= static_cast<int>(row.size())) {
        sqlite3_result_text64(context, cursor->argument.data(), cursor->argument.size(),
                              SQLITE_TRANSIENT, SQLITE_UTF8);
        return SQLITE_OK;
    }
    const Cell& cell = row[static_cast<size_t>(i)];
    if (const auto* n = std::get_if<int64_t>(&cell)) {
        sqlite3_result_int64(context, *n);
    } else if (const auto* s = std::get_if<std::string>(&cell)) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, as the next Filter or Close destroys
        // the stored string.
        sqlite3_result_text64(context, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        sqlite3_result_null(context);
    }
    return SQLITE_OK;
}

// The position counted from 1; it identifies a row only within the current result.
int Rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(reinterpret_cast<FunctionCursor*>(base)->at) + 1;
    return SQLITE_OK;
}

sqlite3_module MakeModule() {
    sqlite3_module m{};
    m.xConnect = Connect;  // no xCreate: eponymous only
    m.xBestIndex = BestIndex;
    m.xDisconnect = Disconnect;
    m.xOpen = Open;
    m.xClose = Close;
    m.xFilter = Filter;
    m.xNext = Next;
    m.xEof = Eof;
    m.xColumn = Column;
    m.xRowid = Rowid;
    return m;
}

const sqlite3_module kModule = MakeModule();

}  // namespace

// The heap copy gives Connect a stable pointer through the module's client data. SQLite runs the
// deleter when the module goes away and also when registration fails, so kept must not be deleted
// here.
int RegisterRowsFunction(sqlite3* db, RowsFunction function) {
    auto* kept = new (std::nothrow) RowsFunction(std::move(function));
    if (kept == nullptr) return SQLITE_NOMEM;
    return sqlite3_create_module_v2(db, kept->name.c_str(), &kModule, kept,
                                    [](void* p) { delete static_cast<RowsFunction*>(p); });
}

}  // namespace diduriza::sql
