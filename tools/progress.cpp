/*
 * Draws a bar that rewrites its own line on stderr; Show repaints it only when the percentage
 * changes.
 */
#include "tools/progress.h"

#include <unistd.h>

#include <cstdio>

namespace diduriza::tool {

Progress::Progress(std::string what) : what_(std::move(what)), terminal_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    // Ends a line left part-way, for instance when an exception unwinds the work.
    if (drawn_) std::fputs("\n", stderr);
}

void Progress::Show(uint64_t done, uint64_t total) {
    if (!terminal_ || total == 0) return;
    // A count beyond the total is held at 100; 1 of 3 gives 33.
    const auto percent = static_cast<int64_t>(done >= total ? 100 : done * 100 / total);
    if (percent == last_percent_) return;
    last_percent_ = percent;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(percent * kWidth / 100);
    // The precision cuts the marks to filled and the padded empty string blanks the rest: 50 per
    // cent gives 15 of each.
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% (%llu of %llu)", what_.c_str(), filled,
                 "##############################", kWidth - filled, "", static_cast<int>(percent),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    drawn_ = true;
    // The finished bar ends its line, so that what is written next starts a new one.
    if (percent == 100) {
        std::fputs("\n", stderr);
        drawn_ = false;
    }
    std::fflush(stderr);
}

}  // namespace diduriza::tool
