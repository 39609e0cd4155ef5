// The database engine's functions that the component calls directly, and the
// engine records they and the verify-and-rebuild library exchange. The records
// keep the engine's packed layout and member order; members that are pointers
// make the records larger on a 64-bit build, so each size is asserted for the
// pointer width in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "paradox/errors.h"

// The result type and the codes are the engine's own (paradox/errors.h), so
// that this file and toolkit/dbi_errors.h can be included together.
using diduriza::px::DBIResult;  // 0 = success; category in the high byte
using diduriza::px::DBIERR_NONE;

using BOOL16 = uint16_t;
using BOOL = int32_t;
using UINT16 = uint16_t;
using INT16 = int16_t;
using BYTE = uint8_t;

// An engine database connection; TDatabase::Handle() hands one out.
using hDBIDb = struct DBIDbObject*;

inline constexpr int DBIMAXNAMELEN = 31;
inline constexpr int DBIMAXTBLNAMELEN = 260;
inline constexpr int DBIMAXPATHLEN = 260;
inline constexpr int DBIMAXFLDSINKEY = 16;
inline constexpr int DBIMAXKEYEXPLEN = 220;
inline constexpr int DBIMAXVCHKLEN = 255;
inline constexpr int DBIMAXPICTLEN = 175;
inline constexpr int DBIMAXFLDSINSEC = 256;
inline constexpr int DBIMAXMSGLEN = 127;

using DBINAME = char[DBIMAXNAMELEN + 1];
using DBITBLNAME = char[DBIMAXTBLNAMELEN + 1];
using DBIPATH = char[DBIMAXPATHLEN + 1];
using DBIKEY = UINT16[DBIMAXFLDSINKEY];
using DBIKEYEXP = char[DBIMAXKEYEXPLEN + 1];
using DBIVCHK = BYTE[DBIMAXVCHKLEN + 1];
using DBIPICT = char[DBIMAXPICTLEN + 1];
using DBIMSG = char[DBIMAXMSGLEN + 1];

// Enumerations are 4 bytes wide in the engine's records.
enum CROpType : int32_t {
    crNOOP = 0, crADD = 1, crCOPY = 2, crMODIFY = 3, crDROP = 4, crREDO = 5,
    crTABLE = 6, crGROUP = 7, crFAMILY = 8, crDONE = 9, crDROPADD = 10,
};
enum FLDVchk : int32_t { fldvNOCHECKS = 0, fldvHASCHECKS = 1, fldvUNKNOWN = 2 };
enum FLDRights : int32_t { fldrREADWRITE = 0, fldrREADONLY = 1, fldrNONE = 2, fldrUNKNOWN = 3 };
enum PRVType : int32_t {
    prvNONE = 0, prvREADONLY = 1, prvMODIFY = 3, prvINSERT = 7, prvINSDEL = 0x0F,
    prvFULL = 0x1F, prvUNKNOWN = 0xFF,
};
enum LKUPType : int32_t {
    lkupNONE = 0, lkupPRIVATE = 1, lkupALLCORRESP = 2, lkupHELP = 3, lkupALLCORRESPHELP = 4,
};
enum RINTType : int32_t { rintMASTER = 0, rintDEPENDENT = 1 };
enum RINTQual : int32_t { rintRESTRICT = 0, rintCASCADE = 1 };

// Logical field types of FLDDesc.iFldType and their subtypes (iSubType).
inline constexpr UINT16 fldZSTRING = 1;
inline constexpr UINT16 fldDATE = 2;
inline constexpr UINT16 fldBLOB = 3;
inline constexpr UINT16 fldBOOL = 4;
inline constexpr UINT16 fldINT16 = 5;
inline constexpr UINT16 fldINT32 = 6;
inline constexpr UINT16 fldFLOAT = 7;
inline constexpr UINT16 fldBCD = 8;
inline constexpr UINT16 fldBYTES = 9;
inline constexpr UINT16 fldTIME = 10;
inline constexpr UINT16 fldTIMESTAMP = 11;
inline constexpr UINT16 fldstMONEY = 21;
inline constexpr UINT16 fldstMEMO = 22;
inline constexpr UINT16 fldstBINARY = 23;
inline constexpr UINT16 fldstFMTMEMO = 24;
inline constexpr UINT16 fldstOLEOBJ = 25;
inline constexpr UINT16 fldstGRAPHIC = 26;
inline constexpr UINT16 fldstAUTOINC = 29;

#pragma pack(push, 1)

struct FLDDesc {          // offset
    UINT16 iFldNum;       //  0  1..n
    DBINAME szName;       //  2
    UINT16 iFldType;      // 34
    UINT16 iSubType;      // 36
    INT16 iUnits1;        // 38  characters or digits
    INT16 iUnits2;        // 40  decimals
    UINT16 iOffset;       // 42
    UINT16 iLen;          // 44
    UINT16 iNullOffset;   // 46
    FLDVchk efldvVchk;    // 48
    FLDRights efldrRights;// 52
    BOOL16 bCalcField;    // 56
    UINT16 iUnUsed[2];    // 58
};

struct IDXDesc {               // offset
    DBITBLNAME szName;         //   0
    UINT16 iIndexId;           // 261
    DBINAME szTagName;         // 263
    DBINAME szFormat;          // 295
    BOOL16 bPrimary;           // 327
    BOOL16 bUnique;            // 329
    BOOL16 bDescending;        // 331
    BOOL16 bMaintained;        // 333
    BOOL16 bSubset;            // 335
    BOOL16 bExpIdx;            // 337
    UINT16 iCost;              // 339
    UINT16 iFldsInKey;         // 341
    UINT16 iKeyLen;            // 343
    BOOL16 bOutofDate;         // 345
    UINT16 iKeyExpType;        // 347
    DBIKEY aiKeyFld;           // 349
    DBIKEYEXP szKeyExp;        // 381
    DBIKEYEXP szKeyCond;       // 602
    BOOL16 bCaseInsensitive;   // 823
    UINT16 iBlockSize;         // 825
    UINT16 iRestrNum;          // 827
    BOOL16 abDescending[DBIMAXFLDSINKEY];  // 829
    UINT16 iUnUsed[16];        // 861
};

struct SECDesc {                       // offset
    UINT16 iSecNum;                    //  0
    PRVType eprvTable;                 //  2
    UINT16 iFamRights;                 //  6
    DBINAME szPassword;                //  8
    PRVType aprvFld[DBIMAXFLDSINSEC];  // 40
};

struct VCHKDesc {          // offset
    UINT16 iFldNum;        //   0
    BOOL16 bRequired;      //   2
    BOOL16 bHasMinVal;     //   4
    BOOL16 bHasMaxVal;     //   6
    BOOL16 bHasDefVal;     //   8
    DBIVCHK aMinVal;       //  10
    DBIVCHK aMaxVal;       // 266
    DBIVCHK aDefVal;       // 522
    DBIPICT szPict;        // 778
    LKUPType elkupType;    // 954
    DBIPATH szLkupTblName; // 958
};

struct RINTDesc {          // offset
    UINT16 iRintNum;       //   0
    DBINAME szRintName;    //   2
    RINTType eType;        //  34
    DBIPATH szTblName;     //  38
    RINTQual eModOp;       // 299
    RINTQual eDelOp;       // 303
    UINT16 iFldCount;      // 307
    DBIKEY aiThisTabFld;   // 309
    DBIKEY aiOthTabFld;    // 341
};

struct DBDesc {         // offset
    DBINAME szName;     //   0  alias
    DBINAME szText;     //  32
    DBIPATH szPhyName;  //  64  the alias's directory
    DBINAME szDbType;   // 325
};

// Create / restructure descriptor. Offsets are those of the 32-bit layout
// (4-byte pointers); on a 64-bit build every pointer member is 8 bytes.
struct CRTblDesc {                // offset (32-bit)
    DBITBLNAME szTblName;         //   0
    DBINAME szTblType;            // 261
    DBIPATH szErrTblName;         // 293
    DBINAME szUserName;           // 554
    DBINAME szPassword;           // 586
    BOOL16 bProtected;            // 618
    BOOL16 bPack;                 // 620
    UINT16 iFldCount;             // 622
    CROpType* pecrFldOp;          // 624
    FLDDesc* pfldDesc;            // 628
    UINT16 iIdxCount;             // 632
    CROpType* pecrIdxOp;          // 634
    IDXDesc* pidxDesc;            // 638
    UINT16 iSecRecCount;          // 642
    CROpType* pecrSecOp;          // 644
    SECDesc* psecDesc;            // 648
    UINT16 iValChkCount;          // 652
    CROpType* pecrValChkOp;       // 654
    VCHKDesc* pvchkDesc;          // 658
    UINT16 iRintCount;            // 662
    CROpType* pecrRintOp;         // 664
    RINTDesc* printDesc;          // 668
    UINT16 iOptParams;            // 672
    FLDDesc* pfldOptParams;       // 674
    BYTE* pOptData;               // 678
};

#pragma pack(pop)

static_assert(sizeof(FLDDesc) == 62);
static_assert(sizeof(IDXDesc) == 893);
static_assert(sizeof(SECDesc) == 1064);
static_assert(sizeof(VCHKDesc) == 1219);
static_assert(sizeof(RINTDesc) == 373);
static_assert(sizeof(DBDesc) == 357);
// 682 bytes of which 12 pointers of 4 bytes on a 32-bit build.
static_assert(sizeof(CRTblDesc) == 682 - 12 * 4 + 12 * sizeof(void*));
static_assert(offsetof(CRTblDesc, pecrFldOp) == 624);
static_assert(offsetof(IDXDesc, abDescending) == 829);
static_assert(offsetof(VCHKDesc, szLkupTblName) == 958);
static_assert(offsetof(RINTDesc, aiOthTabFld) == 341);
static_assert(offsetof(DBDesc, szPhyName) == 64);

// The four engine functions called directly. Texts are NUL-terminated.

// Takes the persistent exclusive lock on a table name in the database of hDb.
// 0 = the lock is held; any other result = refused.
DBIResult DbiAcqPersistTableLock(hDBIDb hDb, const char* pszTableName, const char* pszDriverType);
// Releases a persistent lock taken through any connection of this session.
DBIResult DbiRelPersistTableLock(hDBIDb hDb, const char* pszTableName, const char* pszDriverType);
// Copies a table family inside the database of hDb; with bOverWrite the
// destination family is replaced.
DBIResult DbiCopyTable(hDBIDb hDb, BOOL bOverWrite, const char* pszSrcTableName,
                       const char* pszSrcDriverType, const char* pszDestTableName);
// Describes a database (an alias): szPhyName is its directory.
DBIResult DbiGetDatabaseDesc(const char* pszName, DBDesc* pdbDesc);
