// A stand-in for the verify-and-rebuild library that does what the test
// scripts and records every call with its arguments. Built several times:
// each TU_WITHOUT_<function> leaves that export out, TU_INIT_FAILS and
// TU_REBUILD_FAILS make those calls fail until the test scripts otherwise.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engines/tutility.h"

namespace {

// Zero means success to ResultFor's callers, so a non-zero value is what makes a call fail.
constexpr uint16_t kScriptedFailure = 0x2C05;

// Everything the exports and the test's side share. Reset clears the calls, results and counts but
// leaves both session fields, so session numbers run on from one test to the next.
struct State {
    std::string calls;
    // Results by function and table; "" stands for every table.
    std::map<std::pair<std::string, std::string>, uint16_t> results;
    std::map<std::string, std::array<uint16_t, 7>> counts;
    uint16_t next_session = 0;
    int open_sessions = 0;
    // Puts the failures chosen at build time in place before the first call, even if the test
    // never calls TestReset.
    State() { Reset(); }
    void Reset() {
        calls.clear();
        results.clear();
        counts.clear();
#ifdef TU_INIT_FAILS
        results[{"TUInit", ""}] = kScriptedFailure;
#endif
#ifdef TU_REBUILD_FAILS
        // An entry for a single table wins over this one, so a test can let one table through
        // while the others still fail.
        results[{"TURebuildTable", ""}] = kScriptedFailure;
#endif
    }
};

// Built on first use. Each built library has its own state, so a script set in one does not reach
// another.
State& Script() {
    static State state;
    return state;
}

// Looks for the table's own entry first, then for the one under "", and gives 0 if neither exists.
// With 5 set for A.DB and 9 for "", A.DB gets 5 and B.DB gets 9. A stored 0 counts as found, so it
// shields its table from a general failure.
uint16_t ResultFor(const char* function, const char* table) {
    const auto& results = Script().results;
    auto it = results.find({function, table == nullptr ? "" : table});
    if (it == results.end()) it = results.find({function, ""});
    return it == results.end() ? 0 : it->second;
}

// Unscripted tables get two fields, one index and nothing else. Unlike results, counts have no ""
// entry that covers every table. The attribute is needed because builds without the exports that
// call this leave it unused.
[[maybe_unused]] std::array<uint16_t, 7> CountsFor(const char* table) {
    const auto it = Script().counts.find(table);
    if (it != Script().counts.end()) return it->second;
    return {2, 1, 0, 0, 0, 0, 0};
}

// Keeps a null argument distinguishable from an empty one in the record.
std::string Text(const char* text) {
    return text == nullptr ? "(null)" : text;
}

[[maybe_unused]] std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) == nullptr ? "?" : buffer;
}

void Record(const std::string& line) {
    Script().calls += line + "\n";
}

std::string Number(unsigned value) {
    return std::to_string(value);
}

// What the library was handed in a descriptor: names, then each count with
// "*" for an array and "-" for a null pointer.
[[maybe_unused]] std::string Describe(const CRTblDesc& d) {
    const auto item = [](unsigned count, const void* array) {
        return Number(count) + (array == nullptr ? "-" : "*");
    };
    // A descriptor for A.DB of type PARADOX with an empty error table name, two fields and one
    // index gives "A.DB|PARADOX||2* 1* 0- 0- 0- 0- -". The last mark stands alone because the
    // optional data has no count here.
    return std::string(d.szTblName) + "|" + d.szTblType + "|" + d.szErrTblName + "|" +
           item(d.iFldCount, d.pfldDesc) + " " + item(d.iIdxCount, d.pidxDesc) + " " +
           item(d.iSecRecCount, d.psecDesc) + " " + item(d.iValChkCount, d.pvchkDesc) + " " +
           item(d.iRintCount, d.printDesc) + " " + item(d.iOptParams, d.pfldOptParams) + " " +
           (d.pOptData == nullptr ? "-" : "*");
}

// Writes every byte the table's counts promise, so an array sized for other
// counts overflows where the sanitizer sees it.
[[maybe_unused]] void FillArrays(CRTblDesc* d, const std::array<uint16_t, 7>& n) {
    // A null pointer is skipped, so the caller may leave out arrays it has no entries for.
    const auto fill = [](void* array, size_t bytes) {
        if (array != nullptr) std::memset(array, 0x5A, bytes);
    };
    // The sizes come from the library's counts, not from those in the descriptor. For the default
    // counts this writes two FLDDesc and one IDXDesc, and zero bytes to the rest.
    fill(d->pfldDesc, n[0] * sizeof(FLDDesc));
    fill(d->pidxDesc, n[1] * sizeof(IDXDesc));
    fill(d->psecDesc, n[2] * sizeof(SECDesc));
    fill(d->pvchkDesc, n[3] * sizeof(VCHKDesc));
    fill(d->printDesc, n[4] * sizeof(RINTDesc));
    fill(d->pfldOptParams, n[5] * sizeof(FLDDesc));
    fill(d->pOptData, n[6] * size_t{128});
}

}  // namespace

extern "C" {

#ifndef TU_WITHOUT_INIT
// A scripted failure returns before the handle is written or a session counted. Numbers are raised
// before use, so the first session is 1.
DBIResult TUInit(hTUses* phSession) {
    const uint16_t result = ResultFor("TUInit", "");
    if (result != 0) {
        Record("TUInit failed");
        return result;
    }
    *phSession = ++Script().next_session;
    ++Script().open_sessions;
    Record("TUInit -> " + Number(*phSession));
    return 0;
}
#endif

#ifndef TU_WITHOUT_EXIT
// The session counts as closed even when the scripted result is a failure. The handle is only
// recorded, not checked, so one exit too many shows as a negative number in TestOpenSessions.
DBIResult TUExit(hTUses hSession) {
    --Script().open_sessions;
    Record("TUExit " + Number(hSession));
    return ResultFor("TUExit", "");
}
#endif

#ifndef TU_WITHOUT_VERIFY
DBIResult TUVerifyTable(hTUses hSession, const char* pszTableName, const char* pszDriverType,
                        const char* pszErrTableName, const char* pszPassword, int32_t iOptions,
                        int32_t* piErrorLevel) {
    // The options are signed and therefore bypass Number, which takes an unsigned value. The
    // current directory comes last, so a test can see where the call was made from.
    Record("TUVerifyTable " + Number(hSession) + "|" + Text(pszTableName) + "|" +
           Text(pszDriverType) + "|" + Text(pszErrTableName) + "|" + Text(pszPassword) + "|" +
           std::to_string(iOptions) + "|" + CurrentDirectory());
    *piErrorLevel = 0;
    return ResultFor("TUVerifyTable", pszTableName);
}
#endif

#ifndef TU_WITHOUT_COUNT
DBIResult TUGetCRTblDescCount(hTUses hSession, const char* pszTableName, uint16_t* piFldCount,
                              uint16_t* piIdxCount, uint16_t* piSecRecCount,
                              uint16_t* piValChkCount, uint16_t* piRintCount, uint16_t* piOptParams,
                              uint16_t* piOptDataLen) {
    Record("TUGetCRTblDescCount " + Number(hSession) + "|" + Text(pszTableName));
    // The counts are handed out even when the scripted result is a failure.
    const std::array<uint16_t, 7> n = CountsFor(pszTableName);
    *piFldCount = n[0];
    *piIdxCount = n[1];
    *piSecRecCount = n[2];
    *piValChkCount = n[3];
    *piRintCount = n[4];
    *piOptParams = n[5];
    *piOptDataLen = n[6];
    return ResultFor("TUGetCRTblDescCount", pszTableName);
}
#endif

#ifndef TU_WITHOUT_FILL
DBIResult TUFillCRTblDesc(hTUses hSession, CRTblDesc* pTblDesc, const char* pszTableName,
                          const char* pszPassword) {
    // Recorded before the arrays are filled, so the line shows the descriptor as the caller
    // prepared it.
    Record("TUFillCRTblDesc " + Number(hSession) + "|" + Text(pszTableName) + "|" +
           Text(pszPassword) + "|" + Describe(*pTblDesc));
    const uint16_t result = ResultFor("TUFillCRTblDesc", pszTableName);
    if (result == 0) FillArrays(pTblDesc, CountsFor(pszTableName));
    return result;
}
#endif

#ifndef TU_WITHOUT_REBUILD
// Touches no file: a result of 0 leaves the table just as it was, and only the record tells what
// was asked for.
DBIResult TURebuildTable(hTUses hSession, const char* pszTableName, const char* pszDriverType,
                         const char* pszBackupName, const char* pszKeyviolName,
                         const char* pszProblemName, CRTblDesc* pTblDesc) {
    Record("TURebuildTable " + Number(hSession) + "|" + Text(pszTableName) + "|" +
           Text(pszDriverType) + "|" + Text(pszBackupName) + "|" + Text(pszKeyviolName) + "|" +
           Text(pszProblemName) + "|" + Describe(*pTblDesc) + "|" + CurrentDirectory());
    return ResultFor("TURebuildTable", pszTableName);
}
#endif

DBIResult TUGetErrorString(DBIResult iErrCode, char* pszErrorString) {
    // The code appears in decimal, so 0x2C05 reads "text of code 11269". The caller's buffer must
    // hold kTUErrorStringSize bytes. This call is not recorded.
    std::snprintf(pszErrorString, kTUErrorStringSize, "text of code %u",
                  static_cast<unsigned>(iErrCode));
    return 0;
}

// The test's side.
void TestReset() {
    Script().Reset();
}
// The next results of a function for a table ("" or null: every table).
void TestSetResult(const char* function, const char* table, uint16_t code) {
    // A later call for the same pair replaces the earlier result. The function name must match the
    // export's spelling exactly, or the entry is never looked up.
    Script().results[{function, table == nullptr ? "" : table}] = code;
}
// The seven structure counts the library gives for a table.
void TestSetCounts(const char* table, const uint16_t* counts) {
    std::array<uint16_t, 7> n{};
    // Reads exactly seven values, in the order TUGetCRTblDescCount hands them out: fields,
    // indexes, security records, validity checks, referential integrity, optional parameters,
    // optional data length.
    std::copy(counts, counts + 7, n.begin());
    Script().counts[table] = n;
}
// Every call so far, one line each.
const char* TestCalls() {
    // The pointer leads into the live record, so copy the text before the next recorded call or
    // TestReset.
    return Script().calls.c_str();
}
// Zero once every successful TUInit has been matched by a TUExit.
int TestOpenSessions() {
    return Script().open_sessions;
}
}
