// The batch copy of the scenarios' generated table (a primary key and two
// secondary indexes): its rows written as they come in the source's key
// order, against the same copy sorted from the start. Peak memory is the
// process's: run one at a time (--benchmark_filter) to compare it.
//
//   DIDURIZA_COPY_BENCH_ROWS=1000000 copy_bench --benchmark_filter=trusted
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/bench_measure.h"
#include "bench/bench_table.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"

namespace {

namespace fs = std::filesystem;
namespace px = diduriza::px;
namespace bench = diduriza::bench;

void Copy(benchmark::State& state, bool trusted) {
    const uint64_t rows = bench::RowsFromEnvironment("DIDURIZA_COPY_BENCH_ROWS", 1000000);
    const std::unique_ptr<px::Table> source =
        px::Table::Open(bench::GeneratedTable(rows, DIDURIZA_BENCH_DATA_DIR));
    const fs::path out = fs::temp_directory_path() / ("ddz-copy-bench-" + std::to_string(::getpid()));
    fs::create_directories(out);
    px::CreateOptions options;
    options.trust_source_order = trusted;
    for (auto _ : state) {
        const px::WriteResult result = px::BatchCopy(*source, out.string(), "COPY", options);
        if (result.records != source->Info().record_count) state.SkipWithError("rows lost");
    }
    fs::remove_all(out);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_MiB"] = static_cast<double>(bench::OwnPeakKib()) / 1024.0;
}

void CopyTrusted(benchmark::State& state) { Copy(state, true); }
void CopySorted(benchmark::State& state) { Copy(state, false); }

}  // namespace

BENCHMARK(CopyTrusted)->Name("copy/trusted")->Unit(benchmark::kMillisecond);
BENCHMARK(CopySorted)->Name("copy/sorted")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
