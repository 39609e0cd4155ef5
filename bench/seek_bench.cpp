// Seeking through TTable in the benchmark's tables (100k and 1M rows, made
// once in $DIDURIZA_BENCH_DIR, default a folder under the temporary
// directory): FindKey on the primary key, on the single-field and on the
// composite secondary index, a bookmark found again, and Locate through an
// index against Locate by a scan.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_table.h"
#include "toolkit/table.h"

namespace {

namespace b = diduriza::bench;

std::string Folder() {
    const char* dir = std::getenv("DIDURIZA_BENCH_DIR");
    return dir != nullptr ? std::string(dir)
                          : (std::filesystem::temp_directory_path() / "diduriza-seek-bench").string();
}

// The generated table of `rows` rows, open in the order of index.
void OpenBench(TTable& table, int64_t rows, const std::string& index) {
    double seconds = 0;
    table.SetTableName(b::EnsureTable(Folder(), static_cast<uint64_t>(rows), 0, &seconds));
    table.SetIndexName(index);
    table.Open();
}

// A key of the table that the generator made, spread over the whole table.
int Id(uint64_t i, int64_t rows) {
    return static_cast<int>((i * 40503u) % static_cast<uint64_t>(rows));
}

std::string CityOf(int id) {
    return b::Row(static_cast<uint64_t>(id))[2].text();
}

void BM_FindKeyPrimary(benchmark::State& state) {
    TTable table(nullptr);
    OpenBench(table, state.range(0), "");
    uint64_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(table.FindKey({Id(++i, state.range(0))}));
}

void BM_FindKeyCity(benchmark::State& state) {
    TTable table(nullptr);
    OpenBench(table, state.range(0), b::kCityIndex);
    uint64_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(table.FindKey({CityOf(Id(++i, state.range(0)))}));
}

void BM_FindKeyCityName(benchmark::State& state) {
    TTable table(nullptr);
    OpenBench(table, state.range(0), b::kCompositeIndex);
    uint64_t i = 0;
    for (auto _ : state) {
        const std::vector<diduriza::px::Value> row = b::Row(static_cast<uint64_t>(Id(++i, state.range(0))));
        benchmark::DoNotOptimize(table.FindKey({row[2].text(), row[1].text()}));
    }
}

void BM_GotoBookmarkInCityOrder(benchmark::State& state) {
    TTable table(nullptr);
    OpenBench(table, state.range(0), b::kCityIndex);
    std::vector<TBookmark> marks;
    for (int n = 0; n < 64; ++n) {
        table.FindNearest({CityOf(Id(static_cast<uint64_t>(n) + 1, state.range(0)))});
        marks.push_back(table.GetBookmark());
    }
    size_t i = 0;
    for (auto _ : state) table.GotoBookmark(marks[++i % marks.size()]);
}

// Locate, in primary order, of the values of rows spread over the table.
template <typename Locate>
void LocateRows(benchmark::State& state, Locate locate) {
    TTable table(nullptr);
    OpenBench(table, state.range(0), "");
    uint64_t i = 0;
    for (auto _ : state) {
        const std::vector<diduriza::px::Value> row =
            b::Row(static_cast<uint64_t>(Id(++i, state.range(0))));
        benchmark::DoNotOptimize(locate(table, row));
    }
}

void BM_LocateThroughTheIndex(benchmark::State& state) {
    LocateRows(state, [](TTable& table, const std::vector<diduriza::px::Value>& row) {
        return table.Locate("City;Name", {row[2].text(), row[1].text()});
    });
}

void BM_LocateByAScan(benchmark::State& state) {
    LocateRows(state, [](TTable& table, const std::vector<diduriza::px::Value>& row) {
        return table.Locate("Name", {row[1].text()}, loPartialKey);
    });
}

BENCHMARK(BM_FindKeyPrimary)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindKeyCity)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindKeyCityName)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GotoBookmarkInCityOrder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocateThroughTheIndex)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocateByAScan)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
