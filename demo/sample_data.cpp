/*
 * Builds a filled customer table and an empty one of the same structure in the user's data folder,
 * then registers an alias for each. EnsureSampleData drives it: MakeTable creates a table that is
 * not there yet, using DefineStructure for both and FillRows for the first alone. The alias file
 * is written only when an alias is missing or points elsewhere.
 */
#include "demo/sample_data.h"

#include <cstdlib>
#include <filesystem>

#include "toolkit/session.h"
#include "toolkit/table.h"

namespace diduriza::demo {
namespace {

namespace fs = std::filesystem;

// Both tables take their fields and indexes from here, which keeps the backup's structure equal to
// the sample's when the two are created. A change here does not reach tables that already exist.
void DefineStructure(TTable& table) {
    table.FieldDefs().Clear();
    table.FieldDefs().Add("Code", ftInteger, 0, true);
    table.FieldDefs().Add("Name", ftString, 24);
    table.FieldDefs().Add("City", ftString, 16);
    table.FieldDefs().Add("Visits", ftSmallint);
    table.FieldDefs().Add("Rating", ftFloat);
    table.FieldDefs().Add("Balance", ftCurrency);
    table.FieldDefs().Add("Active", ftBoolean);
    table.FieldDefs().Add("Joined", ftDate);
    table.FieldDefs().Add("Calls", ftTime);
    table.FieldDefs().Add("LastSeen", ftDateTime);
    table.FieldDefs().Add("Notes", ftMemo, 20);
    table.IndexDefs().Clear();
    table.IndexDefs().Add("", "Code", {ixPrimary});
    table.IndexDefs().Add("t", "Name", {ixCaseInsensitive});
}

void FillRows(TTable& table) {
    static const char* const kNames[] = {"Abbott", "Baker", "Carver", "Dalton", "Ellis",
                                         "Fenwick", "Garner", "Holt"};
    static const char* const kCities[] = {"Lisbon", "Oslo", "Tallinn", "Porto", "Riga"};
    table.Open();
    // Values depend on i alone, so each new sample gets the same rows. The divisors 8 and 5 must
    // match the array lengths. Row 1 is code 1001, "Baker 1", Oslo, balance -87.5; row 40 is
    // "Abbott 40", Lisbon, balance 400.
    for (int i = 1; i <= kSampleRows; ++i) {
        table.Append();
        table.FieldByName("Code").SetAsInteger(1000 + i);
        table.FieldByName("Name").SetAsString(std::string(kNames[i % 8]) + " " +
                                              std::to_string(i));
        table.FieldByName("City").SetAsString(kCities[i % 5]);
        table.FieldByName("Visits").SetAsInteger(i * 3 % 17);
        table.FieldByName("Rating").SetAsFloat(i * 0.25);
        table.FieldByName("Balance").SetAsCurrency(i * 12.5 - 100);
        table.FieldByName("Active").SetAsBoolean(i % 3 != 0);
        // 2020-01-01 is day 43831 after the date epoch.
        table.FieldByName("Joined").SetAsDateTime(43831 + i * 11);
        // A time is a fraction of a day: the hours run from 08:00 to 16:00, and row 5 gives 13/24,
        // which is 13:00.
        table.FieldByName("Calls").SetAsDateTime((8 + i % 9) / 24.0);
        table.FieldByName("LastSeen").SetAsDateTime(45000 + i + (i % 24) / 24.0);
        if (i % 4 == 0) {
            table.FieldByName("Notes").SetAsString("Customer number " + std::to_string(i) +
                                                   ", a note longer than its field's part");
        }
        table.Post();
    }
    table.Close();
}

void MakeTable(const fs::path& folder, bool with_rows) {
    fs::create_directories(folder);
    TTable table(nullptr);
    table.SetTableName((folder / kSampleTable).string());
    if (fs::exists(table.TablePath())) return;
    DefineStructure(table);
    table.CreateTable();
    try {
        if (with_rows) FillRows(table);
    } catch (...) {
        // A half-filled sample would be taken as made at the next start.
        table.Close();
        table.DeleteTable();
        throw;
    }
}

}  // namespace

std::string SampleFolder() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    fs::path base;
    // An unset, empty or relative XDG_DATA_HOME is passed over for HOME; without HOME the path
    // starts at the current directory.
    if (data_home != nullptr && data_home[0] == '/') {
        base = data_home;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr ? home : ".") / ".local" / "share";
    }
    return (base / "diduriza" / "demo").string();
}

void EnsureSampleData() {
    const fs::path folder = SampleFolder();
    const fs::path tables = folder / "tables";
    const fs::path backup = folder / "backup";
    MakeTable(tables, true);
    MakeTable(backup, false);
    // Directories are compared as well as names, so a different data folder registers the aliases
    // again. The order matters: a directory is asked for only once both aliases are known to
    // exist.
    const bool known = Session.IsAlias(kSampleAlias) && Session.IsAlias(kBackupAlias) &&
                       Session.DatabaseDirectory(kSampleAlias) == tables.string() &&
                       Session.DatabaseDirectory(kBackupAlias) == backup.string();
    if (known) return;
    Session.AddStandardAlias(kSampleAlias, tables.string(), "PARADOX");
    Session.AddStandardAlias(kBackupAlias, backup.string(), "PARADOX");
    Session.SaveConfigFile();
}

}  // namespace diduriza::demo
