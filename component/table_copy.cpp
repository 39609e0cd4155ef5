// Whole-table copies: the structure backup or the data mirror over a damaged
// table. Either way a copy is judged by testing the destination afterwards,
// not by what the copying calls report.
#include <memory>

#include "component/DIduriza.h"
#include "component/table_location.h"
#include "component/table_state.h"
#include "engines/idapi.h"
#include "system/win/file_ops.h"
#include "system/env.h"
#include "system/win/lz_expand.h"
#include "toolkit/application.h"
#include "toolkit/database.h"
#include "toolkit/exceptions.h"

using diduriza::component::CloseIfOpen;

namespace {

const char kParadoxDriver[] = "PARADOX";
// The connection the engine copy works through.
const char kCopyDatabaseName[] = "repair";

// One existing file reached under both names (another case of a name, another path).
bool IsSameExistingFile(const std::string& a, const std::string& b) {
    diduriza::sys::Env* env = diduriza::sys::InstalledEnv();
    bool same = false;
    return env->SameFile(a, b, &same).ok() && same;
}

}  // namespace

bool DIdurizaor::CopyTable(TTable* SourceTable, TTable* DestTable,
                           const std::string& CallingProcName) {
    const std::string trail = CalledBy("CopyTable", CallingProcName);
    try {
        TestTable(SourceTable, trail);
        CloseIfOpen(SourceTable);
        CloseIfOpen(DestTable);
        Application.ProcessMessages();
        bool copied;
        if (SourceTable->DatabaseName() == DestTable->DatabaseName()) {
            copied = CopyTableBDE(SourceTable, DestTable, false, trail);
            if (!copied) {
                Application.ProcessMessages();
                copied = CopyTableAPI(SourceTable, DestTable, trail, false, false);
            }
        } else {
            copied = CopyTableAPI(SourceTable, DestTable, trail, false, false);
            if (!copied) {
                Application.ProcessMessages();
                copied = CopyTableAPI(SourceTable, DestTable, trail, false, true);
            }
        }
        Application.ProcessMessages();
        return copied;
    } catch (const EDBEngineError& error) {
        LogDBError(error, "Copy table failed", trail);
        // Both tables are closed on every way out, also when the source failed its test.
        CloseIfOpen(SourceTable);
        CloseIfOpen(DestTable);
        return false;
    }
}

bool DIdurizaor::CopyTableBDE(TTable* SourceTable, TTable* DestTable, bool isTestSourceFirst,
                              const std::string& CallingProcName) {
    const std::string trail = CalledBy("CopyTableBDE", CallingProcName);
    const auto database = std::make_unique<TDatabase>(this);
    try {
        if (isTestSourceFirst) TestTable(SourceTable, trail);
        CloseIfOpen(SourceTable);
        Application.ProcessMessages();
        database->SetAliasName(SourceTable->DatabaseName());
        database->SetDatabaseName(kCopyDatabaseName);
        database->Open();
        Application.ProcessMessages();
        const auto release = [&] {
            database->Close();
            Application.ProcessMessages();
            CloseIfOpen(SourceTable);
        };
        try {
            const std::string source_name = SourceTable->TableName();
            const std::string dest_name = DestTable->TableName();
            CloseIfOpen(DestTable);
            Application.ProcessMessages();
            // With overwrite the engine replaces the destination's whole family;
            // the destination test below judges the outcome.
            DbiCopyTable(database->Handle(), true, source_name.c_str(), kParadoxDriver,
                         dest_name.c_str());
            Application.ProcessMessages();
        } catch (...) {
            release();
            throw;
        }
        release();
    } catch (const EDBEngineError& error) {
        LogDBError(error, "copy table failed", trail);
        return false;
    }
    return TestCopyDestination(DestTable, trail);
}

bool DIdurizaor::CopyTableAPI(TTable* SourceTable, TTable* DestTable,
                              const std::string& CallingProcName, bool isTestSourceFirst,
                              bool isLZcopyDLL) {
    using namespace diduriza::component;
    const std::string trail = CalledBy("CopyTableAPI", CallingProcName);
    const std::string source_directory = TableDirectory(SourceTable->DatabaseName());
    const std::string dest_directory = TableDirectory(DestTable->DatabaseName());
    try {
        if (isTestSourceFirst) TestTable(SourceTable, trail);
        CloseIfOpen(SourceTable);
        Application.ProcessMessages();
        const std::string source_base = TableBaseName(SourceTable->TableName());
        const std::string dest_base = TableBaseName(DestTable->TableName());
        const std::vector<std::string> names = FindTableFiles(source_directory, source_base);
        // Nothing found (the folder could not be listed) copies nothing: the
        // destination's test below would pass on its old table.
        if (names.empty()) return false;
        for (const std::string& name : names) {
            const std::string source_file = source_directory + name;
            const std::string dest_file =
                dest_directory + dest_base + "." + FoundFileExtension(name);
            if (isLZcopyDLL) {
                CopyFileLZ(source_file.c_str(), dest_file.c_str());
            } else if (!diduriza::win::CopyFile(source_file, dest_file, false)) {
                // The caller tries its next way of copying.
                return false;
            }
            Application.ProcessMessages();
        }
    } catch (const EDBEngineError& error) {
        LogDBError(error, "copy table failed", trail);
        return false;
    }
    return TestCopyDestination(DestTable, trail);
}

bool DIdurizaor::TestCopyDestination(TTable* DestTable, const std::string& trail) {
    try {
        TestTable(DestTable, trail);
        CloseIfOpen(DestTable);
        Application.ProcessMessages();
        return true;
    } catch (const EDBEngineError& error) {
        LogDBError(error, "Testing destination table of table copy", trail);
        CloseIfOpen(DestTable);
        Application.ProcessMessages();
        return false;
    }
}

bool DIdurizaor::CopyFileLZ(const char* SourcePChar, const char* DestPChar) {
    using namespace diduriza::win;
    try {
        // Opening the destination for writing empties it: a copy onto the
        // source itself would destroy the source.
        if (IsSameExistingFile(SourcePChar, DestPChar)) return false;
        OFSTRUCT source_record{};
        OFSTRUCT dest_record{};
        const int source = LZOpenFileA(SourcePChar, &source_record, OF_READ);
        // A source that cannot be read must not empty the destination.
        if (source < 0) return true;
        const int dest = LZOpenFileA(DestPChar, &dest_record, OF_CREATE | OF_WRITE);
        if (dest >= 0) {
            LZCopy(source, dest);
            LZClose(dest);
        }
        LZClose(source);
        return true;
    } catch (...) {
        return false;
    }
}
