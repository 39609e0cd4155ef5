// The two doors an application uses: the protected open and the index
// change. Each makes one ordinary attempt; an engine refusal is logged, the
// table repaired, and one second attempt decides the outcome.
#include <algorithm>
#include <optional>

#include "component/DIduriza.h"
#include "component/log_file.h"
#include "component/saved_rows.h"
#include "component/table_location.h"
#include "component/table_state.h"
#include "paradox/errors.h"
#include "toolkit/application.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"

using diduriza::component::CloseIfOpen;
using diduriza::component::OpenIfClosed;

namespace {

// A NUL inside a name would cut it short at the first file call, which would
// then reach another file (the table itself as its own index); a control
// character is in no file name of the platform's rules, and would start a
// line of its own in the log. Such a name names no table and is refused
// before any file is touched, with no repair; the refusal shows it escaped.
std::optional<EDBEngineError> UnusableNameRefusal(const TTable* table) {
    for (const std::string* name : {&table->TableName(), &table->DatabaseName()}) {
        const bool control = std::any_of(name->begin(), name->end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        if (!control) continue;
        return EDBEngineError(
            diduriza::px::DBIERR_INVALIDFILENAME,
            {"Table: " + diduriza::component::EscapedLogText(*name),
             name->find('\0') != std::string::npos ? "the name holds a NUL character"
                                                    : "the name holds a control character"});
    }
    return std::nullopt;
}

}  // namespace

void DIdurizaor::ProtectedOpen() {
    Fresult = false;
    const std::string trail = "ProtectedOpen";
    // The password is the engine's for exactly the open, its test events and
    // its repair; the one lent is taken back also when an exception leaves.
    const std::string lent = fPassword;
    if (!lent.empty()) Session.AddPassword(lent);
    try {
        if (OpenTable(trail)) Fresult = true;
    } catch (...) {
        if (!lent.empty()) Session.RemovePassword(lent);
        throw;
    }
    if (!lent.empty()) Session.RemovePassword(lent);
}

bool DIdurizaor::OpenTable(const std::string& CallingProcName) {
    bool result = true;
    const std::string trail = CalledBy("OpenTable", CallingProcName);
    if (const auto refusal = UnusableNameRefusal(FProtectedTable)) {
        LogDBError(*refusal, "Table name refused", trail);
        return false;
    }
    // What a repair killed part-way left of its work tables goes first.
    const std::string directory =
        diduriza::component::TableDirectory(FProtectedTable->DatabaseName());
    const std::string base = diduriza::component::TableBaseName(FProtectedTable->TableName());
    diduriza::component::SettleInterruptedChanges(directory, base);
    if (FOnStartTest) FOnStartTest(FProtectedTable);
    const auto end_test = [this] {
        if (FOnEndTest) FOnEndTest(FProtectedTable);
    };
    try {
        // A rebuild of this table cut short left it partial, the rest of its
        // rows in FIX_BAK.DB: the table may open, but it is not the table.
        // The repair is finished first; no success is reported while the
        // rows are not all back.
        if (!diduriza::component::MarkedFamiliesOf(directory, "FIX_BAK", base).empty()) {
            fIsTryRepair = true;
            LogRepair("A repair of " + FProtectedTable->TableName() +
                          " was cut short: its rows saved in FIX_BAK.DB go back now",
                      trail);
            CloseIfOpen(FProtectedTable);
            RepairTable(true, trail);
            Application.ProcessMessages();
            // Declined, or ended without the rows back: the mark stays.
            result = !fRowsLeftInFixBak &&
                     diduriza::component::MarkedFamiliesOf(directory, "FIX_BAK", base).empty();
        }
        try {
            if (result) OpenIfClosed(FProtectedTable);
        } catch (const EDBEngineError& error) {
            CloseIfOpen(FProtectedTable);
            fIsTryRepair = true;
            try {
                LogDBError(error, "trying initial table open - will try to repair now", trail);
                RepairTable(true, trail);
                Application.ProcessMessages();
                // A table without the rows kept in FIX_BAK.DB would open, but
                // is not the table: no success is reported for it.
                if (fRowsLeftInFixBak) {
                    result = false;
                } else {
                    FProtectedTable->Open();
                }
            } catch (const EDBEngineError& again) {
                LogDBError(again, "Re-opening after repair attempt", trail);
                result = false;
            }
        }
    } catch (...) {
        end_test();
        throw;
    }
    end_test();
    return result;
}

void DIdurizaor::ChangeIndex() {
    const std::string trail = "ChangeIndex";
    if (SetIndex(trail)) Fresult = true;
}

bool DIdurizaor::SetIndex(const std::string& CallingProcName) {
    bool result = true;
    const std::string trail = CalledBy("SetIndex", CallingProcName);
    if (const auto refusal = UnusableNameRefusal(FProtectedTable)) {
        LogDBError(*refusal, "Table name refused", trail);
        return false;
    }
    const bool wasOpen = FProtectedTable->Active();
    // A table that was closed before the call is closed after it, whatever happens.
    const auto restore = [&] {
        if (!wasOpen) CloseIfOpen(FProtectedTable);
    };
    try {
        try {
            OpenIfClosed(FProtectedTable);
            FProtectedTable->SetIndexName(FNewIndexName);
        } catch (const EDBEngineError& error) {
            CloseIfOpen(FProtectedTable);
            fIsTryRepair = true;
            try {
                LogDBError(error, "Initial setting of indexname - will now try repair", trail);
                CloseIfOpen(FProtectedTable);
                RepairTable(false, trail);
                Application.ProcessMessages();
                if (fRowsLeftInFixBak) {
                    result = false;
                } else {
                    OpenIfClosed(FProtectedTable);
                    FProtectedTable->SetIndexName(FNewIndexName);
                }
            } catch (const EDBEngineError& again) {
                LogDBError(again, "Re-Set of indexname after repair attempt", trail);
                result = false;
            }
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return result;
}
