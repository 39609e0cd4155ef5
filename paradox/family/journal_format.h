// The journal of a whole-table change: a small text file written whole and
// synced beside the tables before the first rename, so that whoever next
// reaches a table can undo a change cut short (or remove its leftovers).
//
//   DIDURIZA CHANGE JOURNAL 1
//   table<TAB>NAME          each table the change concerns (base name)
//   move<TAB>FROM<TAB>TO    every rename, in order; the last one commits
//   remove<TAB>NAME         a temporary file to delete once the change is settled
//   end<TAB>HASH            SHA-256 (hex) of every byte before this line
//
// Names are file names inside the journal's directory; bytes below 0x20,
// 0x7F and '%' are written as %XX. The names of one change share a token:
// the journal ~DZJ<token>.JNL (~DZJ<token>.TMP while it is being written),
// staged copies ~DZS<token>.*, backups ~DZB<token>.<n>, a parked .DB
// ~DZR<token>.DB; none of them is the name of a table anyone uses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "paradox/family/rename_journal.h"

namespace diduriza::px {

inline constexpr char kJournalPrefix[] = "~DZJ";
inline constexpr char kStagedPrefix[] = "~DZS";
inline constexpr char kBackupPrefix[] = "~DZB";
inline constexpr char kParkedPrefix[] = "~DZR";
inline constexpr char kJournalExtension[] = "JNL";
inline constexpr char kJournalDraftExtension[] = "TMP";

// What a change does, in names of the journal's directory.
struct ChangePlan {
    std::vector<std::string> tables;
    std::vector<FileMove> moves;
    std::vector<std::string> temporaries;
};

std::string EncodeChangePlan(const ChangePlan& plan);
// False unless text is a whole journal of this version: a torn or foreign
// file is never taken for a plan.
bool DecodeChangePlan(std::string_view text, ChangePlan* plan);

enum class JournalName {
    kNone,   // not a journal's name
    kDraft,  // a journal still being written
    kFinal,  // a journal complete on disk
};

std::string JournalFileName(std::string_view token);
std::string JournalDraftFileName(std::string_view token);
// Which kind of journal file_name names (case folded), and its token.
JournalName ParseJournalFileName(std::string_view file_name, std::string* token);

}  // namespace diduriza::px
