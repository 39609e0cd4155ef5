// The engine's error codes: 16 bits, the category in the high byte and the
// code within it in the low byte; 0 is success. Every engine failure is an
// EngineError carrying one code and the lines of context that say which file
// and what is wrong; the toolkit turns it into its own exception in one place.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace diduriza::px {

using DBIResult = uint16_t;

// A constant added here has no message until errors.cpp gets a row for it at its place in value
// order. To split a code, shift and mask: DBIERR_KEYVIOL is 0x2601, so code >> 8 gives category
// 0x26 and code & 0xFF gives 0x01 within it.
inline constexpr DBIResult DBIERR_NONE = 0x0000;
inline constexpr DBIResult DBIERR_RECMOVED = 0x2203;
inline constexpr DBIResult DBIERR_KEYORRECDELETED = 0x2204;
inline constexpr DBIResult DBIERR_RECNOTFOUND = 0x2206;
inline constexpr DBIResult DBIERR_ENDOFBLOB = 0x2207;
inline constexpr DBIResult DBIERR_OBJNOTFOUND = 0x2208;
inline constexpr DBIResult DBIERR_FMLMEMBERNOTFOUND = 0x2209;
inline constexpr DBIResult DBIERR_BLOBFILEMISSING = 0x220A;
inline constexpr DBIResult DBIERR_LDNOTFOUND = 0x220B;
// Damaged files have category 0x23 to themselves, apart from the failures to read or write in
// 0x24, so a test of the high byte tells the two apart.
inline constexpr DBIResult DBIERR_HEADERCORRUPT = 0x2301;
inline constexpr DBIResult DBIERR_FILECORRUPT = 0x2302;
inline constexpr DBIResult DBIERR_MEMOCORRUPT = 0x2303;
// This code has no row in the message table, so its exception reads "Engine error 0x2304."; only
// the context can say more.
inline constexpr DBIResult DBIERR_BMPCORRUPT = 0x2304;
inline constexpr DBIResult DBIERR_INDEXCORRUPT = 0x2305;
inline constexpr DBIResult DBIERR_CORRUPTLOCKFILE = 0x2306;
inline constexpr DBIResult DBIERR_FAMFILEINVALID = 0x2307;
inline constexpr DBIResult DBIERR_VALFILECORRUPT = 0x2308;
inline constexpr DBIResult DBIERR_FOREIGNINDEX = 0x2309;
inline constexpr DBIResult DBIERR_READERR = 0x2401;
// ChangeJournal passes this code to ThrowForStatus when its journal cannot be created, locked,
// written, synced or renamed, along with the path concerned.
inline constexpr DBIResult DBIERR_WRITEERR = 0x2402;
inline constexpr DBIResult DBIERR_DIRNOACCESS = 0x2403;
inline constexpr DBIResult DBIERR_FILEDELETEFAIL = 0x2404;
inline constexpr DBIResult DBIERR_FILENOACCESS = 0x2405;
inline constexpr DBIResult DBIERR_ACCESSDISABLED = 0x2406;
inline constexpr DBIResult DBIERR_NOMEMORY = 0x2501;
inline constexpr DBIResult DBIERR_NOFILEHANDLES = 0x2502;
inline constexpr DBIResult DBIERR_NODISKSPACE = 0x2503;
// BuildTree also throws this when an index block has no room for two keys, so the context is
// needed to tell that from an oversized record.
inline constexpr DBIResult DBIERR_RECTOOBIG = 0x2505;
// In BuildTree this means the index ran out of blocks or levels, whatever the state of the data
// file.
inline constexpr DBIResult DBIERR_TABLEFULL = 0x2507;
inline constexpr DBIResult DBIERR_OPENTBLLIMIT = 0x250B;
inline constexpr DBIResult DBIERR_TBLLOCKLIMIT = 0x2515;
inline constexpr DBIResult DBIERR_LOCKFILELIMIT = 0x2517;
inline constexpr DBIResult DBIERR_KEYVIOL = 0x2601;
inline constexpr DBIResult DBIERR_MINVALERR = 0x2602;
inline constexpr DBIResult DBIERR_MAXVALERR = 0x2603;
inline constexpr DBIResult DBIERR_REQDERR = 0x2604;
inline constexpr DBIResult DBIERR_FORIEGNKEYERR = 0x2605;
inline constexpr DBIResult DBIERR_DETAILRECORDSEXIST = 0x2606;
inline constexpr DBIResult DBIERR_LOOKUPTABLEERR = 0x2608;
inline constexpr DBIResult DBIERR_LOOKUPTBLOPENERR = 0x2609;
inline constexpr DBIResult DBIERR_DETAILTBLOPENERR = 0x260A;
inline constexpr DBIResult DBIERR_MASTERTBLOPENERR = 0x260B;
inline constexpr DBIResult DBIERR_LINKEDTBLPROTECTED = 0x2615;
inline constexpr DBIResult DBIERR_OUTOFRANGE = 0x2701;
inline constexpr DBIResult DBIERR_INVALIDPARAM = 0x2702;
inline constexpr DBIResult DBIERR_INVALIDFILENAME = 0x2703;
inline constexpr DBIResult DBIERR_NOSUCHFILE = 0x2704;
inline constexpr DBIResult DBIERR_INVALIDHNDL = 0x2706;
inline constexpr DBIResult DBIERR_UNKNOWNTBLTYPE = 0x2707;
inline constexpr DBIResult DBIERR_UNKNOWNFILE = 0x2708;
inline constexpr DBIResult DBIERR_NOSUCHINDEX = 0x270D;
inline constexpr DBIResult DBIERR_INVALIDBLOBOFFSET = 0x270E;
inline constexpr DBIResult DBIERR_INVALIDPASSWORD = 0x271F;
inline constexpr DBIResult DBIERR_INVALIDDIR = 0x2722;
inline constexpr DBIResult DBIERR_INVALIDINDEXNAME = 0x2726;
inline constexpr DBIResult DBIERR_NOSUCHTABLE = 0x2728;
inline constexpr DBIResult DBIERR_USECOUNT = 0x2729;
inline constexpr DBIResult DBIERR_INDEXEXISTS = 0x272B;
inline constexpr DBIResult DBIERR_INDEXOPEN = 0x272C;
inline constexpr DBIResult DBIERR_INVALIDBLOBLEN = 0x272D;
inline constexpr DBIResult DBIERR_INVALIDBLOBHANDLE = 0x272E;
inline constexpr DBIResult DBIERR_TABLEOPEN = 0x272F;
inline constexpr DBIResult DBIERR_NEEDRESTRUCTURE = 0x2730;
inline constexpr DBIResult DBIERR_INVALIDMODE = 0x2731;
inline constexpr DBIResult DBIERR_INVALIDUSRPASS = 0x2734;
inline constexpr DBIResult DBIERR_INVALIDTABLENAME = 0x2737;
inline constexpr DBIResult DBIERR_INVALIDLANGDRV = 0x273B;
inline constexpr DBIResult DBIERR_INCOMPATRECSTRUCTS = 0x273D;
inline constexpr DBIResult DBIERR_LANGDRVMISMATCH = 0x2741;
// A test for category 0x28 does not catch everything to do with locks: DBIERR_TBLLOCKLIMIT
// (0x2515), DBIERR_LOCKFILELIMIT (0x2517) and DBIERR_OSLOCKVIOL (0x2B33) lie outside it.
inline constexpr DBIResult DBIERR_LOCKED = 0x2801;
inline constexpr DBIResult DBIERR_UNLOCKFAILED = 0x2802;
inline constexpr DBIResult DBIERR_FILEBUSY = 0x2803;
inline constexpr DBIResult DBIERR_DIRBUSY = 0x2804;
inline constexpr DBIResult DBIERR_FILELOCKED = 0x2805;
inline constexpr DBIResult DBIERR_DIRLOCKED = 0x2806;
inline constexpr DBIResult DBIERR_ALREADYLOCKED = 0x2807;
inline constexpr DBIResult DBIERR_NOTLOCKED = 0x2808;
inline constexpr DBIResult DBIERR_LOCKTIMEOUT = 0x2809;
inline constexpr DBIResult DBIERR_GROUPLOCKED = 0x280A;
inline constexpr DBIResult DBIERR_LOSTTBLLOCK = 0x280B;
inline constexpr DBIResult DBIERR_LOSTEXCLACCESS = 0x280C;
inline constexpr DBIResult DBIERR_NEEDEXCLACCESS = 0x280D;
inline constexpr DBIResult DBIERR_RECLOCKFAILED = 0x2812;
inline constexpr DBIResult DBIERR_NOTSUFFFIELDRIGHTS = 0x2901;
inline constexpr DBIResult DBIERR_NOTSUFFTABLERIGHTS = 0x2902;
inline constexpr DBIResult DBIERR_NOTSUFFFAMILYRIGHTS = 0x2903;
inline constexpr DBIResult DBIERR_READONLYDIR = 0x2904;
inline constexpr DBIResult DBIERR_READONLYDB = 0x2905;
inline constexpr DBIResult DBIERR_READONLYFLD = 0x2906;
inline constexpr DBIResult DBIERR_TBLENCRYPTED = 0x2907;
inline constexpr DBIResult DBIERR_NOTABLOB = 0x2A01;
inline constexpr DBIResult DBIERR_NOTINDEXED = 0x2A05;
// Read-only conditions span two categories: directory, database and field are in 0x29, table and
// index in 0x2A. A handler for all of them has to name the codes.
inline constexpr DBIResult DBIERR_TABLEREADONLY = 0x2A0B;
inline constexpr DBIResult DBIERR_NOASSOCINDEX = 0x2A0C;
inline constexpr DBIResult DBIERR_HASOPENCURSORS = 0x2A0D;
inline constexpr DBIResult DBIERR_INDEXREADONLY = 0x2A0F;
// Some conditions in this category have a near twin elsewhere, and a test for one misses the
// other: a missing file may be 0x2B02 here or DBIERR_NOSUCHFILE (0x2704), and an existing one
// 0x2B23 or DBIERR_FILEEXISTS (0x3301).
inline constexpr DBIResult DBIERR_OSENOENT = 0x2B02;
inline constexpr DBIResult DBIERR_OSENOPATH = 0x2B03;
inline constexpr DBIResult DBIERR_OSEMFILE = 0x2B04;
inline constexpr DBIResult DBIERR_OSEACCES = 0x2B05;
inline constexpr DBIResult DBIERR_OSEEXIST = 0x2B23;
inline constexpr DBIResult DBIERR_OSSHAREVIOL = 0x2B32;
inline constexpr DBIResult DBIERR_OSLOCKVIOL = 0x2B33;
inline constexpr DBIResult DBIERR_OSDRIVENOTREADY = 0x2B35;
inline constexpr DBIResult DBIERR_NETINITERR = 0x2C01;
inline constexpr DBIResult DBIERR_NETUSERLIMIT = 0x2C02;
inline constexpr DBIResult DBIERR_NETFILEVERSION = 0x2C03;
inline constexpr DBIResult DBIERR_NETFILELOCKED = 0x2C04;
inline constexpr DBIResult DBIERR_DIRNOTPRIVATE = 0x2C05;
inline constexpr DBIResult DBIERR_NETMULTIPLE = 0x2C06;
inline constexpr DBIResult DBIERR_NETUNKNOWN = 0x2C07;
inline constexpr DBIResult DBIERR_SHAREDFILE = 0x2C08;
inline constexpr DBIResult DBIERR_SHARENOTLOADED = 0x2C09;
inline constexpr DBIResult DBIERR_INTERFACEVER = 0x2F01;
// Out of date is kept distinct from corrupt: an index has this code or DBIERR_INDEXCORRUPT
// (0x2305), a .VAL file 0x2F04 or 0x2308.
inline constexpr DBIResult DBIERR_INDEXOUTOFDATE = 0x2F02;
// The message for this code says "see context", so a throw without a context line leaves the
// reader with nothing to look up.
inline constexpr DBIResult DBIERR_OLDVERSION = 0x2F03;
inline constexpr DBIResult DBIERR_VALFILEINVALID = 0x2F04;
inline constexpr DBIResult DBIERR_BLOBVERSION = 0x2F05;
inline constexpr DBIResult DBIERR_TABLELEVEL = 0x2F08;
inline constexpr DBIResult DBIERR_NOTSUPPORTED = 0x3001;
inline constexpr DBIResult DBIERR_FILEEXISTS = 0x3301;
inline constexpr DBIResult DBIERR_BLOBMODIFIED = 0x3302;
inline constexpr DBIResult DBIERR_TABLEEXISTS = 0x3304;
inline constexpr DBIResult DBIERR_PDX10TABLE = 0x3305;
inline constexpr DBIResult DBIERR_DIFFSORTORDER = 0x3401;
inline constexpr DBIResult DBIERR_DIRINUSEBYOLDVER = 0x3402;
inline constexpr DBIResult DBIERR_PDX35LDDRIVER = 0x3403;

// The engine's own message for a code; a code it has no text for gets
// "Engine error 0xNNNN.".
std::string ErrorText(DBIResult code);

// A handler that catches this as std::runtime_error sees only the message; the code, context and
// native number need the full type. To add a line on the way up, catch by non-const reference and
// rethrow with a bare throw, as ChangeJournal::Apply does. Caught by value, the line would go into
// a copy, and the bare throw would pass on the exception without it.
class EngineError : public std::runtime_error {
public:
    // context: further lines such as "Table: /data/CUSTOMER.DB" or
    // "File: ... block 7: record count exceeds the block".
    EngineError(DBIResult code, std::vector<std::string> context = {}, int32_t native = 0);

    DBIResult code() const { return code_; }
    int32_t native_error() const { return native_; }
    // The lines run from the throw outwards: those given at construction first, then each added
    // one. The reference points into the exception, so copy what must outlive the handler; a later
    // AddContext may also reallocate the list and invalidate iterators into it.
    const std::vector<std::string>& context() const { return context_; }
    // Adds a line of context (callers higher up add what they know).
    void AddContext(std::string line) { context_.push_back(std::move(line)); }

private:
    // No member function here changes the code after construction, which keeps it in step with the
    // message the base was built from.
    DBIResult code_;
    std::vector<std::string> context_;
    // Zero unless the thrower passes a number, and it does not appear in what().
    int32_t native_;
};

}  // namespace diduriza::px
