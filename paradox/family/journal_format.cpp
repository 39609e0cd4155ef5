/*
 * Turns a change plan into journal text and back, and converts between tokens and journal file
 * names. Encoding escapes the names, writes one line per entry and closes with a hash of all
 * before it. Decoding goes the other way round: it checks the hash, then the heading, and only
 * then reads the lines. It works on strings alone and leaves the disk to its callers.
 */
#include "paradox/family/journal_format.h"

#include <cstdio>

#include "paradox/sha256.h"
#include "system/path.h"

namespace diduriza::px {
namespace {

constexpr std::string_view kMagic = "DIDURIZA CHANGE JOURNAL 1";
constexpr std::string_view kEnd = "end\t";

// The control bytes include tab and newline, which separate fields and lines, and '%' starts an
// escape; a raw one in a name would be misread. Bytes from 0x80 up pass unchanged.
bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%';
}

std::string Escape(std::string_view name) {
    std::string out;
    for (const char ch : name) {
        // Where char is signed, a byte such as 0xE9 would be negative and so count as below 0x20;
        // as unsigned char it is 233.
        const auto c = static_cast<unsigned char>(ch);
        if (!NeedsEscape(c)) {
            out += ch;
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
    }
    return out;
}

// Only the upper-case digits that Escape writes are accepted.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses Escape: "%25" gives 2 * 16 + 5 = 37, which is '%'. An empty name is refused, so no
// entry of a decoded plan is empty. After false, name may hold a part of the text.
bool Unescape(std::string_view text, std::string* name) {
    name->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *name += text[i];
            continue;
        }
        // Both digits must be inside the text: in "A%4" the '%' is at 1, and 1 + 2 >= 3 refuses
        // it.
        if (i + 2 >= text.size()) return false;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        *name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return !name->empty();
}

// There is at least one field, even for an empty line, so DecodeLine may read fields[0] unchecked.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// One body line into plan; false when it is not one this version writes.
bool DecodeLine(std::string_view line, ChangePlan* plan) {
    const std::vector<std::string_view> fields = SplitFields(line);
    std::string a, b;
    if (fields[0] == "table" && fields.size() == 2 && Unescape(fields[1], &a)) {
        plan->tables.push_back(a);
        return true;
    }
    if (fields[0] == "move" && fields.size() == 3 && Unescape(fields[1], &a) &&
        Unescape(fields[2], &b)) {
        plan->moves.push_back({a, b});
        return true;
    }
    if (fields[0] == "remove" && fields.size() == 2 && Unescape(fields[1], &a)) {
        plan->temporaries.push_back(a);
        return true;
    }
    return false;
}

}  // namespace

std::string EncodeChangePlan(const ChangePlan& plan) {
    std::string text(kMagic);
    text += '\n';
    for (const std::string& table : plan.tables) text += "table\t" + Escape(table) + "\n";
    for (const FileMove& move : plan.moves) {
        text += "move\t" + Escape(move.from) + "\t" + Escape(move.to) + "\n";
    }
    for (const std::string& name : plan.temporaries) text += "remove\t" + Escape(name) + "\n";
    // The right side is complete before it is appended, so the hash covers the lines up to here
    // and not the end line itself.
    text += std::string(kEnd) + Sha256Hex(text) + "\n";
    return text;
}

bool DecodeChangePlan(std::string_view text, ChangePlan* plan) {
    *plan = ChangePlan();
    if (text.empty() || text.back() != '\n') return false;
    // The search starts before the final newline and so finds the one that closes the body. In
    // "M\nend\tH\n", 8 bytes long, it finds 1: body is "M\n" and end is the 8 - 1 - 2 = 5 bytes
    // "end\tH".
    const size_t end_line = text.rfind('\n', text.size() - 2);
    if (end_line == std::string_view::npos) return false;
    const std::string_view body = text.substr(0, end_line + 1);
    const std::string_view end = text.substr(end_line + 1, text.size() - end_line - 2);
    if (end.substr(0, kEnd.size()) != kEnd || end.substr(kEnd.size()) != Sha256Hex(body)) {
        return false;
    }
    if (body.substr(0, kMagic.size() + 1) != std::string(kMagic) + "\n") return false;
    std::string_view lines = body.substr(kMagic.size() + 1);
    while (!lines.empty()) {
        // The body ends with a newline, so one is found for every line left.
        const size_t newline = lines.find('\n');
        if (!DecodeLine(lines.substr(0, newline), plan)) {
            *plan = ChangePlan();
            return false;
        }
        lines.remove_prefix(newline + 1);
    }
    // A plan without a table is refused, since recovery picks journals by the tables they name.
    return !plan->tables.empty();
}

std::string JournalFileName(std::string_view token) {
    return std::string(kJournalPrefix) + std::string(token) + "." + kJournalExtension;
}

std::string JournalDraftFileName(std::string_view token) {
    return std::string(kJournalPrefix) + std::string(token) + "." + kJournalDraftExtension;
}

// The token keeps its spelling on disk: "~dzj0A1B.jnl" gives "0A1B" and kFinal. It has a meaning
// only when the result is not kNone, as an unknown extension is noticed after it is set.
JournalName ParseJournalFileName(std::string_view file_name, std::string* token) {
    const std::string_view prefix = kJournalPrefix;
    if (file_name.size() <= prefix.size() ||
        !sys::EqualsIgnoreCase(file_name.substr(0, prefix.size()), prefix)) {
        return JournalName::kNone;
    }
    // A journal is no family member: its name splits at its only '.'.
    const size_t dot = file_name.find('.');
    if (dot == std::string_view::npos) return JournalName::kNone;
    const std::string base(file_name.substr(0, dot));
    const std::string_view extension = file_name.substr(dot + 1);
    // A bare "~DZJ.JNL" has no token to lead to its staged files.
    if (base.size() <= prefix.size()) return JournalName::kNone;
    *token = base.substr(prefix.size());
    if (sys::EqualsIgnoreCase(extension, kJournalExtension)) return JournalName::kFinal;
    if (sys::EqualsIgnoreCase(extension, kJournalDraftExtension)) return JournalName::kDraft;
    return JournalName::kNone;
}

}  // namespace diduriza::px
