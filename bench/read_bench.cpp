// Reading tables against reading their files from the page cache, in the
// same run. A real table (43 185 records) is also read by pxlib (pxbench,
// which times its own read loop). Tables of 100k and 1M rows, 8 fields and
// 59-byte rows with a primary key, a secondary index and a composite one,
// are made by our own writer once, in $DIDURIZA_BENCH_DIR (default: a folder
// under the temporary directory, kept between runs).
//
// Each scenario reports its peak memory (the process's, or the child's for
// the dump): run one scenario at a time (--benchmark_filter) to read it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/row_sum.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"

namespace {

namespace fs = std::filesystem;
namespace px = diduriza::px;

std::string Zipcodes() {
    return std::string(DIDURIZA_TESTDATA_DIR) +
           "/paradox-samples/paradoxdriver-testdata/areas/ZIPCODES.DB";
}

double PeakMiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// ---- generated tables ----------------------------------------------------

fs::path BenchDir() {
    const char* dir = std::getenv("DIDURIZA_BENCH_DIR");
    return dir != nullptr ? fs::path(dir) : fs::temp_directory_path() / "diduriza-read-bench";
}

px::TableDescription Description() {
    px::TableDescription d;
    d.fields = {{"Id", px::FieldType::kLong},     {"Name", px::FieldType::kAlpha, 22},
                {"City", px::FieldType::kAlpha, 14}, {"Amount", px::FieldType::kMoney},
                {"Born", px::FieldType::kDate},   {"Qty", px::FieldType::kShort},
                {"Paid", px::FieldType::kLogical}, {"At", px::FieldType::kTime}};
    d.key_fields = 1;
    d.indexes = {{"", {"City"}}, {"CityName", {"City", "Name"}}};
    return d;
}

// The .DB of the generated table of `rows` rows, written when missing.
std::string Generated(int64_t rows) {
    const fs::path dir = BenchDir() / std::to_string(rows);
    const fs::path db = dir / "BENCH.DB";
    if (fs::exists(db)) return db.string();
    fs::create_directories(dir);
    auto next = std::make_shared<int64_t>(0);
    px::WriteTable(dir.string(), "BENCH", Description(), [next, rows](std::vector<px::Value>* row) {
        const int64_t i = *next;
        if (i == rows) return false;
        ++*next;
        // Keys arrive out of order; names and cities repeat as real ones do.
        const int64_t id = 1 + (i * 7919) % rows;
        *row = {px::Value::Integer(px::FieldType::kLong, id),
                px::Value::Text("Name " + std::to_string(id * 31 % rows)),
                px::Value::Text("City " + std::to_string(id % 997)),
                px::Value::Double(px::FieldType::kMoney, static_cast<double>(id % 100000) * 0.25),
                px::Value::Date(static_cast<int32_t>(700000 + id % 5000)),
                px::Value::Integer(px::FieldType::kShort, id % 1000),
                px::Value::Bool(id % 3 == 0),
                px::Value::Time(static_cast<int32_t>(id % 86400000))};
        return true;
    });
    return db.string();
}

// The files of the family a scenario reads: the .DB, and the index's.
std::vector<std::string> FamilyFiles(int64_t rows, bool with_index) {
    const fs::path dir = fs::path(Generated(rows)).parent_path();
    std::vector<std::string> files = {(dir / "BENCH.DB").string(), (dir / "BENCH.PX").string()};
    if (with_index) {
        files.push_back((dir / "BENCH.X03").string());
        files.push_back((dir / "BENCH.Y03").string());
    }
    return files;
}

// ---- baselines -------------------------------------------------------------

// Reads the files from the page cache through one reused buffer.
int64_t ReadFiles(const std::vector<std::string>& files) {
    static std::vector<char> buffer(size_t{1} << 20);
    int64_t total = 0;
    for (const std::string& f : files) {
        const int fd = open(f.c_str(), O_RDONLY);
        if (fd < 0) continue;
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += n;
        close(fd);
    }
    return total;
}

void BM_ReadDbFromPageCache(benchmark::State& state) {
    const std::vector<std::string> files = {Generated(state.range(0))};
    int64_t bytes = 0;
    for (auto _ : state) bytes += ReadFiles(files);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadDbFromPageCache)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ReadFamilyFromPageCache(benchmark::State& state) {
    const std::vector<std::string> files = FamilyFiles(state.range(0), true);
    int64_t bytes = 0;
    for (auto _ : state) bytes += ReadFiles(files);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadFamilyFromPageCache)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// ---- scans -----------------------------------------------------------------


// Open, choose the order ("" primary), decode every field of every row.
void Scan(benchmark::State& state, const std::string& db, const std::string& index) {
    int64_t rows = 0;
    for (auto _ : state) {
        auto table = px::Table::Open(db);
        if (!index.empty()) table->SelectIndex(index);
        auto cursor = table->OpenCursor();
        int64_t sum = 0;
        for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
            sum += diduriza::bench::SumRow(cursor->Row());
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(rows);
    state.counters["peak_MiB"] = PeakMiB(RUSAGE_SELF);
}

void BM_Scan(benchmark::State& state) {
    Scan(state, Generated(state.range(0)), "");
}
BENCHMARK(BM_Scan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_IndexScan(benchmark::State& state) {
    Scan(state, Generated(state.range(0)), "City");
}
BENCHMARK(BM_IndexScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_CompositeIndexScan(benchmark::State& state) {
    Scan(state, Generated(state.range(0)), "CityName");
}
BENCHMARK(BM_CompositeIndexScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Every field as a Value, as callers of Field() get them.
void BM_ScanValues(benchmark::State& state) {
    const std::string db = Generated(state.range(0));
    int64_t rows = 0;
    for (auto _ : state) {
        auto table = px::Table::Open(db);
        const int fields = static_cast<int>(table->Info().fields.size());
        auto cursor = table->OpenCursor();
        for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
            for (int i = 0; i < fields; ++i) benchmark::DoNotOptimize(cursor->Field(i));
            ++rows;
        }
    }
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_ScanValues)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// `diduriza dump --rows` of the table into /dev/null, the whole process.
void BM_DumpRows(benchmark::State& state) {
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "diduriza";
    if (!fs::exists(tool)) {
        state.SkipWithError("diduriza not built");
        return;
    }
    const std::string command =
        "'" + tool.string() + "' dump --rows '" + Generated(state.range(0)) + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the dump failed");
            return;
        }
    }
    state.counters["peak_MiB"] = PeakMiB(RUSAGE_CHILDREN);
}
BENCHMARK(BM_DumpRows)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// ---- a real table ------------------------------------------------------------

void BM_ReadEveryValue(benchmark::State& state) {
    int64_t values = 0;
    for (auto _ : state) {
        auto table = px::Table::Open(Zipcodes());
        const int fields = static_cast<int>(table->Info().fields.size());
        auto cursor = table->OpenCursor();
        for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
            for (int i = 0; i < fields; ++i) benchmark::DoNotOptimize(cursor->Field(i));
            values += fields;
        }
    }
    state.SetItemsProcessed(values);
}
BENCHMARK(BM_ReadEveryValue)->Unit(benchmark::kMillisecond);

void BM_ReadFileFromPageCache(benchmark::State& state) {
    int64_t bytes = 0;
    for (auto _ : state) {
        std::ifstream in(Zipcodes(), std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(data.data());
        bytes += static_cast<int64_t>(data.size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadFileFromPageCache)->Unit(benchmark::kMillisecond);

// pxlib's decode of every field, as timed by pxbench itself (its open is
// left out, so the comparison favours pxlib slightly).
void BM_PxlibReadEveryValue(benchmark::State& state) {
    const fs::path pxbench = fs::read_symlink("/proc/self/exe").parent_path() / "pxbench";
    if (!fs::exists(pxbench)) {
        state.SkipWithError("pxbench not built");
        return;
    }
    const std::string command = "'" + pxbench.string() + "' '" + Zipcodes() + "' decode";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("pxbench did not start");
            return;
        }
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        pclose(pipe);
        // records N bad N values N checksum N seconds S
        std::istringstream fields(read ? line : "");
        std::string word;
        double seconds = -1;
        while (fields >> word) {
            if (word == "seconds") fields >> seconds;
        }
        if (seconds < 0) {
            state.SkipWithError("pxbench printed no time");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PxlibReadEveryValue)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
