// The work tables a repair leaves beside the table, kept from one repair to
// the next only while they hold rows that are nowhere else.
#include <string>

#include "component/DIduriza.h"
#include "component/saved_rows.h"
#include "component/table_location.h"
#include "component/table_state.h"
#include "system/env.h"
#include "toolkit/exceptions.h"
#include "toolkit/table.h"

using namespace diduriza::component;

namespace {

// Renames every file of the family; false, with the files renamed so far
// given their names back, when one cannot be renamed.
bool RenameFamily(const std::string& directory, const std::string& from, const std::string& to) {
    diduriza::sys::Env* env = diduriza::sys::InstalledEnv();
    std::vector<std::string> done;
    for (const std::string& name : FindTableFiles(directory, from)) {
        const std::string extension = FoundFileExtension(name);
        if (!env->Rename(directory + name, directory + to + "." + extension).ok()) {
            for (const std::string& back : done) {
                (void)env->Rename(directory + to + "." + FoundFileExtension(back),
                                  directory + back);
            }
            return false;
        }
        done.push_back(name);
    }
    return true;
}

void DeleteFamily(const std::string& directory, const std::string& base) {
    TTable table(nullptr);
    table.SetDatabaseName(directory);
    table.SetTableName(base + ".DB");
    try {
        table.DeleteTable();
    } catch (...) {
        // What cannot be deleted stays; it holds no row the table lacks.
    }
}

std::string Plural(int64_t rows) {
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

}  // namespace

void DIdurizaor::SetAsideSavedRows(const char* kind, bool earlier) {
    const std::string directory = TableDirectory(FProtectedTable->DatabaseName());
    const std::string table_base = TableBaseName(FProtectedTable->TableName());
    if (earlier && std::string(kind) == kSavedRowsTables[0]) {
        // A rebuild of this table cut short whose FIX_BAK.DB another table's
        // repair has since moved aside: its rows go back all the same.
        for (const std::string& base : MarkedFamiliesOf(directory, kind, table_base)) {
            if (base != kind) FSetAside.push_back({kind, base, true, true});
        }
    }
    if (FindTableFiles(directory, kind).empty()) return;
    const int64_t rows = TableRows(directory, kind);
    if (rows == 0) {
        DeleteFamily(directory, kind);
        return;
    }
    const std::string base = FreeFamilyBase(directory, kind);
    // A family that cannot move aside would be replaced with its rows.
    if (!RenameFamily(directory, kind, base)) {
        throw EDBEngineError(diduriza::px::DBIERR_WRITEERR,
                             {"Table: " + directory + kind + ".DB",
                              "it holds rows and cannot be renamed to " + base + ".DB"});
    }
    FSetAside.push_back({kind, base, earlier,
                         earlier && RebuildUnderWayFor(directory, base, table_base)});
}

void DIdurizaor::SettleSavedRows(bool repaired, const std::string& trail) {
    const std::string directory = TableDirectory(FProtectedTable->DatabaseName());
    const std::string table_base = TableBaseName(FProtectedTable->TableName());
    const std::string table_name = FProtectedTable->TableName();
    std::vector<SetAsideFamily> families;
    families.swap(FSetAside);
    for (const SetAsideFamily& family : families) {
        const std::string kept_from =
            (family.earlier ? "Rows saved by an earlier repair in " : "Rows the TUtility rebuild saved in ") +
            family.kind + ".DB";
        if (!repaired) {
            // The table may not be read: nothing can be told of what it lacks.
            if (FindTableFiles(directory, family.kind).empty() &&
                RenameFamily(directory, family.base, family.kind)) {
                continue;
            }
            LogRepair(kept_from + " kept as " + family.base + ".DB", trail);
            continue;
        }
        int64_t moved = 0;
        if (family.interrupted) {
            // The rows of a repair cut short go back; a key already taken
            // keeps its row in the table, and the saved one stays aside.
            TTable saved(nullptr);
            saved.SetDatabaseName(FProtectedTable->DatabaseName());
            saved.SetTableName(family.base + ".DB");
            try {
                OpenIfClosed(FProtectedTable);
                const bool keyed = FProtectedTable->EngineInfo().key_field_count > 0;
                CloseIfOpen(FProtectedTable);
                if (keyed) moved = FProtectedTable->BatchMove(saved, batAppend).moved;
            } catch (const EDBEngineError& error) {
                LogDBError(error, "Moving rows from " + family.base + ".DB back into " + table_name,
                           trail);
            }
            CloseIfOpen(FProtectedTable);
        }
        // A work table that cannot be read holds nothing for this count: its
        // rows are counted missing, and the family stays.
        RowFingerprints held;
        const bool table_read = held.AddTable(directory, table_base);
        for (const char* work : kSavedRowsTables) {
            if (!FindTableFiles(directory, work).empty()) (void)held.AddTable(directory, work);
        }
        // And the other families set aside that are still there: a row
        // kept in one of them need not be kept twice.
        for (const SetAsideFamily& other : families) {
            if (other.base != family.base && !FindTableFiles(directory, other.base).empty()) {
                (void)held.AddTable(directory, other.base);
            }
        }
        const int64_t missing = table_read ? held.Missing(directory, family.base) : -1;
        if (missing == 0) {
            DeleteFamily(directory, family.base);
            ClearRebuildMark(directory, family.base);
            if (moved > 0) {
                LogRepair(kept_from + ": " + Plural(moved) + " moved back into " + table_name,
                          trail);
            }
            continue;
        }
        // Kept for good: the repair it belonged to is over.
        if (family.interrupted) ClearRebuildMark(directory, family.base);
        LogRepair(kept_from + " kept as " + family.base + ".DB: " +
                      (missing < 0 ? std::string("it cannot be compared with ") + table_name
                                   : Plural(missing) + " of it not in " + table_name),
                  trail);
    }
    // An empty work table is no backup: it only looks like one.
    for (const char* work : kSavedRowsTables) {
        if (!FindTableFiles(directory, work).empty() && TableRows(directory, work) == 0) {
            DeleteFamily(directory, work);
        }
    }
}

void DIdurizaor::NoteRowsMovedAside(const std::string& trail) {
    const std::string directory = TableDirectory(FProtectedTable->DatabaseName());
    std::string moved;
    for (const char* work : {kSavedRowsTables[1], kSavedRowsTables[2]}) {
        const int64_t rows = TableRows(directory, work);
        if (rows == 0) continue;
        if (!moved.empty()) moved += ", ";
        moved += (rows < 0 ? std::string("rows") : Plural(rows)) + " to " + work + ".DB";
    }
    if (moved.empty()) return;
    LogRepair("The TUtility rebuild of " + FProtectedTable->TableName() + " moved " + moved, trail);
}
