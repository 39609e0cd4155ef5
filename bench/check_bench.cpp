// The integrity check on generated tables (8 fields, 60-byte rows, a primary
// key, a secondary index and a composite one) against reading the same
// family's files from the page cache in the same run. Each check runs in a
// child process, so that its peak memory is its own.
//   check_bench [rows ...]      (default: 100000 1000000)
//   check_bench --make DIR ROWS, check_bench --check DIR/BENCH.DB: one step alone
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "paradox/integrity.h"
#include "paradox/write/table_writer.h"

namespace px = diduriza::px;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A folder removed at the end of the process.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "ddz-check-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

px::TableDescription Description(int64_t rows) {
    px::TableDescription d;
    d.fields = {{"Id", px::FieldType::kLong},     {"Name", px::FieldType::kAlpha, 20},
                {"Amount", px::FieldType::kMoney}, {"Born", px::FieldType::kDate},
                {"City", px::FieldType::kAlpha, 13}, {"Qty", px::FieldType::kShort},
                {"Price", px::FieldType::kNumber}, {"Flag", px::FieldType::kLogical}};
    d.key_fields = 1;
    d.block_size = rows > 2000000 ? 32768 : 4096;
    d.indexes = {{"", {"Name"}}, {"CityBorn", {"City", "Born"}}};
    return d;
}

px::RowSource Rows(int64_t count) {
    auto next = std::make_shared<int64_t>(0);
    return [next, count](std::vector<px::Value>* row) {
        const int64_t i = *next;
        if (i == count) return false;
        ++*next;
        const auto id = static_cast<int32_t>(i * 7919 % count);  // keys out of order
        *row = {px::Value::Integer(px::FieldType::kLong, id),
                px::Value::Text("Name " + std::to_string(i * 104729 % count)),
                px::Value::Double(px::FieldType::kMoney, static_cast<double>(i) * 0.25),
                px::Value::Date(700000 + static_cast<int32_t>(i % 5000)),
                px::Value::Text("City " + std::to_string(i % 997)),
                px::Value::Integer(px::FieldType::kShort, static_cast<int32_t>(i % 1000)),
                px::Value::Double(px::FieldType::kNumber, static_cast<double>(i) / 3),
                px::Value::Bool(i % 2 == 0)};
        return true;
    };
}

// Reads every file of the folder whole, as the check's baseline.
double ReadFamily(const fs::path& folder, uint64_t* bytes) {
    std::vector<char> buffer(1 << 20);
    const auto start = Clock::now();
    *bytes = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
               in.gcount() > 0) {
            *bytes += static_cast<uint64_t>(in.gcount());
        }
    }
    return Seconds(start);
}

struct CheckRun {
    double seconds = -1;
    long peak_kib = 0;
    uint64_t problems = 0;
};

CheckRun CheckInChild(const std::string& db) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fd[0]);
        const auto start = Clock::now();
        const px::IntegrityReport report = px::CheckIntegrity(db);
        const double s[2] = {Seconds(start), static_cast<double>(report.problems.size())};
        (void)!write(pipe_fd[1], s, sizeof s);
        _exit(0);
    }
    close(pipe_fd[1]);
    double s[2] = {-1, 0};
    (void)!read(pipe_fd[0], s, sizeof s);
    close(pipe_fd[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {s[0], usage.ru_maxrss, static_cast<uint64_t>(s[1])};
}

}  // namespace

int main(int argc, char** argv) {
    // --make DIR ROWS: only writes the table (for a profiler); --check DB: only checks it.
    if (argc == 4 && std::string(argv[1]) == "--make") {
        px::WriteTable(argv[2], "BENCH", Description(std::atoll(argv[3])), Rows(std::atoll(argv[3])));
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--check") {
        return px::CheckIntegrity(argv[2]).ok() ? 0 : 1;
    }
    std::vector<int64_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    std::printf("%10s %12s %10s %10s %8s %10s %8s\n", "rows", "files MiB", "read s", "check s",
                "ratio", "peak MiB", "problems");
    for (const int64_t rows : sizes) {
        Scratch scratch;
        px::WriteTable(scratch.path.string(), "BENCH", Description(rows), Rows(rows));
        const std::string db = (scratch.path / "BENCH.DB").string();
        uint64_t bytes = 0;
        ReadFamily(scratch.path, &bytes);  // into the page cache
        double read = ReadFamily(scratch.path, &bytes);
        for (int k = 0; k < 4; ++k) read = std::min(read, ReadFamily(scratch.path, &bytes));
        CheckRun best = CheckInChild(db);
        const CheckRun second = CheckInChild(db);
        if (second.seconds >= 0 && second.seconds < best.seconds) best = second;
        std::printf("%10lld %12.1f %10.4f %10.3f %8.1f %10.1f %8llu\n",
                    static_cast<long long>(rows), static_cast<double>(bytes) / (1 << 20), read,
                    best.seconds, best.seconds / read, static_cast<double>(best.peak_kib) / 1024,
                    static_cast<unsigned long long>(best.problems));
        std::fflush(stdout);
    }
    return 0;
}
