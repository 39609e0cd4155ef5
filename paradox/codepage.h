// Text between a table's code page and UTF-8: single-byte code pages to
// UTF-8 by a table of their bytes, the rest through iconv.
#pragma once

#include <string>
#include <string_view>

namespace diduriza::px {

// Whether text in this code page can be converted (0, the default, can).
bool IsKnownCodePage(int code_page);

// Converts stored text to UTF-8. A byte the code page does not define is
// kept as the code point of the same number (U+0080..U+00FF), so nothing is
// lost or replaced by '?'. Code page 0 means the engine's default (437).
std::string CodePageToUtf8(std::string_view bytes, int code_page);
// The same, appended to out.
void AppendCodePageToUtf8(std::string_view bytes, int code_page, std::string* out);

// Converts UTF-8 to the code page; throws EngineError (INVALIDPARAM) when
// the text holds a character the code page cannot hold.
std::string Utf8ToCodePage(std::string_view utf8, int code_page);

// The dump form of stored text: \\ \t \n \r escaped, other controls and bytes
// that do not convert (or convert to a C1 control) as \xHH, every other byte
// >= 0x80 converted on its own from the code page. Code page 0: every byte
// >= 0x80 as \xHH.
std::string EscapeCanonicalText(std::string_view bytes, int code_page);

}  // namespace diduriza::px
