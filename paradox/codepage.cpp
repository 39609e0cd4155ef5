/*
 * Converts text between code pages and UTF-8 with iconv converters that are cached per thread. Get
 * hands out a shared Converter, whose ok() must be checked before use and whose state is reset
 * before each new text. The directions treat failure differently: reading stored text replaces an
 * unconvertible byte with a fallback character and goes on, while writing throws.
 * EscapeCanonicalText instead converts byte by byte and falls back to hex escapes.
 */
#include "paradox/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include "paradox/errors.h"
#include "paradox/format/db_format.h"

namespace diduriza::px {
namespace {

// One converter per direction and code page and thread; iconv_open is slow.
class Converter {
  public:
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    // A copy would close the same iconv descriptor a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Null buffers tell iconv to return to its initial shift state, dropping anything left by an
    // earlier failed conversion.
    void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

    // Converts as much as it can; returns false at an invalid or incomplete
    // sequence, with *in advanced past what was converted.
    bool Convert(std::string_view* in, std::string* out) {
        char buffer[256];
        while (!in->empty()) {
            char* ip = const_cast<char*>(in->data());
            size_t il = in->size();
            char* op = buffer;
            size_t ol = sizeof buffer;
            const size_t r = iconv(cd_, &ip, &il, &op, &ol);
            // Saved at once, since the append below may allocate and change errno.
            const int err = errno;
            // Output is kept even when iconv failed, so the text before a bad sequence is not
            // lost.
            out->append(buffer, static_cast<size_t>(op - buffer));
            in->remove_prefix(in->size() - il);
            // E2BIG only means the 256-byte buffer filled up; the loop goes round again with the
            // rest of the input.
            if (r == static_cast<size_t>(-1) && err != E2BIG) return false;
        }
        return true;
    }

  private:
    iconv_t cd_;
};

std::string CharsetName(int code_page) {
    return "CP" + std::to_string(code_page == 0 ? db_format::kDefaultCodePage : code_page);
}

Converter& Get(bool to_utf8, int code_page) {
    // An iconv descriptor carries conversion state, so threads must not share one. The unique_ptr
    // keeps returned references valid as the map grows, and a converter that failed to open is
    // cached as well, so it is not retried.
    thread_local std::map<std::pair<bool, int>, std::unique_ptr<Converter>> cache;
    auto& slot = cache[{to_utf8, code_page}];
    if (!slot) {
        slot = to_utf8 ? std::make_unique<Converter>("UTF-8", CharsetName(code_page))
                       : std::make_unique<Converter>(CharsetName(code_page), "UTF-8");
    }
    return *slot;
}

// Writes the byte's own number as a two-byte UTF-8 character: 0xE9 becomes 0xC3 0xA9. It suits
// 0x80 and up only; a lower byte would give an invalid overlong form.
void AppendLatin1(unsigned char c, std::string* out) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

void AppendHex(unsigned char c, std::string* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out->append("\\x");
    out->push_back(kDigits[c >> 4]);
    out->push_back(kDigits[c & 0xF]);
}

}  // namespace

bool IsKnownCodePage(int code_page) { return code_page == 0 || Get(true, code_page).ok(); }

std::string CodePageToUtf8(std::string_view bytes, int code_page) {
    std::string out;
    AppendCodePageToUtf8(bytes, code_page, &out);
    return out;
}

void AppendCodePageToUtf8(std::string_view bytes, int code_page, std::string* out) {
    out->reserve(out->size() + bytes.size());
    Converter& cv = Get(true, code_page);
    if (!cv.ok()) {
        for (unsigned char c : bytes) {
            if (c < 0x80) {
                out->push_back(static_cast<char>(c));
            } else {
                AppendLatin1(c, out);
            }
        }
        return;
    }
    cv.Reset();
    // Each failure consumes exactly one byte, so the loop always ends. If the middle byte of three
    // is undefined, the first is converted, the second goes through AppendLatin1, and conversion
    // resumes at the third.
    while (!bytes.empty()) {
        if (cv.Convert(&bytes, out)) break;
        AppendLatin1(static_cast<unsigned char>(bytes.front()), out);
        bytes.remove_prefix(1);
        cv.Reset();
    }
}

std::string Utf8ToCodePage(std::string_view utf8, int code_page) {
    Converter& cv = Get(false, code_page);
    if (!cv.ok()) {
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"No conversion to code page " + std::to_string(code_page)});
    }
    cv.Reset();
    std::string out;
    std::string_view in = utf8;
    // Whatever was converted before the failure is discarded with the exception, so callers never
    // get partial text.
    if (!cv.Convert(&in, &out)) {
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"Text cannot be held by code page " + std::to_string(code_page) +
                           ": \"" + std::string(utf8) + "\""});
    }
    return out;
}

std::string EscapeCanonicalText(std::string_view bytes, int code_page) {
    std::string out;
    out.reserve(bytes.size());
    // Code page 0 does not mean the default here: it leaves cv null, as does a code page iconv
    // cannot open, and high bytes are then written in hex.
    Converter* cv = code_page > 0 ? &Get(true, code_page) : nullptr;
    if (cv != nullptr && !cv->ok()) cv = nullptr;
    for (unsigned char c : bytes) {
        switch (c) {
            case '\\':
                // Doubling the backslash keeps a stored backslash followed by t distinct from an
                // escaped tab.
                out.append("\\\\");
                continue;
            case '\t':
                out.append("\\t");
                continue;
            case '\n':
                out.append("\\n");
                continue;
            case '\r':
                out.append("\\r");
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            AppendHex(c, &out);
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (cv == nullptr) {
            AppendHex(c, &out);
            continue;
        }
        const char one = static_cast<char>(c);
        std::string_view in(&one, 1);
        std::string converted;
        cv->Reset();
        // The byte counts as converted only if iconv consumed it and produced output; a lead byte
        // of a longer sequence fails this and is written in hex.
        const bool whole = cv->Convert(&in, &converted) && in.empty() && !converted.empty();
        cv->Reset();
        // UTF-8 encodes U+0080 to U+009F as 0xC2 followed by 0x80 to 0x9F, so these two tests pick
        // out the C1 controls.
        const bool c1 = converted.size() == 2 && static_cast<unsigned char>(converted[0]) == 0xC2 &&
                        static_cast<unsigned char>(converted[1]) < 0xA0;
        if (!whole || c1) {
            AppendHex(c, &out);
        } else {
            out += converted;
        }
    }
    return out;
}

}  // namespace diduriza::px
