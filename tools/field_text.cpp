/*
 * Appends one field of a record, in the form an export format needs, to the line being built.
 * AppendPlainText gives the common text; the CSV, TSV and quoted SQL forms pass it through
 * AppendEscaped, which rewrites what was just appended only if it holds a byte that form must
 * escape. Numbers in JSON and SQL come from AppendJsonScalar, whose false return leaves the output
 * untouched so that a quoted form can follow. Only AppendSqlLiteral tests for null; callers of the
 * others do so first.
 */
#include "tools/field_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "paradox/bytes.h"
#include "paradox/field_type.h"
#include "paradox/value.h"
#include "tools/text_forms.h"

namespace diduriza::tool {
namespace {

using Kind = px::Value::Kind;

// Memos and formatted memos are text; graphic, OLE and binary blobs and
// Bytes fields stay bytes.
bool IsMemo(const px::FieldView& f) {
    return f.kind() == Kind::kBlob && px::IsTextBlobType(f.type());
}

bool IsBinary(const px::FieldView& f) {
    return f.kind() == Kind::kBytes || (f.kind() == Kind::kBlob && !IsMemo(f));
}

// Bytes fields are their bytes; a blob is read now.
void WithBinaryBytes(const px::FieldView& f, const auto& use) {
    if (f.kind() == Kind::kBytes) {
        use(f.bytes());
    } else {
        // The view handed to use points into this local string, so use must not keep it.
        const std::string bytes = f.ToValue().blob_bytes();
        use(std::string_view(bytes));
    }
}

// Whether the text holds one of the specials (a few bytes a cell form
// treats apart): eight bytes a step.
bool HasAny(std::string_view text, std::string_view specials) {
    size_t i = 0;
    // With 19 bytes the steps start at 0 and 8, and the loop below looks at bytes 16 to 18 singly.
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t w;
        // memcpy because the text may start at any alignment.
        std::memcpy(&w, text.data() + i, 8);
        uint64_t found = 0;
        // The XOR turns a byte equal to c into zero, so looking for c becomes looking for a zero
        // byte.
        for (const char c : specials) found |= px::ZeroBytes(w ^ (static_cast<uint8_t>(c) * px::kEveryByte1));
        if (found != 0) return true;
    }
    for (; i < text.size(); ++i)
        if (specials.find(text[i]) != std::string_view::npos) return true;
    return false;
}

// The field's plain text appended to out, then re-written by escape where
// it holds one of the specials (rare): no copy for the usual field.
// Numbers, dates, base64 and the like hold no special, only text is looked at.
template <typename Escape>
void AppendEscaped(const px::FieldView& f, std::string_view specials, const Escape& escape,
                   std::string* out) {
    if (f.kind() != Kind::kText && !IsMemo(f)) {
        AppendPlainText(f, out);
        return;
    }
    // Everything before start belongs to earlier fields and must stay as it is.
    const size_t start = out->size();
    AppendPlainText(f, out);
    const std::string_view written(out->data() + start, out->size() - start);
    if (!HasAny(written, specials)) return;
    thread_local std::string text;
    // written points into out itself, so the text is copied before the resize drops it and escape
    // writes over the same place. The scratch string keeps its capacity for the next field.
    text.assign(written);
    out->resize(start);
    escape(text, out);
}

constexpr std::string_view kCsvSpecials = ",\"\r\n";
// Must cover every byte AppendTabbedText rewrites: a field with none of these goes out as it
// stands.
constexpr std::string_view kTsvSpecials = "\t\n\r\\";
constexpr std::string_view kQuote = "'";

}  // namespace

void AppendPlainText(const px::FieldView& f, std::string* out) {
    switch (f.kind()) {
        case Kind::kText:
            out->append(f.text());
            return;
        case Kind::kBytes:
        case Kind::kBlob:
            if (IsMemo(f)) {
                out->append(f.ToValue().memo_text());
                return;
            }
            WithBinaryBytes(f, [&](std::string_view bytes) { AppendBase64(bytes, out); });
            return;
        default:
            f.AppendCanonicalText(out);
    }
}

bool AppendJsonScalar(const px::FieldView& f, std::string* out) {
    switch (f.kind()) {
        case Kind::kInteger:
            f.AppendCanonicalText(out);
            return true;
        case Kind::kDouble:
            // False for infinity and NaN, which the JSON and SQL writers then put out as quoted
            // text.
            if (!std::isfinite(f.number())) return false;
            f.AppendCanonicalText(out);
            return true;
        case Kind::kBool: {
            const int64_t stored = f.integer();
            if (stored != 0 && stored != 1) return false;
            out->append(stored == 0 ? "false" : "true");
            return true;
        }
        default:
            return false;
    }
}

void AppendJsonText(const px::FieldView& f, std::string* out) {
    if (f.kind() == Kind::kText) {
        AppendJsonString(f.text(), out);
        return;
    }
    // Quoting needs the whole plain text first, so it is gathered in scratch; a text field above
    // is quoted straight from the record.
    thread_local std::string text;
    text.clear();
    AppendPlainText(f, &text);
    AppendJsonString(text, out);
}

void AppendCsvCell(std::string_view text, std::string* out) {
    if (!HasAny(text, kCsvSpecials)) {
        out->append(text);
        return;
    }
    out->push_back('"');
    for (const char c : text) {
        // A quote inside is doubled: 5" pipe, red becomes "5"" pipe, red".
        if (c == '"') out->push_back('"');
        out->push_back(c);
    }
    out->push_back('"');
}

void AppendCsvField(const px::FieldView& f, std::string* out) {
    AppendEscaped(f, kCsvSpecials, AppendCsvCell, out);
}

void AppendTsvField(const px::FieldView& f, std::string* out) {
    AppendEscaped(f, kTsvSpecials, AppendTabbedText, out);
}

// The order of the tests matters: null and binary fields are gone before the switch, and whatever
// the switch does not finish falls through to quoted text.
void AppendSqlLiteral(const px::FieldView& f, std::string* out) {
    if (f.is_null()) {
        out->append("NULL");
        return;
    }
    if (IsBinary(f)) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        out->append("X'");
        WithBinaryBytes(f, [&](std::string_view bytes) {
            for (const char c : bytes) {
                // Two digits a byte, high half first: 0x4F gives 4F. The cast keeps bytes from
                // 0x80 up from becoming negative indexes.
                out->push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
                out->push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
            }
        });
        out->push_back('\'');
        return;
    }
    switch (f.kind()) {
        case Kind::kBool:
            if (const int64_t stored = f.integer(); stored == 0 || stored == 1) {
                out->append(stored == 0 ? "FALSE" : "TRUE");
                return;
            }
            break;  // another stored byte: its text, quoted
        // AppendJsonScalar refuses BCD, so without this case the number would be quoted.
        case Kind::kBcd:
            f.AppendCanonicalText(out);
            return;
        default:
            if (AppendJsonScalar(f, out)) return;
    }
    out->push_back('\'');
    // The outer quotes are written here and the escape only doubles those inside: O'Brien becomes
    // 'O''Brien'.
    AppendEscaped(
        f, kQuote,
        [](std::string_view text, std::string* to) {
            for (const char c : text) {
                if (c == '\'') to->push_back('\'');
                to->push_back(c);
            }
        },
        out);
    out->push_back('\'');
}

bool IsCalendarMoment(const px::FieldView& f) {
    switch (f.kind()) {
        case Kind::kDate:
        case Kind::kTime:
            // Dates and times are held as integers and timestamps as a double; the argument that
            // does not apply is passed as 0.
            return px::IsCalendarMoment(f.kind(), f.integer(), 0);
        case Kind::kTimestamp:
            return px::IsCalendarMoment(f.kind(), 0, f.number());
        default:
            return true;
    }
}

}  // namespace diduriza::tool
