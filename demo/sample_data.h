// The sample tables the window starts on: made in the user's data folder on
// first start and named in the program's alias file, so that the files
// shipped with the program are never the ones that get damaged.
#pragma once

#include <string>

namespace diduriza::demo {

inline constexpr const char* kSampleAlias = "DIDURIZA_DEMO";
inline constexpr const char* kBackupAlias = "DIDURIZA_BACKUP";
inline constexpr const char* kSampleTable = "CUSTOMER.DB";
inline constexpr int kSampleRows = 40;

// $XDG_DATA_HOME/diduriza/demo, else ~/.local/share/diduriza/demo.
std::string SampleFolder();

// Makes whatever of the two aliases' tables is missing (a keyed table of
// every common field type with the secondary index "t", and its empty
// structure backup) and registers both aliases in the alias file.
void EnsureSampleData();

}  // namespace diduriza::demo
