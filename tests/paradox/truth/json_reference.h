// Reader of the R package's reference data frames (exports/derived/ref_*.json:
// {"column_types": {name: type}, "rows": [{name: value}]}), turning each row
// into canonical value text. A small JSON parser for exactly that shape of
// file: objects keep their order, numbers stay text until converted.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/paradox/truth/canonical_form.h"
#include "tests/paradox/truth/xml_export.h"

namespace diduriza::testing::truth {

// One JSON value of whatever kind, as a tree that owns its strings and children. A
// default-constructed Json is the null value; the parser relies on that for the literal null, and
// ReferenceTruth for columns a row does not have.
struct Json {
    // Out of line: a pair holding Json needs Json complete (clang checks that
    // where an inline destructor would be made).
    Json();
    Json(const Json&);
    Json(Json&&) noexcept;
    Json& operator=(const Json&);
    Json& operator=(Json&&) noexcept;
    ~Json();

    // Decides which of the fields below holds the value; the others keep their defaults. Reading
    // the wrong one does not throw: text is simply empty and boolean false.
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
    bool boolean = false;
    std::string text;  // number or string
    std::vector<Json> items;
    // A vector of pairs rather than a map, because the order of column_types becomes the column
    // order of the truth table. Duplicate keys are all kept.
    std::vector<std::pair<std::string, Json>> members;

    // Linear search; with duplicate keys the first one wins. The result is null for an absent key
    // and also for a value that is not an object, whose members are empty. The pointer refers into
    // this Json and is valid only while members stays unchanged.
    const Json* Find(const std::string& key) const {
        for (const auto& [name, value] : members) {
            if (name == key) return &value;
        }
        return nullptr;
    }
};

// Json is complete from here on, so the vector and pair members can be instantiated. The inline
// keyword lets several translation units include these definitions.
inline Json::Json() = default;
inline Json::Json(const Json&) = default;
inline Json::Json(Json&&) noexcept = default;
inline Json& Json::operator=(const Json&) = default;
inline Json& Json::operator=(Json&&) noexcept = default;
inline Json::~Json() = default;

// Recursive descent over one text with a single position, at_, that only moves forward, so an
// instance parses one document. Errors leave as std::runtime_error carrying the byte offset, and
// no partial tree is returned.
class JsonParser {
  public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    // Parse stops right behind the value, so anything but white space after it is refused here.
    Json ParseDocument() {
        Json value = Parse(0);
        SkipSpace();
        if (at_ != text_.size()) Fail("trailing text");
        return value;
    }

  private:
    // Bounds the recursion of Parse, so that deeply nested input throws instead of exhausting the
    // stack. The document itself is depth 0: a value at depth 64 still parses, one at depth 65 is
    // refused.
    static constexpr int kMaxDepth = 64;

    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(at_));
    }
    void SkipSpace() {
        while (at_ < text_.size() &&
               std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos)
            ++at_;
    }
    // Skips white space but does not consume the character it returns. Afterwards at_ is inside
    // the text, which lets callers index text_[at_] or step over the character.
    char Peek() {
        SkipSpace();
        if (at_ >= text_.size()) Fail("unexpected end");
        return text_[at_];
    }
    void Expect(char c) {
        if (Peek() != c) Fail(std::string("expected ") + c);
        ++at_;
    }
    // Moves at_ only on a match, so alternatives can be tried one after another. Near the end
    // substr yields a shorter piece, which compares unequal instead of reading too far.
    bool Literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    Json Parse(int depth) {
        if (depth > kMaxDepth) Fail("too deep");
        Json value;
        char c = Peek();
        if (c == '{') {
            value.kind = Json::Kind::kObject;
            ++at_;
            // The empty object is handled before the loop because the loop demands a key at each
            // turn. For the same reason a comma directly before the closing brace fails in
            // ParseString.
            if (Peek() == '}') return ++at_, value;
            while (true) {
                std::string key = ParseString();
                Expect(':');
                value.members.emplace_back(std::move(key), Parse(depth + 1));
                if (Peek() == '}') return ++at_, value;
                Expect(',');
            }
        }
        if (c == '[') {
            value.kind = Json::Kind::kArray;
            ++at_;
            if (Peek() == ']') return ++at_, value;
            while (true) {
                value.items.push_back(Parse(depth + 1));
                // Only a comma or the closing bracket may follow an element. After a comma another
                // value is required, so "[1,]" ends in "unexpected character".
                if (Peek() == ']') return ++at_, value;
                Expect(',');
            }
        }
        if (c == '"') {
            value.kind = Json::Kind::kString;
            value.text = ParseString();
            return value;
        }
        if (Literal("null")) return value;
        if (Literal("true") || Literal("false")) {
            value.kind = Json::Kind::kBool;
            // Literal has already moved at_ past the word, so the last two letters tell which one
            // matched: "ue" for true, "se" for false.
            value.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
            return value;
        }
        // What is left must be a number. The run of number characters is kept as written, because
        // the column type decides later whether it becomes an integer, a double or a time.
        size_t start = at_;
        while (at_ < text_.size() &&
               std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos)
            ++at_;
        if (start == at_) Fail("unexpected character");
        value.kind = Json::Kind::kNumber;
        value.text = std::string(text_.substr(start, at_ - start));
        return value;
    }

    uint32_t Hex4() {
        if (at_ + 4 > text_.size()) Fail("short \\u escape");
        // The four digits are copied into a string of their own because strtoul needs a terminated
        // text and would otherwise read on into following characters that happen to be hex digits.
        uint32_t code = static_cast<uint32_t>(
            std::strtoul(std::string(text_.substr(at_, 4)).c_str(), nullptr, 16));
        at_ += 4;
        return code;
    }

    // Expect may skip white space before the opening quote. From there on characters are taken
    // directly and not through Peek, which would drop spaces that belong to the string.
    std::string ParseString() {
        Expect('"');
        std::string out;
        while (true) {
            if (at_ >= text_.size()) Fail("open string");
            char c = text_[at_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) Fail("open escape");
            char e = text_[at_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    uint32_t code = Hex4();
                    if (code >= 0xD800 && code < 0xDC00 && Literal("\\u")) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (Hex4() - 0xDC00);
                    }
                    xml_detail::AppendUtf8(out, code);
                    break;
                }
                default:
                    out += e;  // \" \\ \/
            }
        }
    }

    // A view, not a copy: the caller's text must outlive the parser.
    std::string_view text_;
    size_t at_ = 0;
};

inline Json ReadJsonFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return JsonParser(text).ParseDocument();
}

// One reference value as canonical text. Character columns that are memos in
// the table are re-encoded in its code page and named by length and digest.
inline std::string CanonicalReferenceValue(const std::string& type, const Json& value, bool is_memo,
                                           int codepage) {
    // Tested before the type, since a null has empty text and boolean false and would otherwise
    // come out as an empty string, a zero or "false".
    if (value.kind == Json::Kind::kNull) return std::string(kNullText);
    if (type == "character") {
        return is_memo ? CanonicalBlob(ToCodePage(value.text, codepage))
                       : CanonicalText(value.text);
    }
    if (type == "double") {
        // The package reads a blank number as 0.
        double number = std::strtod(value.text.c_str(), nullptr);
        // A zero in the reference may stand for a blank field, so both readings go to Either.
        return number == 0 ? Either(CanonicalDouble(number), kNullText) : CanonicalDouble(number);
    }
    if (type == "integer") return std::to_string(std::strtoll(value.text.c_str(), nullptr, 10));
    if (type == "logical") return value.boolean ? "true" : "false";
    // R prints years below 1000 without leading zeros.
    if (type == "Date" || type.rfind("POSIXct", 0) == 0) {
        int year = 0, month = 0, day = 0, consumed = 0;
        // %n stores how many characters were read and does not add to the result, hence 3. For
        // "45-03-07 10:20:30" consumed is 8, and the rest, " 10:20:30", is appended unchanged to
        // the canonical date.
        if (std::sscanf(value.text.c_str(), "%d-%d-%d%n", &year, &month, &day, &consumed) != 3) {
            throw std::runtime_error("JSON: bad date " + value.text);
        }
        return CanonicalDate(year, month, day) + value.text.substr(consumed);
    }
    if (type == "time-seconds") {
        // Seconds to milliseconds, rounded because the product can fall just short: 1.005 * 1000
        // is slightly below 1005 in a double, and truncation would give 1004.
        return CanonicalTime(std::llround(std::strtod(value.text.c_str(), nullptr) * 1000.0));
    }
    if (type == "blob-hex") {
        const Json* len = value.Find("len");
        const Json* sha = value.Find("sha256");
        if (len == nullptr || sha == nullptr)
            throw std::runtime_error("JSON: blob without len/sha256");
        // A blob of length 0 counts as null; the length is compared as the text in the file.
        return len->text == "0" ? std::string(kNullText) : len->text + ":" + sha->text;
    }
    throw std::runtime_error("JSON: column type not handled: " + type);
}

// The whole reference as canonical rows; memo_columns names the columns that
// are memo fields in the table (their text is stored in codepage).
inline TruthTable ReferenceTruth(const std::string& path, const std::set<std::string>& memo_columns,
                                 int codepage) {
    Json document = ReadJsonFile(path);
    const Json* types = document.Find("column_types");
    const Json* rows = document.Find("rows");
    if (types == nullptr || rows == nullptr)
        throw std::runtime_error("JSON: not a reference: " + path);
    TruthTable table;
    // column_types fixes the columns and their order. The cells of each row are looked up by name
    // in that order, so the order of keys within a row does not matter and keys without a type are
    // ignored.
    for (const auto& [name, type] : types->members) table.columns.push_back(name);
    for (const Json& row : rows->items) {
        std::vector<std::string> cells;
        for (const auto& [name, type] : types->members) {
            const Json* value = row.Find(name);
            static const Json kMissing;
            cells.push_back(CanonicalReferenceValue(type.text, value ? *value : kMissing,
                                                    memo_columns.count(name) > 0, codepage));
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

}  // namespace diduriza::testing::truth
