// The canonical value text (the form pxdump prints) built from ground-truth
// values, independently of the engine's own formatting: a fault in one is
// not repeated in the other. Digests use the engine's SHA-256; the R
// references carry digests computed elsewhere, which keeps it honest.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/sha256.h"

namespace diduriza::testing::truth {

inline constexpr std::string_view kNullText = "\\N";

// A truth cell is canonical text, or one of these forms, which canonical text
// cannot take (it escapes control bytes):
//  - kApproximate + "%.15g" text: a number the source printed with 15
//    significant digits; any double that prints so matches;
//  - alternatives separated by kEither: the source cannot tell them apart
//    (a reader that returns 0 for a blank number).
inline constexpr char kApproximate = '\x01';
inline constexpr char kEither = '\x1f';

// A table as the ground truth has it: column names and rows of canonical text.
struct TruthTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// The dump form of doubles: the digits of
// the first %.{p}e that reads back as the same double, in plain decimals for
// decimal exponents in [-4, 16), else in exponent form.
inline std::string CanonicalDouble(double v) {
    char sci[40];
    for (int prec = 0; prec <= 16; ++prec) {
        std::snprintf(sci, sizeof sci, "%.*e", prec, v);
        if (std::strtod(sci, nullptr) == v) break;
    }
    if (!std::isfinite(v)) return sci;
    const std::string text = sci;
    const size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    const bool negative = text[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        return out + text.substr(e);
    }
    if (exponent < 0) return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    const auto whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() < whole) digits.append(whole - digits.size(), '0');
    out += digits.substr(0, whole);
    if (digits.size() > whole) out += "." + digits.substr(whole);
    return out;
}

inline std::string Approximate(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%c%.15g", kApproximate, value);
    return buffer;
}

inline std::string Either(std::string_view a, std::string_view b) {
    return std::string(a) + kEither + std::string(b);
}

// Whether actual (canonical text) is what the truth cell allows.
inline bool TruthMatches(std::string_view truth, std::string_view actual) {
    if (!truth.empty() && truth[0] == kApproximate) {
        if (actual == kNullText) return false;
        std::string text(actual);
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        return end != text.c_str() && *end == 0 && Approximate(value) == truth;
    }
    size_t split = truth.find(kEither);
    if (split != std::string_view::npos) {
        return TruthMatches(truth.substr(0, split), actual) ||
               TruthMatches(truth.substr(split + 1), actual);
    }
    return truth == actual;
}

// The cell as a person reads it in a failure message.
inline std::string Printable(std::string_view truth) {
    std::string out;
    for (char c : truth) {
        if (c == kApproximate)
            out += "~";
        else if (c == kEither)
            out += " or ";
        else
            out += c;
    }
    return out;
}

inline std::string CanonicalDate(int year, int month, int day) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

inline std::string CanonicalTime(int64_t ms) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64,
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return buffer;
}

inline std::string CanonicalBlob(std::string_view bytes) {
    if (bytes.empty()) return std::string(kNullText);
    return std::to_string(bytes.size()) + ":" + px::Sha256Hex(bytes);
}

// Escapes UTF-8 text as the canonical form does; empty text is NULL.
inline std::string CanonicalText(std::string_view utf8) {
    if (utf8.empty()) return std::string(kNullText);
    std::string out;
    for (unsigned char c : utf8) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// UTF-8 text re-encoded in a DOS/Windows code page (memo bytes are stored so).
inline std::string ToCodePage(std::string_view utf8, int codepage) {
    iconv_t cd = iconv_open(("CP" + std::to_string(codepage)).c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv for code page");
    std::string in(utf8), out(utf8.size() * 4 + 16, '\0');
    char* in_ptr = in.data();
    char* out_ptr = out.data();
    size_t in_left = in.size(), out_left = out.size();
    size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) throw std::runtime_error("text not in the code page");
    out.resize(out.size() - out_left);
    return out;
}

}  // namespace diduriza::testing::truth
