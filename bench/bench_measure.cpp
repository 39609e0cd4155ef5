/*
 * Times file reads and copies as baselines, runs programs as children, and reads figures about the
 * process and the machine from /proc. Both baselines first read their sources untimed to fill the
 * page cache, then let Fastest repeat the work and keep the shortest round. Stream is the one read
 * loop beneath reading and copying; the two differ in what the sink does with each piece.
 */
#include "bench/bench_measure.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace diduriza::bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBuffer = size_t{1} << 20;

// The fastest of several timed runs of work (prepare, untimed, before each):
// at least 5, and for at least a third of a second, so that a moment of
// other work on the machine does not make the baseline look slow.
template <typename Work, typename Prepare = void (*)()>
double Fastest(Work work, Prepare prepare = [] {}) {
    // Longer than a real round, so the first round replaces it.
    double best = 1e30;
    const Stopwatch all;
    // The 0.33 s include the time spent in prepare. Work of 1 s runs 5 rounds; work of 10 ms
    // without preparation runs about 33.
    for (int round = 0; round < 100000 && (round < 5 || all.Seconds() < 0.33); ++round) {
        prepare();
        const Stopwatch watch;
        work();
        best = std::min(best, watch.Seconds());
    }
    return best;
}

// To be called right after the failed system call, since the reason is taken from errno.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Owns one open descriptor. It cannot be copied, because two owners would close the same number
// twice.
class Fd {
  public:
    Fd(const std::string& path, int flags, mode_t mode = 0644) : fd_(::open(path.c_str(), flags, mode)) {
        if (fd_ < 0) Fail("cannot open", path);
    }
    ~Fd() { ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads the file through buffer, handing each piece to sink; returns the bytes read.
template <typename Sink>
uint64_t Stream(const std::string& path, std::vector<char>* buffer, Sink sink) {
    const Fd in(path, O_RDONLY);
    uint64_t total = 0;
    for (;;) {
        // A read may return less than the buffer holds; the short piece goes to the sink as it is,
        // and only 0 means the end of the file.
        const ssize_t n = ::read(in.get(), buffer->data(), buffer->size());
        if (n < 0) Fail("cannot read", path);
        if (n == 0) return total;
        sink(buffer->data(), static_cast<size_t>(n));
        total += static_cast<uint64_t>(n);
    }
}

uint64_t ReadAll(const std::vector<std::string>& files, std::vector<char>* buffer) {
    uint64_t total = 0;
    for (const std::string& file : files) total += Stream(file, buffer, [](const char*, size_t) {});
    return total;
}

// The value after the colon on the first line that starts with key: "model name : X" gives "X". A
// missing file, key or value gives an empty string.
std::string FirstValue(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? "" : line.substr(start);
    }
    return "";
}

}  // namespace

void CopyFile(const std::string& from, const std::string& to) {
    std::vector<char> buffer(kBuffer);
    // O_TRUNC empties the target before the source is opened, so from and to must be different
    // files.
    const Fd out(to, O_WRONLY | O_CREAT | O_TRUNC);
    Stream(from, &buffer, [&](const char* data, size_t n) {
        // write may take fewer bytes than offered: if it takes 600 of 1000, the next turn offers
        // the remaining 400.
        while (n > 0) {
            const ssize_t written = ::write(out.get(), data, n);
            if (written < 0) Fail("cannot write", to);
            data += written;
            n -= static_cast<size_t>(written);
        }
    });
}

uint64_t TotalBytes(const std::vector<std::string>& files) {
    uint64_t total = 0;
    for (const std::string& file : files) total += fs::file_size(file);
    return total;
}

double ReadFromPageCache(const std::vector<std::string>& files) {
    std::vector<char> buffer(kBuffer);
    ReadAll(files, &buffer);
    return Fastest([&] { ReadAll(files, &buffer); });
}

double CopyFromPageCache(const std::vector<std::string>& files, const std::string& scratch) {
    std::vector<char> buffer(kBuffer);
    ReadAll(files, &buffer);
    const fs::path folder = fs::path(scratch) / "copy-baseline";
    const double best = Fastest(
        [&] {
            // The files land side by side under their bare names, so the sources must not share a
            // file name.
            for (const std::string& file : files) {
                CopyFile(file, (folder / fs::path(file).filename()).string());
            }
        },
        [&] {
            // Each round starts with an empty folder, so it creates its files instead of
            // overwriting those of the round before; the removal is not timed.
            fs::remove_all(folder);
            fs::create_directories(folder);
        });
    fs::remove_all(folder);
    return best;
}

ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  bool capture) {
    int pipe_fds[2] = {-1, -1};
    if (capture && ::pipe(pipe_fds) != 0) Fail("cannot make a pipe for", program);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until the exec.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Started before the fork, so the time includes starting the process.
    const Stopwatch watch;
    const pid_t pid = ::fork();
    if (pid < 0) Fail("cannot start", program);
    if (pid == 0) {
        const int out = capture ? pipe_fds[1] : ::open("/dev/null", O_WRONLY);
        ::dup2(out, STDOUT_FILENO);
        if (capture) {
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
        }
        ::execv(program.c_str(), argv.data());
        // execv returns only when it fails. The child must then end here, or it would go on as a
        // second copy of the parent.
        std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ChildRun run;
    // The parent gives up its write end first; while it stayed open, read would never report the
    // end of the output. The output is drained before the wait, because a child blocked on a full
    // pipe would never exit.
    if (capture) {
        ::close(pipe_fds[1]);
        char chunk[4096];
        for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            run.out.append(chunk, static_cast<size_t>(n));
        }
        ::close(pipe_fds[0]);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child; a wait broken off by a signal is simply repeated.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) Fail("cannot wait for", program);
    }
    run.seconds = watch.Seconds();
    run.peak_kib = static_cast<uint64_t>(usage.ru_maxrss);
    // A child killed by signal 9 gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

uint64_t OwnPeakKib() {
    // The conversion stops at the unit: "5120 kB" gives 5120, and an empty value gives 0.
    return std::strtoull(FirstValue("/proc/self/status", "VmHWM").c_str(), nullptr, 10);
}

std::string ProgramFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

Machine DescribeMachine() {
    Machine m;
    m.cpu = FirstValue("/proc/cpuinfo", "model name");
    m.cores = std::thread::hardware_concurrency();
    const std::string total = FirstValue("/proc/meminfo", "MemTotal");  // "24563412 kB"
    // 24563412 kB give 23987 MiB; the fraction is dropped.
    m.ram_mib = std::strtoull(total.c_str(), nullptr, 10) / 1024;
    struct utsname names {};
    if (::uname(&names) == 0) m.kernel = std::string(names.sysname) + " " + names.release;
    return m;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    // Extraction stops at the first blank, so only the first figure of the line is taken.
    std::string one;
    in >> one;
    return one;
}

}  // namespace diduriza::bench
