// A progress bar for long work, on stderr and only when stderr is a
// terminal: a pipe or a file gets nothing of it.
#pragma once

#include <cstdint>
#include <string>

namespace diduriza::tool {

class Progress {
  public:
    explicit Progress(std::string what);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Redraws the bar when a whole per cent more is done; all of it ends the line.
    void Show(uint64_t done, uint64_t total);

  private:
    std::string what_;
    bool terminal_;
    bool drawn_ = false;
    int64_t last_percent_ = -1;
};

}  // namespace diduriza::tool
