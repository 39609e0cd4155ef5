// What the benchmark measures with: a monotonic stopwatch, the baselines
// (files read from the page cache, files copied), programs run as children
// with their peak memory, and the machine the figures come from.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace diduriza::bench {

class Stopwatch {
  public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

// Copies one file through a small buffer (read and write, as a plain copy
// does: no in-kernel shortcut, no reflink, no sync).
void CopyFile(const std::string& from, const std::string& to);

// Bytes in the files.
uint64_t TotalBytes(const std::vector<std::string>& files);

// The fastest of several timed reads of every file through a small buffer,
// after one read that brings them into the page cache.
double ReadFromPageCache(const std::vector<std::string>& files);
// The fastest of several timed copies of the files into a fresh folder under
// scratch (removed afterwards), after one read of the sources.
double CopyFromPageCache(const std::vector<std::string>& files, const std::string& scratch);

struct ChildRun {
    int exit_code = -1;  // 128 + signal when killed by one
    double seconds = 0;  // wall time from start to exit
    // The child's peak resident set (ru_maxrss of wait4). Linux counts in it
    // the starting process's own peak before the exec, so it is a figure for
    // children of a small process only.
    uint64_t peak_kib = 0;
    std::string out;     // its standard output, when captured
};

// Runs program with its arguments and waits for it. capture: its standard
// output comes back in out; otherwise it goes to /dev/null. Standard error
// passes through. Throws when the program cannot be started.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  bool capture);

// This process's peak resident set since its exec (VmHWM), in KiB.
uint64_t OwnPeakKib();

// The folder of this program (where the tool and pxlib's programs are built).
std::string ProgramFolder();

struct Machine {
    std::string cpu;
    unsigned cores = 0;
    uint64_t ram_mib = 0;
    std::string kernel;
};
Machine DescribeMachine();
// The 1-minute load average: other work on the machine slows the scenarios
// more than their short baselines.
std::string LoadAverage();

}  // namespace diduriza::bench
