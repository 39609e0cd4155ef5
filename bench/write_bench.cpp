// The writer's bulk path on a generated table of 100k rows: a batch copy
// (read, sort, write every file, build the indexes) against reading the same
// files from the page cache, and writing the rows against pxlib's writer
// (pxmake, which neither sorts nor builds secondary indexes: compared on a
// table without them). Then moves of 100k rows (half their keys taken) into
// that table through the bulk merge, against a thousand rows row by row.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "paradox/edit/row_move.h"
#include "paradox/table.h"
#include "paradox/write/batch_merge.h"
#include "paradox/write/table_writer.h"
#include "system/env.h"

namespace px = diduriza::px;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;

std::string Name(int i) {
    return "Name " + std::to_string(i * 7919 % kRows);
}
std::string City(int i) {
    return "City " + std::to_string(i % 997);
}

px::TableDescription Description(bool with_index) {
    px::TableDescription d;
    d.fields = {{"Id", px::FieldType::kLong},
                {"Name", px::FieldType::kAlpha, 20},
                {"Amount", px::FieldType::kMoney},
                {"Born", px::FieldType::kDate},
                {"City", px::FieldType::kAlpha, 15}};
    d.key_fields = 1;
    if (with_index) d.indexes = {{"", {"City"}}};
    return d;
}

// count rows of keys first_key .. first_key + count - 1.
px::RowSource Rows(int first_key = 0, int count = kRows) {
    auto next = std::make_shared<int>(0);
    return [next, first_key, count](std::vector<px::Value>* row) {
        const int i = *next;
        if (i == count) return false;
        ++*next;
        // Keys arrive out of order, as from another index.
        const int id = first_key + static_cast<int>((static_cast<long long>(i) * 7919) % count);
        *row = {px::Value::Integer(px::FieldType::kLong, id), px::Value::Text(Name(i), "", 0),
                px::Value::Double(px::FieldType::kMoney, i * 0.25),
                px::Value::Date(700000 + i % 5000), px::Value::Text(City(i), "", 0)};
        return true;
    };
}

// A folder removed at the end of the process.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "ddz-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

Scratch& Source() {
    static Scratch scratch;
    static bool made = false;
    if (!made) {
        px::WriteTable(scratch.path.string(), "SRC", Description(true), Rows());
        made = true;
    }
    return scratch;
}

void BM_BatchCopy100k(benchmark::State& state) {
    const std::string source_dir = Source().path.string();
    Scratch out;
    auto source = px::Table::Open(source_dir + "/SRC.DB");
    for (auto _ : state) {
        const px::WriteResult r = px::BatchCopy(*source, out.path.string(), "COPY");
        benchmark::DoNotOptimize(r.records);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BatchCopy100k)->Unit(benchmark::kMillisecond);

// Baseline: the bytes of the source family read from the page cache.
void BM_ReadFamilyFromPageCache(benchmark::State& state) {
    const fs::path dir = Source().path;
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string bytes;
            (void)diduriza::sys::ReadFileToString(diduriza::sys::Env::Default(), e.path().string(),
                                                  &bytes);
            total += bytes.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadFamilyFromPageCache)->Unit(benchmark::kMillisecond);

void BM_WriteTable100kNoSecondary(benchmark::State& state) {
    Scratch out;
    px::CreateOptions options;
    options.replace = true;
    for (auto _ : state) {
        const px::WriteResult r =
            px::WriteTable(out.path.string(), "T", Description(false), Rows(), options);
        benchmark::DoNotOptimize(r.records);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WriteTable100kNoSecondary)->Unit(benchmark::kMillisecond);

// The same rows under a 1 MB sort budget, so that the sorts spill runs to
// temporary files; argument 1: a password-protected table.
void BM_WriteTable100kSpilling(benchmark::State& state) {
    Scratch out;
    px::CreateOptions options;
    options.replace = true;
    options.memory_budget = size_t{1} << 20;
    px::TableDescription d = Description(true);
    if (state.range(0) != 0) d.password = "secret";
    for (auto _ : state) {
        const px::WriteResult r = px::WriteTable(out.path.string(), "T", d, Rows(), options);
        benchmark::DoNotOptimize(r.records);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WriteTable100kSpilling)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A copy of the source table as DEST in dir, made outside the timing.
void FreshDestination(benchmark::State& state, const fs::path& dir) {
    state.PauseTiming();
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(Source().path)) {
        const std::string name = e.path().filename().string();
        fs::copy_file(e.path(), dir / ("DEST" + name.substr(name.find('.'))));
    }
    state.ResumeTiming();
}

// 100k rows, keys 50 000 .. 149 999, into the 100k rows of keys 0 .. 99 999.
void MergeBench(benchmark::State& state, px::MoveMode mode) {
    Scratch out;
    for (auto _ : state) {
        FreshDestination(state, out.path);
        const px::MoveResult r =
            px::MergeRows(out.path.string(), "DEST", mode, Rows(kRows / 2, kRows));
        benchmark::DoNotOptimize(r.moved);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_MergeAppend100kInto100k(benchmark::State& state) {
    MergeBench(state, px::MoveMode::kAppend);
}
BENCHMARK(BM_MergeAppend100kInto100k)->Unit(benchmark::kMillisecond);

void BM_MergeAppendUpdate100kInto100k(benchmark::State& state) {
    MergeBench(state, px::MoveMode::kAppendUpdate);
}
BENCHMARK(BM_MergeAppendUpdate100kInto100k)->Unit(benchmark::kMillisecond);

// For contrast: the row path, each row a change to the whole table on disk.
void BM_RowPathAppend1kInto100k(benchmark::State& state) {
    constexpr int kMoved = 1000;
    Scratch out;
    for (auto _ : state) {
        FreshDestination(state, out.path);
        const px::MoveResult r = px::MoveRowsOneByOne(out.path.string(), "DEST",
                                                      px::MoveMode::kAppend, Rows(kRows, kMoved));
        benchmark::DoNotOptimize(r.moved);
    }
    state.SetItemsProcessed(state.iterations() * kMoved);
}
BENCHMARK(BM_RowPathAppend1kInto100k)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string PxmakePath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = '\0';
    return (fs::path(self).parent_path() / "pxmake").string();
}

// pxlib's writer on rows like ours, given in key order (it does not sort), with its .PX.
void BM_PxlibWrite100k(benchmark::State& state) {
    const std::string pxmake = PxmakePath();
    if (!fs::exists(pxmake)) {
        state.SkipWithError("pxmake not built");
        return;
    }
    Scratch out;
    const std::string spec = (out.path / "t.spec").string();
    {
        std::ofstream s(spec);
        s << "pxmake 1\ncodepage 1252\nkeys 1\nfield Id long\nfield Name alpha 20\nfield Amount "
             "currency\n"
             "field Born date\nfield City alpha 15\nrows\n";
        for (int i = 0; i < kRows; ++i) {
            char born[16];
            std::snprintf(born, sizeof born, "#%d", 700000 + i % 5000);
            s << i << '\t' << Name(i) << '\t' << i * 0.25 << '\t' << born << '\t' << City(i)
              << '\n';
        }
    }
    const std::string command =
        "'" + pxmake + "' '" + spec + "' '" + (out.path / "p.db").string() + "' 2>/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("pxmake failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PxlibWrite100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
