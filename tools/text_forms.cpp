/*
 * Writes text and bytes in the escaped forms that exports need: JSON strings, TAB-separated cells
 * and Base64. The Append functions add to the caller's string without clearing it, so a row can
 * grow in one buffer; JsonString and Base64 wrap them for a single result.
 */
#include "tools/text_forms.h"

#include <cstdint>
#include <cstring>

namespace diduriza::tool {

std::string JsonString(std::string_view text) {
    std::string quoted;
    AppendJsonString(text, &quoted);
    return quoted;
}

namespace {

// The backslash form JSON and TAB-separated text share: tab, line breaks and
// the backslash itself; nullptr for every other byte.
const char* BackslashEscape(char c) {
    switch (c) {
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\\':
            return "\\\\";
        default:
            return nullptr;
    }
}

}  // namespace

void AppendJsonString(std::string_view text, std::string* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out->push_back('"');
    // Runs that need no escape go in one append.
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up count as plain, so UTF-8 sequences pass through unchanged.
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        // For ab"c the quote at 2 first appends "ab" and moves plain to 3; the append after the
        // loop adds "c".
        out->append(text.data() + plain, i - plain);
        plain = i + 1;
        if (const char* escape = BackslashEscape(text[i])) {
            out->append(escape);
        } else if (byte == '"') {
            out->append("\\\"");
        } else {
            const char code[6] = {'\\', 'u', '0', '0', kDigits[byte >> 4], kDigits[byte & 0xF]};
            out->append(code, sizeof code);
        }
    }
    out->append(text.data() + plain, text.size() - plain);
    out->push_back('"');
}

void AppendTabbedText(std::string_view text, std::string* out) {
    for (const char c : text) {
        if (const char* escape = BackslashEscape(c)) {
            out->append(escape);
        } else {
            out->push_back(c);
        }
    }
}

// Must keep the same escapes as BackslashEscape, so that a cell reads alike whichever function
// wrote it.
std::string EscapeTabbedText(std::string_view text) {
    std::string cell;
    cell.reserve(text.size());
    for (const char c : text) {
        if (c == '\t') cell += "\\t";
        else if (c == '\n') cell += "\\n";
        else if (c == '\r') cell += "\\r";
        else if (c == '\\') cell += "\\\\";
        else cell += c;
    }
    return cell;
}

std::string Base64(std::string_view bytes) {
    std::string text;
    AppendBase64(bytes, &text);
    return text;
}

void AppendBase64(std::string_view bytes, std::string* out) {
    constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Four characters for each three bytes begun: 4 bytes need 8.
    out->reserve(out->size() + (bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) {
            // Missing bytes of the last group count as zero, which keeps the real ones in the top
            // bits where the digits are taken from.
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (size_t k = 0; k < 4; ++k) {
            // n bytes fill n + 1 digits and the rest is padding. The single byte "M" makes the
            // group 0x4D0000, whose digits 19 and 16 give "TQ==".
            out->push_back(k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
}

}  // namespace diduriza::tool
