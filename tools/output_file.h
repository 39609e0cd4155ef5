// Where a command writes what it makes: "-" is standard output; a FILE is
// never a file of the table it reads (under any name, case or link, or a
// new member name or lock file in its folder), and an existing FILE is
// replaced only when the user said --force.
#pragma once

#include <fstream>
#include <ostream>
#include <string>

namespace diduriza::tool {

inline constexpr const char* kStandardOutput = "-";

// Empty when path may be written for the table at table_path; else the
// reason, in words, that it may not.
std::string OutputRefusal(const std::string& table_path, const std::string& path, bool force);

// A file written under a temporary name beside it (".NAME.<pid>.partial")
// and put in its place whole by Commit: until then a file of that name
// (one --force lets go) stays as it was, and a run cut short leaves at worst
// the temporary, which the next run of the process id replaces.
class StagedOutput {
  public:
    explicit StagedOutput(std::string path);
    ~StagedOutput();  // removes the temporary unless it was committed
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    const std::string& path() const { return path_; }
    // Where to write, a name not yet made (SQLite makes its own file there).
    const std::string& temporary() const { return temporary_; }
    // Opens the temporary for text; false with "cannot write FILE: reason" on err.
    bool Open(std::ofstream* file, std::ostream& err);
    // Renames the temporary over the path; false with the reason on err.
    bool Commit(std::ostream& err);

  private:
    std::string path_;
    std::string temporary_;
    bool committed_ = false;
};

}  // namespace diduriza::tool
