// The names of a table's files, in one place: which files make a family, how
// a member's name is made from the table's base and how a found name is read
// back. The component keeps its own location rules; the engine uses these.
//
// The base-name rule: a table is known by the last component of its path,
// trailing dots dropped (as Windows drops them), less a final extension that
// names a family member (.DB, .PX, .X02, ..., any case); a name with another
// extension or none is its own base. So "orders", "ORDERS.DB" and
// "/data/Orders.db" have the bases orders, ORDERS and Orders, "NAME.PX" is
// table NAME, "a.b.DB" has the base a.b and "a.b" is its own. A base reads
// back as itself (unless it ends in a member's extension too), so a base may
// be passed where a table name is taken.
//
// A file belongs to the family of its name less its last extension: every
// member is base + "." + an extension without a '.'. Names compare without
// case, as Windows compares file names; new names use upper-case extensions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace diduriza::px {

enum class MemberKind {
    kTable,          // .DB
    kPrimaryIndex,   // .PX
    kBlobs,          // .MB
    kValidity,       // .VAL
    kSecondary,      // .Xnn: nn the indexed field's number, two hex digits (X0A = field 10)
    kSecondaryTree,  // .Ynn: the tree of .Xnn
    kComposite,      // .XGn: n = 0, 1, ... in decimal
    kCompositeTree,  // .YGn: the tree of .XGn
    kTableView,      // .TV: the desktop's grid layout
    kFamilyList,     // .FAM: the list of the table's design documents
};

struct MemberName {
    MemberKind kind = MemberKind::kTable;
    int number = 0;  // the nn of .Xnn/.Ynn (0-255), the n of .XGn/.YGn; else 0

    bool operator==(const MemberName&) const = default;
    // .PX, .Xnn, .Ynn, .XGn or .YGn.
    bool is_index() const;
    // .Xnn or .XGn: a secondary index's data file, found beside the .DB.
    bool is_secondary_data() const;
    // The tree file (.Ynn/.YGn) of a secondary data file, itself otherwise.
    MemberName Tree() const;
    // The data file (.Xnn/.XGn) of a tree file, itself otherwise.
    MemberName Data() const;
};

// {kSecondary, 10} -> "X0A", {kComposite, 0} -> "XG0", {kTable} -> "DB".
std::string MemberExtension(MemberName member);
// The member an extension names, in any case; nothing for other files
// ("TXT", "X", "X0G", "X100", "XG", "XGZ", "XG01").
std::optional<MemberName> ParseMemberExtension(std::string_view extension);

// The base of a table name or path, by the rule above.
std::string TableBaseName(std::string_view table);
// Whether file_name is a table's main file: some base + ".DB", any case.
bool IsMainFileName(std::string_view file_name);

// base + "." + MemberExtension(member).
std::string MemberFileName(std::string_view base, MemberName member);
// base + "." + extension, for an extension as found on disk.
std::string MemberFileName(std::string_view base, std::string_view extension);
// base + ".DB".
std::string MainFileName(std::string_view base);

// Whether file_name is one of the family of base: base + "." + an extension
// without a '.', case folded, whatever the extension ("a.b.PX" is of a.b's
// family, not of a's).
bool IsFamilyMember(std::string_view file_name, std::string_view base);
// A member's extension as spelled on disk: what follows the last '.' of the
// file name, empty when there is none ("Orders.db" -> "db").
std::string FileExtension(std::string_view file_name);
// The member a found file name is, for base's family; nothing for a file of
// another family or of no known kind.
std::optional<MemberName> ParseMemberFileName(std::string_view file_name, std::string_view base);

// Where a table is: its directory (as given, "" for the current one) and its
// base. Resolved once where a table enters the engine, then passed whole.
struct TableLocation {
    std::string directory;
    std::string base;

    // "/data/Orders.db" -> {"/data", "Orders"}.
    static TableLocation FromPath(std::string_view table_path);
    // ("/data", "Orders.DB") -> {"/data", "Orders"}; the table's own
    // directory part, if any, is not used.
    static TableLocation In(std::string_view directory, std::string_view table);

    // The directory to list or lock: "." for the current one.
    std::string Directory() const;
    // directory/base.ext
    std::string Member(MemberName member) const;
    std::string Member(MemberKind kind, int number = 0) const { return Member({kind, number}); }
    // directory/base.DB
    std::string MainFile() const { return Member(MemberKind::kTable); }
    // directory/file_name: a found member, as spelled on disk.
    std::string File(std::string_view file_name) const;
};

}  // namespace diduriza::px
