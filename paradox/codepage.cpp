#include "paradox/codepage.h"

#include <iconv.h>

#include <array>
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

// What each byte of a code page is in UTF-8, converted alone: a single-byte
// code page then converts a field by looking its bytes up, with no call of
// iconv. Built once per code page and thread from the converter itself, and
// used for whole texts only where converting every pair of bytes agrees with
// it (no multi-byte sequences, no letters joined with their marks).
struct ByteTable {
    std::array<std::string, 256> alone;  // what iconv makes of the byte ("": nothing)
    std::array<bool, 256> converts{};    // false: iconv refuses the byte alone
    std::array<std::string, 256> text;   // what a text's byte becomes (refused: U+0080..U+00FF)
    bool exact = false;                  // text is right for whole texts
    bool known = false;                  // iconv has the code page

    void Append(std::string_view bytes, std::string* out) const {
        for (const unsigned char c : bytes) out->append(text[c]);
    }
};

void ConvertThroughIconv(Converter& cv, std::string_view bytes, std::string* out) {
    cv.Reset();
    while (!bytes.empty()) {
        if (cv.Convert(&bytes, out)) break;
        AppendLatin1(static_cast<unsigned char>(bytes.front()), out);
        bytes.remove_prefix(1);
        cv.Reset();
    }
}

std::unique_ptr<ByteTable> BuildByteTable(Converter& cv) {
    auto table = std::make_unique<ByteTable>();
    if (!cv.ok()) {
        // Without a converter every byte >= 0x80 is kept as its own code point.
        for (int b = 0; b < 256; ++b) {
            const auto c = static_cast<unsigned char>(b);
            if (c < 0x80) {
                table->text[c].assign(1, static_cast<char>(c));
            } else {
                AppendLatin1(c, &table->text[c]);
            }
        }
        table->exact = true;
        return table;
    }
    table->known = true;
    for (int b = 0; b < 256; ++b) {
        const char one = static_cast<char>(b);
        std::string_view in(&one, 1);
        std::string converted;
        cv.Reset();
        const bool whole = cv.Convert(&in, &converted) && in.empty();
        cv.Reset();
        const auto c = static_cast<unsigned char>(b);
        table->converts[c] = whole;
        table->alone[c] = converted;
        if (whole) {
            table->text[c] = converted;
        } else {
            AppendLatin1(c, &table->text[c]);
        }
    }
    // Every pair of bytes side by side, converted at once, against the table.
    std::string pairs;
    pairs.reserve(2 * 256 * 256);
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            pairs.push_back(static_cast<char>(a));
            pairs.push_back(static_cast<char>(b));
        }
    }
    std::string by_iconv, by_table;
    ConvertThroughIconv(cv, pairs, &by_iconv);
    table->Append(pairs, &by_table);
    table->exact = by_iconv == by_table;
    return table;
}

// The table of a code page whose converter exists. A scan asks for the same
// code page field after field: the last one answers without a search.
const ByteTable& TableOf(int code_page) {
    thread_local std::map<int, std::unique_ptr<ByteTable>> tables;
    thread_local int last_page = -1;
    thread_local const ByteTable* last = nullptr;
    if (code_page == last_page) return *last;
    auto found = tables.find(code_page);
    if (found == tables.end()) {
        found = tables.emplace(code_page, BuildByteTable(Get(true, code_page))).first;
    }
    last_page = code_page;
    last = found->second.get();
    return *last;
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
    if (const ByteTable& table = TableOf(code_page); table.exact) {
        table.Append(bytes, out);
        return;
    }
    ConvertThroughIconv(Get(true, code_page), bytes, out);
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
    // Each byte on its own: the table's entries as iconv makes them alone.
    const ByteTable* table = code_page > 0 ? &TableOf(code_page) : nullptr;
    if (table != nullptr && !table->known) table = nullptr;
    for (unsigned char c : bytes) {
        switch (c) {
            case '\\':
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
        if (table == nullptr) {
            AppendHex(c, &out);
            continue;
        }
        const std::string& e = table->alone[c];
        const bool c1 = e.size() == 2 && static_cast<unsigned char>(e[0]) == 0xC2 &&
                        static_cast<unsigned char>(e[1]) < 0xA0;
        if (!table->converts[c] || e.empty() || c1) {
            AppendHex(c, &out);
        } else {
            out.append(e);
        }
    }
    return out;
}

}  // namespace diduriza::px
