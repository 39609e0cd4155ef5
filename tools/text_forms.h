// Text forms the tool's machine-readable outputs share: a JSON string, a
// field of a TAB-separated line and base64 for bytes.
#pragma once

#include <string>
#include <string_view>

namespace diduriza::tool {

// The text as a quoted JSON string (control characters as \uXXXX).
std::string JsonString(std::string_view text);
void AppendJsonString(std::string_view text, std::string* out);

// Text for one field of a TAB-separated line: backslash, tab, CR and LF as
// \\, \t, \r, \n, so that a row stays one line.
void AppendTabbedText(std::string_view text, std::string* out);

// Text for one field of a TAB-separated line, as TSV readers and
// PostgreSQL's COPY take it: backslash, tab, CR and LF as \\, \t, \r, \n.
std::string EscapeTabbedText(std::string_view text);

// The bytes in standard base64 with padding.
std::string Base64(std::string_view bytes);
void AppendBase64(std::string_view bytes, std::string* out);

}  // namespace diduriza::tool
