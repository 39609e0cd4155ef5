/*
 * Cuts form text into identifiers, strings, integers and one-character symbols for a reader that
 * looks one token ahead. Next gives out the token Peek has saved, or else calls Scan, which skips
 * blanks and picks a scanner by the first character. The scanners share pos_ and line_. Only
 * SkipBlanks steps over a newline and counts it, so any new scanning code must leave newlines to
 * it or error lines will drift.
 */
#include "toolkit/form_text_lexer.h"

#include <limits>

#include "toolkit/exceptions.h"
#include "toolkit/names.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Code 233 gives the bytes C3 A9: the top bits go into the lead byte and six bits into each byte
// after it. The caller has already refused surrogates and codes above 0x10FFFF.
void AppendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
        out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code >> 6)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

FormToken FormTextLexer::Next() {
    if (peeked_) {
        peeked_ = false;
        // Moving empties the saved token, so a reference obtained from Peek must not be used after
        // this call.
        return std::move(peek_);
    }
    return Scan();
}

const FormToken& FormTextLexer::Peek() {
    if (!peeked_) {
        peek_ = Scan();
        peeked_ = true;
    }
    return peek_;
}

void FormTextLexer::SkipBlanks() {
    while (!AtEnd()) {
        char c = Current();
        if (c == '\n') {
            ++line_;
        } else if (c != ' ' && c != '\t' && c != '\r') {
            return;
        }
        ++pos_;
    }
}

FormToken FormTextLexer::Scan() {
    SkipBlanks();
    FormToken token;
    // Taken after the blanks, so it is the line on which the token starts.
    token.line = line_;
    // The end of the text is reported as a token left at its default kind, not as an error.
    if (AtEnd()) return token;
    char c = Current();
    if (IsIdentifierStart(c)) {
        size_t start = pos_;
        while (!AtEnd() && IsIdentifierChar(Current())) ++pos_;
        token.kind = FormTokenKind::kIdentifier;
        token.text = std::string(text_.substr(start, pos_ - start));
        return token;
    }
    if (c == '\'' || c == '#') return ScanString();
    if (IsDigit(c) || c == '-' || c == '$') return ScanInteger();
    if (std::string_view("=:[],+.").find(c) != std::string_view::npos) {
        ++pos_;
        token.kind = FormTokenKind::kSymbol;
        token.text = std::string(1, c);
        return token;
    }
    throw EReadError("Invalid character in form text: '" + std::string(1, c) + "'", line_);
}

FormToken FormTextLexer::ScanString() {
    FormToken token;
    token.kind = FormTokenKind::kString;
    token.line = line_;
    // Quoted runs and character codes follow one another without blanks.
    while (!AtEnd() && (Current() == '\'' || Current() == '#')) {
        if (Current() == '#') {
            ++pos_;
            ScanCharacterCode(&token.text);
            // Going round again joins codes and quoted runs into one token: 'a'#13'b' is a,
            // carriage return, b.
            continue;
        }
        ++pos_;
        for (;;) {
            // A quoted run may not cross a line; this also keeps newlines out of strings and the
            // line count right.
            if (AtEnd() || Current() == '\n' || Current() == '\r') {
                throw EReadError("Unterminated string", line_);
            }
            char c = Current();
            ++pos_;
            if (c != '\'') {
                token.text.push_back(c);
            } else if (!AtEnd() && Current() == '\'') {
                token.text.push_back('\'');
                ++pos_;
            } else {
                break;
            }
        }
    }
    return token;
}

void FormTextLexer::ScanCharacterCode(std::string* out) {
    bool hex = !AtEnd() && Current() == '$';
    if (hex) ++pos_;
    uint32_t code = 0;
    size_t digits = 0;
    for (; !AtEnd(); ++pos_, ++digits) {
        int digit = hex ? HexDigit(Current()) : (IsDigit(Current()) ? Current() - '0' : -1);
        if (digit < 0) break;
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        // Checking after each digit keeps code small enough that the next multiplication cannot
        // overflow 32 bits.
        if (code > 0x10FFFF) throw EReadError("Character code out of range", line_);
    }
    if (digits == 0) throw EReadError("Character code expected after '#'", line_);
    // Surrogates are not characters by themselves and have no valid UTF-8 form.
    if (code >= 0xD800 && code <= 0xDFFF) throw EReadError("Character code out of range", line_);
    AppendUtf8(code, out);
}

FormToken FormTextLexer::ScanInteger() {
    FormToken token;
    token.kind = FormTokenKind::kInteger;
    token.line = line_;
    bool negative = Current() == '-';
    if (negative) ++pos_;
    bool hex = !AtEnd() && Current() == '$';
    if (hex) ++pos_;
    // The negative side reaches one further, so that -9223372036854775808 can be read.
    const uint64_t limit = negative ? uint64_t{1} << 63 : std::numeric_limits<int64_t>::max();
    uint64_t value = 0;
    size_t digits = 0;
    for (; !AtEnd(); ++pos_, ++digits) {
        int digit = hex ? HexDigit(Current()) : (IsDigit(Current()) ? Current() - '0' : -1);
        if (digit < 0) break;
        uint64_t base = hex ? 16 : 10;
        // Tests by division before multiplying, so value never wraps. With the positive limit,
        // 922337203685477580 may be followed by 7 but not by 8.
        if (value > (limit - static_cast<uint64_t>(digit)) / base) {
            throw EReadError("Integer out of range", line_);
        }
        value = value * base + static_cast<uint64_t>(digit);
    }
    if (digits == 0) throw EReadError("Integer expected", line_);
    // Makes "12ab" an error, not an integer followed by an identifier.
    if (!AtEnd() && IsIdentifierChar(Current())) throw EReadError("Invalid integer", line_);
    // Negating while unsigned is well defined even for 2^63, where negating an int64_t would
    // overflow.
    token.integer = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return token;
}
