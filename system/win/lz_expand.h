// The LZ expansion service: LZOpenFileA, LZRead, LZCopy, LZClose. A source in
// the SZDD packed format (szdd_format.h) is unpacked; any other file is read
// as it is. Damaged packed data ends the read with LZERROR_READ.
#pragma once

#include "system/win/win_types.h"

namespace diduriza::win {

// The open-file record filled by LZOpenFileA.
struct OFSTRUCT {
    BYTE cBytes;      // size of this record
    BYTE fFixedDisk;  // nonzero: the file is on a fixed disk
    WORD nErrCode;    // Windows error code when the open failed
    WORD Reserved1;
    WORD Reserved2;
    char szPathName[128];  // the full path of the file, cut to fit
};
static_assert(sizeof(OFSTRUCT) == 136, "OFSTRUCT must keep its Windows size");

inline constexpr WORD OF_READ = 0x0000;
inline constexpr WORD OF_WRITE = 0x0001;
inline constexpr WORD OF_READWRITE = 0x0002;
inline constexpr WORD OF_SHARE_EXCLUSIVE = 0x0010;
inline constexpr WORD OF_SHARE_DENY_WRITE = 0x0020;
inline constexpr WORD OF_SHARE_DENY_READ = 0x0030;
inline constexpr WORD OF_SHARE_DENY_NONE = 0x0040;
inline constexpr WORD OF_CREATE = 0x1000;

inline constexpr INT LZERROR_BADINHANDLE = -1;
inline constexpr INT LZERROR_BADOUTHANDLE = -2;
inline constexpr INT LZERROR_READ = -3;
inline constexpr INT LZERROR_WRITE = -4;
inline constexpr INT LZERROR_GLOBALLOC = -5;
inline constexpr INT LZERROR_GLOBLOCK = -6;
inline constexpr INT LZERROR_BADVALUE = -7;
inline constexpr INT LZERROR_UNKNOWNALG = -8;

// Opens a file: style OF_READ for reading (unpacking it when packed),
// OF_CREATE | OF_WRITE to create or replace it for writing, OF_WRITE or
// OF_READWRITE for an existing file. Share bits are accepted and not
// enforced. Returns a handle >= 0, or LZERROR_BADINHANDLE (cannot open),
// LZERROR_UNKNOWNALG (packed in an unknown mode) or LZERROR_BADVALUE (style).
// of may be nullptr.
INT LZOpenFileA(const char* name, OFSTRUCT* of, WORD style);
// Reads up to count unpacked bytes; the count read (0 at the end) or an
// LZERROR code.
INT LZRead(INT handle, char* buffer, INT count);
// Copies the rest of source, unpacked, to the end of dest. Returns the bytes
// written (capped at the largest LONG) or an LZERROR code; bytes written
// before an error stay written.
LONG LZCopy(INT source, INT dest);
void LZClose(INT handle);

}  // namespace diduriza::win
