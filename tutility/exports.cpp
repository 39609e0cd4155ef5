// The library's exported functions. Every one checks its session and its
// arguments, and turns every failure into a result code: no exception
// leaves the library.
#include <cstring>
#include <filesystem>
#include <new>
#include <type_traits>

#include "engines/tutility.h"
#include "paradox/family_file.h"
#include "paradox/format/db_format.h"
#include "paradox/integrity.h"
#include "paradox/salvage/rebuild.h"
#include "paradox/salvage/work_tables.h"
#include "paradox/secondary_index.h"
#include "paradox/write/table_writer.h"
#include "system/env.h"
#include "system/path.h"
#include "tutility/descriptor.h"
#include "tutility/sessions.h"

// Lets an outside program verify, describe and rebuild a Paradox table through plain C calls. Most
// calls take a handle from TUInit, turn names into paths with PathOf, hand the work to the px
// layer and run inside Guard. A rebuild needs a filled descriptor: TUGetCRTblDescCount gives the
// sizes, the caller provides arrays of those sizes, TUFillCRTblDesc fills them and TURebuildTable
// reads them back. The progress callback is the one thing kept between calls, stored with the
// session and picked up when a rebuild starts.
#define TU_EXPORT extern "C" __attribute__((visibility("default")))

namespace diduriza::tutility {
namespace {

using px::EngineError;

// Runs an exported function's body. Since it is noexcept, an exception that got past the handlers
// would end the process, so the catch-all has to stay last.
template <typename F>
DBIResult Guard(F&& body) noexcept {
    try {
        return body();
    } catch (const EngineError& e) {
        // An exception that carries the success code would look like success to the caller, so it
        // is reported as a bad parameter.
        return e.code() == px::DBIERR_NONE ? px::DBIERR_INVALIDPARAM : e.code();
    } catch (const std::bad_alloc&) {
        return px::DBIERR_NOMEMORY;
    } catch (...) {
        // Standard library failures land here too, such as current_path() throwing in PathOf when
        // the working directory is gone.
        return px::DBIERR_INVALIDPARAM;
    }
}

void RequireSession(hTUses h) {
    if (!IsSession(h)) throw EngineError(px::DBIERR_INVALIDHNDL, {"no such library session"});
}

// Names come as the caller built them, "\" separated, or bare for the work
// tables, which then lie in the current directory.
std::string PathOf(const char* name) {
    if (name == nullptr || *name == '\0') throw EngineError(px::DBIERR_INVALIDPARAM, {"no name"});
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // Tested after the separators are converted, so "\data\T.DB" counts as absolute and stays
    // "/data/T.DB", while "T.DB" is placed under the current directory. The path cannot be empty
    // here, which front() needs.
    if (path.front() != '/') path = sys::JoinPath(std::filesystem::current_path().string(), path);
    return path;
}

// A null or empty driver means Paradox, and case is ignored, so "Paradox" passes as well.
void RequireParadox(const char* driver) {
    if (driver != nullptr && *driver != '\0' && !sys::EqualsIgnoreCase(driver, "PARADOX"))
        throw EngineError(px::DBIERR_UNKNOWNTBLTYPE, {std::string("Driver: ") + driver});
}

px::OpenOptions OpenWith(const char* password) {
    px::OpenOptions o;
    // An empty password counts as none: the list stays empty instead of holding an empty entry.
    if (password != nullptr && *password != '\0') o.passwords = {password};
    return o;
}

// What the integrity check found, or the one problem that kept it from
// running (no such table, a wrong password, a file that cannot be read).
struct Verdict {
    std::vector<px::Problem> problems;
    // When false, problems holds exactly one entry, and TUVerifyTable relies on that when it takes
    // the front one's code.
    bool ran = true;
};

Verdict Verify(const std::string& path, const char* password) {
    try {
        return {px::CheckIntegrity(path, OpenWith(password)).problems, true};
    } catch (const EngineError& e) {
        // The failure becomes an ordinary problem entry, so it can be written to the results table
        // like damage. Other exception types pass through to Guard, and then no results table is
        // written.
        px::Problem p;
        p.code = e.code();
        p.file = path;
        // The last context string is used only when there are at least two; with none or one, the
        // general text for the code stands in.
        p.what = e.context().size() > 1 ? e.context().back() : px::ErrorText(e.code());
        return {{p}, false};
    }
}

// The counts come from the headers alone: no password needed, as the call
// takes none. Only the structure must hold: the rebuild recounts the
// records and blocks.
DescriptorCounts CountStructure(const std::string& path) {
    namespace df = px::db_format;
    sys::Env* env = sys::InstalledEnv();
    const auto db = px::FamilyFile::Open(env, path, px::FileKind::kTable, px::DBIERR_NOSUCHTABLE,
                                         px::HeaderCheck::kStructure);
    const px::FileHeader& h = db->header();
    px::TableDescription d;
    d.fields.resize(h.fields.size());
    d.key_fields = h.file_type == df::kFileTypeKeyed ? h.key_fields : 0;
    for (const px::IndexInfo& i : px::FindSecondaryIndexes(env, px::TableLocation::FromPath(db->path()), h)) {
        if (!i.fields.empty()) d.indexes.emplace_back();
    }
    return CountsOf(d);
}

}  // namespace
}  // namespace diduriza::tutility

using namespace diduriza;
using namespace diduriza::tutility;

TU_EXPORT DBIResult TUInit(hTUses* phSession) {
    return Guard([&] {
        if (phSession == nullptr) return px::DBIERR_INVALIDPARAM;
        const auto h = OpenSession();
        // With the session table full, the caller's handle variable is left untouched.
        if (!h) return px::DBIERR_NOMEMORY;
        *phSession = *h;
        return px::DBIERR_NONE;
    });
}

TU_EXPORT DBIResult TUExit(hTUses hSession) {
    // Closing the same handle twice gives the invalid handle code the second time.
    return Guard([&] { return CloseSession(hSession) ? px::DBIERR_NONE : px::DBIERR_INVALIDHNDL; });
}

TU_EXPORT DBIResult TUSetProgressCallback(hTUses hSession, pfTUProgress pfnProgress, void* pUser) {
    return Guard([&] {
        // A null function turns reporting off. pUser is stored as a bare pointer, so what it
        // points to must outlive the rebuilds that use it.
        return SetProgress(hSession, {pfnProgress, pUser}) ? px::DBIERR_NONE
                                                           : px::DBIERR_INVALIDHNDL;
    });
}

TU_EXPORT DBIResult TUVerifyTable(hTUses hSession, const char* pszTableName,
                                  const char* pszDriverType, const char* pszErrTableName,
                                  const char* pszPassword, int32_t /*iOptions*/,
                                  int32_t* piErrorLevel) {
    return Guard([&] {
        RequireSession(hSession);
        RequireParadox(pszDriverType);
        const std::string path = PathOf(pszTableName);
        // Stays -1 if the check or the writing of the results table throws, which tells "no
        // result" apart from 0 problems.
        if (piErrorLevel != nullptr) *piErrorLevel = -1;
        const Verdict verdict = Verify(path, pszPassword);
        if (pszErrTableName != nullptr && *pszErrTableName != '\0')
            px::WriteProblemList(sys::InstalledEnv(), PathOf(pszErrTableName), verdict.problems);
        if (piErrorLevel != nullptr)
            *piErrorLevel = static_cast<int32_t>(std::min<size_t>(verdict.problems.size(), INT32_MAX));
        // A check that ran has verified the table, damaged or not: the damage
        // is in the results table and the level. Only a check that could not
        // run is a failure, so a damaged table can still be counted and
        // rebuilt from its own structure when no backup verifies.
        return verdict.ran ? px::DBIERR_NONE : verdict.problems.front().code;
    });
}

TU_EXPORT DBIResult TUGetCRTblDescCount(hTUses hSession, const char* pszTableName,
                                        uint16_t* piFldCount, uint16_t* piIdxCount,
                                        uint16_t* piSecRecCount, uint16_t* piValChkCount,
                                        uint16_t* piRintCount, uint16_t* piOptParams,
                                        uint16_t* piOptDataLen) {
    return Guard([&] {
        RequireSession(hSession);
        uint16_t* out[] = {piFldCount,  piIdxCount,  piSecRecCount, piValChkCount,
                           piRintCount, piOptParams, piOptDataLen};
        // All seven pointers are checked before the table is opened, and the counts are stored
        // only after they have all been worked out, so a failed call changes none of them.
        for (uint16_t* p : out) {
            if (p == nullptr) return px::DBIERR_INVALIDPARAM;
        }
        const DescriptorCounts c = CountStructure(PathOf(pszTableName));
        *piFldCount = c.fields;
        *piIdxCount = c.indexes;
        *piSecRecCount = c.security;
        *piValChkCount = c.validity_checks;
        *piRintCount = c.integrity_links;
        *piOptParams = c.optional_params;
        *piOptDataLen = c.optional_data;
        return px::DBIERR_NONE;
    });
}

TU_EXPORT DBIResult TUFillCRTblDesc(hTUses hSession, CRTblDesc* pTblDesc,
                                    const char* pszTableName, const char* pszPassword) {
    return Guard([&] {
        RequireSession(hSession);
        if (pTblDesc == nullptr) return px::DBIERR_INVALIDPARAM;
        // A damaged table gives its own structure when no backup verified.
        const auto table = px::Table::OpenStructure(PathOf(pszTableName), OpenWith(pszPassword));
        FillDescriptor(px::DescribeTable(*table), pszPassword == nullptr ? "" : pszPassword,
                       pTblDesc);
        SetFilledFrom(hSession, pTblDesc, table->Info().path);
        return px::DBIERR_NONE;
    });
}

TU_EXPORT DBIResult TURebuildTable(hTUses hSession, const char* pszTableName,
                                   const char* pszDriverType, const char* pszBackupName,
                                   const char* pszKeyviolName, const char* pszProblemName,
                                   CRTblDesc* pTblDesc) {
    return Guard([&] {
        RequireSession(hSession);
        RequireParadox(pszDriverType);
        if (pTblDesc == nullptr) return px::DBIERR_INVALIDPARAM;
        const px::TableDescription description = ReadDescriptor(*pTblDesc);
        const px::RebuildPaths paths{PathOf(pszTableName), PathOf(pszBackupName),
                                     PathOf(pszKeyviolName), PathOf(pszProblemName)};
        px::RebuildOptions options;
        options.structure_from = FilledFrom(hSession, pTblDesc);
        const Progress progress = ProgressOf(hSession);
        if (progress.function != nullptr) {
            options.progress = [progress](uint32_t done, uint32_t found) {
                progress.function(done, found, progress.user);
            };
        }
        const px::RebuildReport report = px::RebuildTable(paths, description, options);
        if (!report.check.ok()) return report.check.problems.front().code;
        // A sound new table that is not all the old one was (an index gone
        // with its definition, rows the damage took) is no success: the
        // problem table says what is missing, the result that something is.
        if (report.indexes_lost > 0) return px::DBIERR_INDEXCORRUPT;
        return report.RowsLost() > 0 ? px::DBIERR_FILECORRUPT : px::DBIERR_NONE;
    });
}

TU_EXPORT DBIResult TUGetErrorString(DBIResult iErrCode, char* pszErrorString) {
    return Guard([&] {
        if (pszErrorString == nullptr) return px::DBIERR_INVALIDPARAM;
        const std::string text = px::ErrorText(iErrCode);
        // Leaves one byte for the terminator and cuts longer text; the caller's buffer must hold
        // kTUErrorStringSize bytes.
        const size_t n = std::min<size_t>(text.size(), kTUErrorStringSize - 1);
        std::memcpy(pszErrorString, text.data(), n);
        pszErrorString[n] = '\0';
        return px::DBIERR_NONE;
    });
}

// C linkage names carry no parameter types, so a signature that drifted from the header's pointer
// types would still link; these checks stop the build instead.
static_assert(std::is_same_v<decltype(&TUInit), pfTUInit>);
static_assert(std::is_same_v<decltype(&TUExit), pfTUExit>);
static_assert(std::is_same_v<decltype(&TUSetProgressCallback), pfTUSetProgressCallback>);
static_assert(std::is_same_v<decltype(&TUVerifyTable), pfTUVerifyTable>);
static_assert(std::is_same_v<decltype(&TUGetCRTblDescCount), pfTUGetCRTblDescCount>);
static_assert(std::is_same_v<decltype(&TUFillCRTblDesc), pfTUFillCRTblDesc>);
static_assert(std::is_same_v<decltype(&TURebuildTable), pfTURebuildTable>);
static_assert(std::is_same_v<decltype(&TUGetErrorString), pfTUGetErrorString>);
