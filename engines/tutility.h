// The verify-and-rebuild library's exported functions, looked up by name in
// the module at run time. Each returns a result from the engine's code space
// (0 = success) and takes NUL-terminated texts.
#pragma once

#include <cstdint>

#include "engines/idapi.h"

using hTUses = uint16_t;  // a library session

// Exported names.
inline constexpr const char* kTUInit = "TUInit";
inline constexpr const char* kTUExit = "TUExit";
inline constexpr const char* kTUVerifyTable = "TUVerifyTable";
inline constexpr const char* kTUGetCRTblDescCount = "TUGetCRTblDescCount";
inline constexpr const char* kTUFillCRTblDesc = "TUFillCRTblDesc";
inline constexpr const char* kTURebuildTable = "TURebuildTable";
inline constexpr const char* kTUGetErrorString = "TUGetErrorString";
inline constexpr const char* kTUSetProgressCallback = "TUSetProgressCallback";

// The error text buffer handed to TUGetErrorString: at most 127 characters and a zero.
inline constexpr int kTUErrorStringSize = 128;

extern "C" {
// Opens a session and writes its handle.
using pfTUInit = DBIResult (*)(hTUses* phSession);
using pfTUExit = DBIResult (*)(hTUses hSession);
// Verifies a table; options 0 = none; *piErrorLevel is written, never read by callers.
using pfTUVerifyTable = DBIResult (*)(hTUses hSession, const char* pszTableName,
                                      const char* pszDriverType, const char* pszErrTableName,
                                      const char* pszPassword, int32_t iOptions,
                                      int32_t* piErrorLevel);
// The sizes of the arrays a CRTblDesc needs for the table; pOptData holds
// 128 bytes for each of *piOptDataLen (one per optional parameter).
using pfTUGetCRTblDescCount = DBIResult (*)(hTUses hSession, const char* pszTableName,
                                            uint16_t* piFldCount, uint16_t* piIdxCount,
                                            uint16_t* piSecRecCount, uint16_t* piValChkCount,
                                            uint16_t* piRintCount, uint16_t* piOptParams,
                                            uint16_t* piOptDataLen);
// Fills a CRTblDesc whose arrays are sized from TUGetCRTblDescCount of the same table.
using pfTUFillCRTblDesc = DBIResult (*)(hTUses hSession, CRTblDesc* pTblDesc,
                                        const char* pszTableName, const char* pszPassword);
// Rebuilds a damaged table after the descriptor; the three work tables are
// bare names in the current directory.
using pfTURebuildTable = DBIResult (*)(hTUses hSession, const char* pszTableName,
                                       const char* pszDriverType, const char* pszBackupName,
                                       const char* pszKeyviolName, const char* pszProblemName,
                                       CRTblDesc* pTblDesc);
// Writes the text of a result code into a 128-byte buffer.
using pfTUGetErrorString = DBIResult (*)(DBIResult iErrCode, char* pszErrorString);
// Progress of a session's rebuild: blocks done of blocks found, with the
// pointer given when the callback was set. Called on the rebuilding thread.
using pfTUProgress = void (*)(uint32_t iDone, uint32_t iFound, void* pUser);
// Sets (or, with a null function, clears) the session's progress callback.
using pfTUSetProgressCallback = DBIResult (*)(hTUses hSession, pfTUProgress pfnProgress,
                                              void* pUser);
}
