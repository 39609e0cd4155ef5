/*
 * Turns kinds of family members into file extensions and back, and builds and recognises file
 * names from them. MemberExtension and ParseMemberExtension are the two directions, and the other
 * functions lean on them: TableBaseName drops an extension only when the parser knows it, and
 * ParseMemberFileName first checks the family, then parses the rest. TableLocation joins a
 * directory to these names. The work is on strings alone and keeps no state.
 */
#include "paradox/family_name.h"

#include <array>
#include <cstdio>

#include "system/path.h"

namespace diduriza::px {

namespace {

// Pairs a kind that has no number with its extension. Both directions search the same table, so a
// new fixed kind needs just one entry; numbered kinds are handled in code.
struct NamedKind {
    MemberKind kind;
    std::string_view extension;
};

// The kinds named by a fixed extension.
constexpr std::array<NamedKind, 6> kFixed = {{
    {MemberKind::kTable, "DB"},
    {MemberKind::kPrimaryIndex, "PX"},
    {MemberKind::kBlobs, "MB"},
    {MemberKind::kValidity, "VAL"},
    {MemberKind::kTableView, "TV"},
    {MemberKind::kFamilyList, "FAM"},
}};

// Holds the dot, unlike the extensions in kFixed, because it is compared with the end of a whole
// file name.
constexpr std::string_view kMainExtension = ".DB";
// More would be beyond the engine's limit of secondary indexes.
constexpr size_t kMaxCompositeDigits = 3;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char folded = sys::FoldCase(c);
    if (folded >= 'a' && folded <= 'f') return folded - 'a' + 10;
    return -1;
}

// "0".."999" without a leading zero; -1 otherwise.
int DecimalNumber(std::string_view digits) {
    // The length limit also keeps the sum below from overflowing.
    if (digits.empty() || digits.size() > kMaxCompositeDigits) return -1;
    // Refusing leading zeros leaves one spelling per number: "XG1" is composite 1 and "XG01" is
    // nothing.
    if (digits.size() > 1 && digits[0] == '0') return -1;
    int n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Trailing separators go first, so "/data/orders/" yields "orders" and not an empty name.
std::string_view LastComponent(std::string_view path) {
    while (!path.empty() && path.back() == sys::kPathSeparator) path.remove_suffix(1);
    const size_t slash = path.rfind(sys::kPathSeparator);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True for a bare ".DB" as well; IsMainFileName adds the demand for a base in front.
bool EndsWithMainExtension(std::string_view name) {
    return name.size() >= kMainExtension.size() &&
           sys::EqualsIgnoreCase(name.substr(name.size() - kMainExtension.size()), kMainExtension);
}

}  // namespace

bool MemberName::is_index() const {
    return kind == MemberKind::kPrimaryIndex || kind == MemberKind::kSecondary ||
           kind == MemberKind::kSecondaryTree || kind == MemberKind::kComposite ||
           kind == MemberKind::kCompositeTree;
}

bool MemberName::is_secondary_data() const {
    return kind == MemberKind::kSecondary || kind == MemberKind::kComposite;
}

// The number is carried over, so X0A leads to Y0A and XG2 to YG2. Data goes the opposite way.
MemberName MemberName::Tree() const {
    if (kind == MemberKind::kSecondary) return {MemberKind::kSecondaryTree, number};
    if (kind == MemberKind::kComposite) return {MemberKind::kCompositeTree, number};
    return *this;
}

MemberName MemberName::Data() const {
    if (kind == MemberKind::kSecondaryTree) return {MemberKind::kSecondary, number};
    if (kind == MemberKind::kCompositeTree) return {MemberKind::kComposite, number};
    return *this;
}

std::string MemberExtension(MemberName member) {
    switch (member.kind) {
        case MemberKind::kSecondary:
        case MemberKind::kSecondaryTree: {
            char text[8];
            // The mask keeps the number to one byte and so the text to three characters: 10 gives
            // "X0A", 255 gives "XFF".
            std::snprintf(text, sizeof text, "%c%02X",
                          member.kind == MemberKind::kSecondary ? 'X' : 'Y',
                          static_cast<unsigned>(member.number) & 0xFFu);
            return text;
        }
        case MemberKind::kComposite:
            return "XG" + std::to_string(member.number);
        case MemberKind::kCompositeTree:
            return "YG" + std::to_string(member.number);
        default:
            break;
    }
    for (const NamedKind& k : kFixed) {
        if (k.kind == member.kind) return std::string(k.extension);
    }
    // Reached only by a kind that has neither a case above nor an entry in kFixed.
    return {};
}

std::optional<MemberName> ParseMemberExtension(std::string_view extension) {
    for (const NamedKind& k : kFixed) {
        if (sys::EqualsIgnoreCase(extension, k.extension)) return MemberName{k.kind, 0};
    }
    if (extension.size() < 2) return std::nullopt;
    const char letter = sys::FoldCase(extension[0]);
    if (letter != 'x' && letter != 'y') return std::nullopt;
    // G is no hex digit, so the second character alone separates composite names from field
    // numbers.
    if (sys::FoldCase(extension[1]) == 'g') {
        const int n = DecimalNumber(extension.substr(2));
        if (n < 0) return std::nullopt;
        return MemberName{letter == 'x' ? MemberKind::kComposite : MemberKind::kCompositeTree, n};
    }
    // Exactly two hex digits must follow the letter: "X1F" gives 1 * 16 + 15 = 31.
    if (extension.size() != 3) return std::nullopt;
    const int high = HexValue(extension[1]);
    const int low = HexValue(extension[2]);
    if (high < 0 || low < 0) return std::nullopt;
    return MemberName{letter == 'x' ? MemberKind::kSecondary : MemberKind::kSecondaryTree,
                      high * 16 + low};
}

std::string TableBaseName(std::string_view table) {
    // The dots must go before the extension is sought: "Orders.DB." becomes "Orders.DB" and then
    // "Orders". With the final dot left on, the extension would look empty and the base would stay
    // "Orders.DB.".
    const std::string_view name = sys::StripTrailingDots(LastComponent(table));
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || !ParseMemberExtension(name.substr(dot + 1)))
        return std::string(name);
    return std::string(name.substr(0, dot));
}

// Strictly longer than the extension, so ".DB" with no base is not a table.
bool IsMainFileName(std::string_view file_name) {
    return file_name.size() > kMainExtension.size() && EndsWithMainExtension(file_name);
}

std::string MemberFileName(std::string_view base, MemberName member) {
    return MemberFileName(base, MemberExtension(member));
}

std::string MemberFileName(std::string_view base, std::string_view extension) {
    std::string name(base);
    name += '.';
    name += extension;
    return name;
}

std::string MainFileName(std::string_view base) {
    return MemberFileName(base, {MemberKind::kTable, 0});
}

// The size test makes sure of at least one character after the dot and keeps the index that
// follows in range. The search for a second dot keeps "a.b.PX" out of the family of "a".
bool IsFamilyMember(std::string_view file_name, std::string_view base) {
    return !base.empty() && file_name.size() > base.size() + 1 && file_name[base.size()] == '.' &&
           file_name.find('.', base.size() + 1) == std::string_view::npos &&
           sys::EqualsIgnoreCase(file_name.substr(0, base.size()), base);
}

// Looks only in the last component, so a dot in a folder's name is not taken for the start of an
// extension.
std::string FileExtension(std::string_view file_name) {
    const std::string_view name = LastComponent(file_name);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::optional<MemberName> ParseMemberFileName(std::string_view file_name, std::string_view base) {
    // The family check must come first: it guarantees that the substr below starts inside the
    // name.
    if (!IsFamilyMember(file_name, base)) return std::nullopt;
    return ParseMemberExtension(file_name.substr(base.size() + 1));
}

TableLocation TableLocation::FromPath(std::string_view table_path) {
    std::string directory, name;
    sys::SplitPath(table_path, &directory, &name);
    return {std::move(directory), TableBaseName(name)};
}

TableLocation TableLocation::In(std::string_view directory, std::string_view table) {
    return {std::string(directory), TableBaseName(table)};
}

// Only for calls that need a real directory name; Member and File join the directory as it was
// given, empty or not.
std::string TableLocation::Directory() const {
    return directory.empty() ? std::string(".") : directory;
}

std::string TableLocation::Member(MemberName member) const {
    return sys::JoinPath(directory, MemberFileName(base, member));
}

// Keeps the found spelling, which matters where the file system tells case apart: Member would ask
// for "Orders.DB" when the disk has "Orders.db".
std::string TableLocation::File(std::string_view file_name) const {
    return sys::JoinPath(directory, file_name);
}

}  // namespace diduriza::px
