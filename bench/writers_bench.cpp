// Changes per second of several writer processes on one table, each a
// process of its own that appends rows through TTable (Append, Post) for a
// fixed time, with a reader process opening and reading the table in a loop
// beside them when asked. Prints the commits of each run and the sum per
// second, 1, 2, 4 and 8 writers unless told otherwise.
//
//   writers_bench [writers...] [--seconds S] [--readers R] [--rows N]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/session.h"
#include "toolkit/table.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The starting rows take the keys 0 to rows - 1, below the first writer's block at 10,000,000, so
// a table of up to ten million rows leaves the writers' keys free.
void CreateTable(const std::string& path, int rows) {
    TTable table(nullptr);
    table.SetTableName(path);
    table.FieldDefs().Add("Id", ftInteger);
    table.FieldDefs().Add("Name", ftString, 20);
    table.IndexDefs().Add("", "Id", {ixPrimary});
    table.CreateTable();
    table.Open();
    for (int i = 0; i < rows; ++i) {
        table.Append();
        table.FieldByName("Id").SetAsInteger(i);
        table.FieldByName("Name").SetAsString("row " + std::to_string(i));
        table.Post();
    }
}

// Appends rows with keys of its own until the time is up; the count goes
// out through the pipe.
void Writer(const std::string& path, int number, Clock::time_point until, int out) {
    // Set after the fork, so it holds for this process alone; the long wait lets a writer queue
    // behind the other processes' locks.
    Session.SetLockWaitTime(60000);
    TTable table(nullptr);
    table.SetTableName(path);
    table.Open();
    long commits = 0;
    // Each writer has a block of ten million keys: writer 0 starts at 10,000,000, writer 1 at
    // 20,000,000. Primary keys stay distinct while no writer outgrows its block.
    for (int id = 10'000'000 * (number + 1); Clock::now() < until; ++id) {
        table.Append();
        table.FieldByName("Id").SetAsInteger(id);
        table.FieldByName("Name").SetAsString("w" + std::to_string(number));
        table.Post();
        ++commits;
    }
    (void)write(out, &commits, sizeof commits);
}

// Opens the table anew for each pass, so the cost of opening is part of the load. The time is
// checked only between passes, so the last one runs to its end.
void Reader(const std::string& path, Clock::time_point until, int out) {
    Session.SetLockWaitTime(60000);
    long passes = 0;
    while (Clock::now() < until) {
        TTable table(nullptr);
        table.SetReadOnly(true);
        table.SetTableName(path);
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
        }
        ++passes;
    }
    (void)write(out, &passes, sizeof passes);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    double seconds = 3;
    int readers = 0, rows = 1000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--readers" && i + 1 < argc) {
            readers = std::atoi(argv[++i]);
        } else if (arg == "--rows" && i + 1 < argc) {
            rows = std::atoi(argv[++i]);
        } else {
            // Each remaining argument adds a round: "2 6" measures two writers, then six.
            counts.push_back(std::atoi(arg.c_str()));
        }
    }
    if (counts.empty()) counts = {1, 2, 4, 8};
    const fs::path folder = fs::temp_directory_path() / ("writers_bench_" + std::to_string(getpid()));
    for (const int writers : counts) {
        // A fresh folder for each round keeps the rows of one round from weighing on the next.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string path = (folder / "PEOPLE.DB").string();
        CreateTable(path, rows);
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) return 1;
        // Fixed once before the forks, so the children share one deadline and their start-up time
        // counts as part of the run.
        const Clock::time_point until =
            Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        std::vector<pid_t> children;
        for (int w = 0; w < writers + readers; ++w) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(pipe_ends[0]);
                try {
                    // With 2 writers and 1 reader, processes 0 and 1 write and process 2 reads.
                    if (w < writers) {
                        Writer(path, w, until, pipe_ends[1]);
                    } else {
                        Reader(path, until, pipe_ends[1]);
                    }
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "process %d: %s\n", w, e.what());
                    _exit(1);
                }
                // Leaving here keeps the child out of the parent's loop, where it would fork
                // children of its own, and skips the parent's exit handlers.
                _exit(0);
            }
            children.push_back(pid);
        }
        // The parent's own write end must be closed first: while it is open, read would block
        // forever once a child had died without sending its count.
        close(pipe_ends[1]);
        long commits = 0, passes = 0;
        for (int w = 0; w < writers + readers; ++w) {
            long n = 0;
            if (read(pipe_ends[0], &n, sizeof n) != sizeof n) break;
            (w < writers ? commits : passes) += n;
        }
        close(pipe_ends[0]);
        int failed = 0;
        for (const pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A child killed by a signal counts as failed too, not just one with a nonzero exit
            // code.
            failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // The rate divides by the requested time, not a measured one: 6000 commits with 3 seconds
        // give 2000 commits/s.
        std::printf("%d writers, %d readers: %ld commits in %.1f s = %.0f commits/s%s\n", writers,
                    readers, commits, seconds, commits / seconds,
                    failed > 0 ? " (some processes failed)" : "");
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    return 0;
}
