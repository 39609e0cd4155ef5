/*
 * Turns an engine code into the message its exception carries. Constructing an EngineError calls
 * ErrorText, which searches a table fixed at compile time, and the result goes into the
 * std::runtime_error base, where what() finds it. The lines of context are kept in a member of
 * their own and do not enter the message, so a handler that wants to report both has to read both.
 * The lookup changes no state, so ErrorText can also be called by itself, in whatever order, for a
 * code that was never thrown.
 */
#include "paradox/errors.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace diduriza::px {
namespace {

// One row of the message table. The text points at a string literal, which lives as long as the
// program, so a row owns nothing and the table can be constexpr. A new row goes where its code
// falls by value, not beside a related name: 0x2715, say, would belong between
// DBIERR_INVALIDBLOBOFFSET (0x270E) and DBIERR_INVALIDPASSWORD (0x271F). Two codes may share a
// text, as DBIERR_OSEEXIST and DBIERR_FILEEXISTS do, so a message does not identify its code.
struct CodeText {
    DBIResult code;
    const char* text;
};

// Sorted by code.
constexpr CodeText kTexts[] = {
    {DBIERR_NONE, "Successful completion."},
    {DBIERR_RECMOVED, "Record moved because key value changed."},
    {DBIERR_KEYORRECDELETED, "Record/Key deleted."},
    {DBIERR_RECNOTFOUND, "Could not find record."},
    {DBIERR_ENDOFBLOB, "End of BLOB."},
    {DBIERR_OBJNOTFOUND, "Could not find object."},
    {DBIERR_FMLMEMBERNOTFOUND, "Could not find family member."},
    {DBIERR_BLOBFILEMISSING, "BLOB file is missing."},
    {DBIERR_LDNOTFOUND, "Could not find language driver."},
    {DBIERR_HEADERCORRUPT, "Corrupt table/index header."},
    {DBIERR_FILECORRUPT, "Corrupt file - other than header."},
    {DBIERR_MEMOCORRUPT, "Corrupt Memo/BLOB file."},
    {DBIERR_INDEXCORRUPT, "Corrupt index."},
    {DBIERR_CORRUPTLOCKFILE, "Corrupt lock file."},
    {DBIERR_FAMFILEINVALID, "Corrupt family file."},
    {DBIERR_VALFILECORRUPT, "Corrupt or missing .VAL file."},
    {DBIERR_FOREIGNINDEX, "Foreign index file format."},
    {DBIERR_READERR, "Read failure."},
    {DBIERR_WRITEERR, "Write failure."},
    {DBIERR_DIRNOACCESS, "Cannot access directory."},
    {DBIERR_FILEDELETEFAIL, "File Delete operation failed."},
    {DBIERR_FILENOACCESS, "Cannot access file."},
    {DBIERR_ACCESSDISABLED, "Access to table disabled because of previous error."},
    {DBIERR_NOMEMORY, "Insufficient memory for this operation."},
    {DBIERR_NOFILEHANDLES, "Not enough file handles."},
    {DBIERR_NODISKSPACE, "Insufficient disk space."},
    {DBIERR_RECTOOBIG, "Record size is too big for table."},
    {DBIERR_TABLEFULL, "Table is full."},
    {DBIERR_OPENTBLLIMIT, "Too many open tables."},
    {DBIERR_TBLLOCKLIMIT, "Too many table locks."},
    {DBIERR_LOCKFILELIMIT, "Lock file has grown too large."},
    {DBIERR_KEYVIOL, "Key violation."},
    {DBIERR_MINVALERR, "Minimum validity check failed."},
    {DBIERR_MAXVALERR, "Maximum validity check failed."},
    {DBIERR_REQDERR, "Field value required."},
    {DBIERR_FORIEGNKEYERR, "Master record missing."},
    {DBIERR_DETAILRECORDSEXIST, "Master has detail records. Cannot delete or modify."},
    {DBIERR_LOOKUPTABLEERR, "Field value out of lookup table range."},
    {DBIERR_LOOKUPTBLOPENERR, "Lookup Table Open operation failed."},
    {DBIERR_DETAILTBLOPENERR, "Detail Table Open operation failed."},
    {DBIERR_MASTERTBLOPENERR, "Master Table Open operation failed."},
    {DBIERR_LINKEDTBLPROTECTED, "A table linked by referential integrity requires password to open."},
    {DBIERR_OUTOFRANGE, "Number is out of range."},
    {DBIERR_INVALIDPARAM, "Invalid parameter."},
    {DBIERR_INVALIDFILENAME, "Invalid file name."},
    {DBIERR_NOSUCHFILE, "File does not exist."},
    {DBIERR_INVALIDHNDL, "Invalid handle to the function."},
    {DBIERR_UNKNOWNTBLTYPE, "Unknown table type."},
    {DBIERR_UNKNOWNFILE, "Cannot open file."},
    {DBIERR_NOSUCHINDEX, "Index does not exist."},
    {DBIERR_INVALIDBLOBOFFSET, "Invalid offset into the BLOB."},
    {DBIERR_INVALIDPASSWORD, "Invalid password given."},
    {DBIERR_INVALIDDIR, "Invalid directory."},
    {DBIERR_INVALIDINDEXNAME, "Invalid index/tag name."},
    {DBIERR_NOSUCHTABLE, "Table does not exist."},
    {DBIERR_USECOUNT, "Table has too many users."},
    {DBIERR_INDEXEXISTS, "Index already exists."},
    {DBIERR_INDEXOPEN, "Index is open."},
    {DBIERR_INVALIDBLOBLEN, "Invalid BLOB length."},
    {DBIERR_INVALIDBLOBHANDLE, "Invalid BLOB handle in record buffer."},
    {DBIERR_TABLEOPEN, "Table is open."},
    {DBIERR_NEEDRESTRUCTURE, "Need to do (hard) restructure."},
    {DBIERR_INVALIDMODE, "Invalid mode."},
    {DBIERR_INVALIDUSRPASS, "Unknown user name or password."},
    {DBIERR_INVALIDTABLENAME, "Invalid table name."},
    {DBIERR_INVALIDLANGDRV, "Invalid language Driver."},
    {DBIERR_INCOMPATRECSTRUCTS, "Incompatible record structures."},
    {DBIERR_LANGDRVMISMATCH, "Language Drivers of Table and Index do not match"},
    {DBIERR_LOCKED, "Record locked by another user."},
    {DBIERR_UNLOCKFAILED, "Unlock failed."},
    {DBIERR_FILEBUSY, "Table is busy."},
    {DBIERR_DIRBUSY, "Directory is busy."},
    {DBIERR_FILELOCKED, "File is locked."},
    {DBIERR_DIRLOCKED, "Directory is locked."},
    {DBIERR_ALREADYLOCKED, "Record already locked by this session."},
    {DBIERR_NOTLOCKED, "Object not locked."},
    {DBIERR_LOCKTIMEOUT, "Lock time out."},
    {DBIERR_GROUPLOCKED, "Key group is locked."},
    {DBIERR_LOSTTBLLOCK, "Table lock was lost."},
    {DBIERR_LOSTEXCLACCESS, "Exclusive access was lost."},
    {DBIERR_NEEDEXCLACCESS, "Table cannot be opened for exclusive use."},
    {DBIERR_RECLOCKFAILED, "Record lock failed."},
    {DBIERR_NOTSUFFFIELDRIGHTS, "Insufficient field rights for operation."},
    {DBIERR_NOTSUFFTABLERIGHTS, "Insufficient table rights for operation. Password required."},
    {DBIERR_NOTSUFFFAMILYRIGHTS, "Insufficient family rights for operation."},
    {DBIERR_READONLYDIR, "This directory is read only."},
    {DBIERR_READONLYDB, "Database is read only."},
    {DBIERR_READONLYFLD, "Trying to modify read-only field."},
    {DBIERR_TBLENCRYPTED, "Encrypted dBASE tables not supported."},
    {DBIERR_NOTABLOB, "Field is not a BLOB."},
    {DBIERR_NOTINDEXED, "Table is not indexed."},
    {DBIERR_TABLEREADONLY, "Table is read only."},
    {DBIERR_NOASSOCINDEX, "No associated index."},
    {DBIERR_HASOPENCURSORS, "Table(s) open. Cannot perform this operation."},
    {DBIERR_INDEXREADONLY, "Index is read only."},
    {DBIERR_OSENOENT, "File or directory does not exist."},
    {DBIERR_OSENOPATH, "Path not found."},
    {DBIERR_OSEMFILE, "Too many open files. You may need to increase MAXFILEHANDLE limit in IDAPI configuration."},
    {DBIERR_OSEACCES, "Permission denied."},
    {DBIERR_OSEEXIST, "File already exists."},
    {DBIERR_OSSHAREVIOL, "Share violation."},
    {DBIERR_OSLOCKVIOL, "Lock violation."},
    {DBIERR_OSDRIVENOTREADY, "Drive not ready."},
    {DBIERR_NETINITERR, "Network initialization failed."},
    {DBIERR_NETUSERLIMIT, "Network user limit exceeded."},
    {DBIERR_NETFILEVERSION, "Wrong .NET file version."},
    {DBIERR_NETFILELOCKED, "Cannot lock network file."},
    {DBIERR_DIRNOTPRIVATE, "Directory is not private."},
    {DBIERR_NETMULTIPLE, "Directory is controlled by other .NET file."},
    {DBIERR_NETUNKNOWN, "Unknown network error."},
    {DBIERR_SHAREDFILE, "Not initialized for accessing network files."},
    {DBIERR_SHARENOTLOADED, "SHARE not loaded. It is required to share local files."},
    {DBIERR_INTERFACEVER, "Interface mismatch. Engine version different."},
    {DBIERR_INDEXOUTOFDATE, "Index is out of date."},
    {DBIERR_OLDVERSION, "Older version (see context)."},
    {DBIERR_VALFILEINVALID, ".VAL file is out of date."},
    {DBIERR_BLOBVERSION, "BLOB file version is too old."},
    {DBIERR_TABLELEVEL, "Higher table level required"},
    {DBIERR_NOTSUPPORTED, "Capability not supported."},
    {DBIERR_FILEEXISTS, "File already exists."},
    {DBIERR_BLOBMODIFIED, "BLOB has been modified."},
    {DBIERR_TABLEEXISTS, "Table already exists."},
    {DBIERR_PDX10TABLE, "Paradox 1.0 tables are not supported."},
    {DBIERR_DIFFSORTORDER, "Different sort order."},
    {DBIERR_DIRINUSEBYOLDVER, "Directory in use by earlier version of Paradox."},
    {DBIERR_PDX35LDDRIVER, "Needs Paradox 3.5-compatible language driver."},
};

}  // namespace

// Finds the row by binary search and falls back to a message showing the number, so a caller gets
// readable text for whatever 16-bit value it passes and needs no check of its own. The result is
// an owned string in both cases and stays valid however long the caller keeps it.
std::string ErrorText(DBIResult code) {
    // The search relies on the rows being in ascending order of code. A row out of place could
    // hide the texts of other codes as well as its own, and nothing here would report it: those
    // codes would just get the numeric message. The lambda takes a row first and a bare code
    // second because lower_bound calls it with the element before the value sought.
    auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), code,
                               [](const CodeText& entry, DBIResult c) { return entry.code < c; });
    // lower_bound stops at the first row whose code is not below the one sought, which need not be
    // a match: 0x2304 has no row and stops at 0x2305, and a code above 0x3403 stops at the end.
    // The end test must come first, since the end iterator may not be dereferenced.
    if (it != std::end(kTexts) && it->code == code) return it->text;
    // A 16-bit code takes at most four hex digits, so the text is 20 characters and needs 21 bytes
    // with its terminating zero.
    char buffer[32];
    // %X expects an unsigned int, while a uint16_t passed to a variadic function is promoted to
    // int, hence the cast. The 04 keeps leading zeros: code 0x0012 prints as 0x0012, not 0x12.
    std::snprintf(buffer, sizeof buffer, "Engine error 0x%04X.", static_cast<unsigned>(code));
    return buffer;
}

// The message is fixed here, when the base is built; lines added later by AddContext do not change
// what(). BuildTree's throw of DBIERR_TABLEFULL with "the index needs too many levels", for
// example, has the message "Table is full." and that one line as its context. The context arrives
// by value and is moved into the member, so a temporary list is not copied a second time.
EngineError::EngineError(DBIResult code, std::vector<std::string> context, int32_t native)
    : std::runtime_error(ErrorText(code)), code_(code), context_(std::move(context)), native_(native) {}

}  // namespace diduriza::px
