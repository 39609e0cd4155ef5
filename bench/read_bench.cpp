// Reading a large real table (43 185 records) against two baselines in the
// same run: reading its bytes from the page cache, and pxlib decoding every
// field of every record (pxbench, which times its own read loop).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "paradox/table.h"

namespace {

namespace fs = std::filesystem;
namespace px = diduriza::px;

std::string Zipcodes() {
    return std::string(DIDURIZA_TESTDATA_DIR) +
           "/paradox-samples/paradoxdriver-testdata/areas/ZIPCODES.DB";
}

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
