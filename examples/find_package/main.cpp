// Opens a Paradox table through the protection component, as an application
// does, and prints its row count. Given a structure backup (an empty table of
// the same structure, in BACKUP_DIR under the same name), a damaged table is
// repaired on the way; --tutil lets the verify-and-rebuild library repair it.
//
//   protected_open [--tutil] DIR TABLE [BACKUP_DIR]
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "component/DIduriza.h"
#include "toolkit/table.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool tutil = !args.empty() && args[0] == "--tutil";
    if (tutil) args.erase(args.begin());
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: protected_open [--tutil] DIR TABLE [BACKUP_DIR]\n");
        return 2;
    }
    try {
        TTable table(nullptr), backup(nullptr);
        table.SetDatabaseName(args[0]);
        table.SetTableName(args[1]);
        DIdurizaor guard(nullptr);
        guard.SetProtectedTable(&table);
        if (args.size() == 3) {
            backup.SetDatabaseName(args[2]);
            backup.SetTableName(args[1]);
            guard.SetStructureBackUp(&backup);
        }
        guard.SetTUtilDLLinstalled(tutil);
        guard.SetUseTUtilForRepair(tutil);
        bool repaired = false;
        guard.SetOnStartRebuild([&](TTable*, bool& go_on) {
            repaired = true;
            go_on = true;
        });
        guard.ProtectedOpen();
        if (!guard.Result()) {
            std::fprintf(stderr, "%s: the table could not be opened\n", args[1].c_str());
            return 1;
        }
        std::printf("rows: %d\n", table.RecordCount());
        if (repaired) std::printf("repaired\n");
        // Above 32 once a repair has loaded the library.
        if (tutil) std::printf("library: %s\n", TUtilDLL_handle > 32 ? "loaded" : "not loaded");
        table.Close();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
