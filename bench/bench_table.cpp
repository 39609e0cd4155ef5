/*
 * Generates the table that the benchmarks measure, and finds, copies or damages the files that
 * make it up. EnsureTable takes the structure from Description, feeds the output of Row to the
 * writer through a row source, and leaves a stamp file last, so that later runs can take the table
 * as it is. A row depends on nothing but its id and variant, so separate processes agree on its
 * contents without sharing data. FamilyFiles gives CopyFamily its list of files.
 */
#include "bench/bench_table.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "bench/bench_measure.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"
#include "system/path.h"

namespace diduriza::bench {
namespace {

namespace fs = std::filesystem;

// The sum of the field sizes in Description: 4 + 20 + 12 + 8 + 4 + 2 + 8 + 2. It must change with
// the fields, as the choice of block size divides by it.
constexpr int kRecordSize = 60;
constexpr uint64_t kMaxBlocks = 65535;
// Bumped whenever the rows or the structure change, so that cached tables are made again.
constexpr const char* kGeneratorVersion = "bench-table 1";

uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

}  // namespace

px::TableDescription Description(uint64_t rows, int block_size) {
    px::TableDescription d;
    d.fields = {{"Id", px::FieldType::kLong},       {"Name", px::FieldType::kAlpha, 20},
                {"City", px::FieldType::kAlpha, 12}, {"Amount", px::FieldType::kMoney},
                {"Born", px::FieldType::kDate},      {"Qty", px::FieldType::kShort},
                {"Rate", px::FieldType::kNumber},    {"Code", px::FieldType::kAlpha, 2}};
    d.key_fields = 1;
    d.indexes = {{"", {kCityIndex}}, {kCompositeIndex, {"City", "Name"}}};
    if (block_size > 0) {
        d.block_size = block_size;
    } else {
        // Blocks of a bulk write are filled; half again for the editor's splits.
        for (int size = 2048; size <= 32768; size *= 2) {
            d.block_size = size;
            const uint64_t per_block = static_cast<uint64_t>((size - 6) / kRecordSize);
            // For 10,000,000 rows, 8192 bytes hold 136 rows a block, and (73529 + 1) * 3 / 2 =
            // 110295 is too many; 16384 bytes hold 272, and 55147 fits. When no size fits, the
            // loop ends with 32768 set.
            if ((rows / per_block + 1) * 3 / 2 < kMaxBlocks) break;
        }
    }
    return d;
}

std::vector<px::Value> Row(uint64_t id, uint64_t variant) {
    // Each field below takes its value from this one hash, so the same id and variant give the
    // same row in any process. The remainders keep the texts within their fields: a name has 13
    // characters of 20, a city 8 of 12.
    const uint64_t h = Mix(id * 0x9e3779b97f4a7c15ULL + variant);
    char name[24], city[16], code[3];
    std::snprintf(name, sizeof name, "Name %08u", static_cast<unsigned>(h % 100000000));
    std::snprintf(city, sizeof city, "City %03u", static_cast<unsigned>((h >> 27) % 1000));
    code[0] = static_cast<char>('A' + (h >> 40) % 26);
    code[1] = static_cast<char>('A' + (h >> 45) % 26);
    code[2] = '\0';
    return {px::Value::Integer(px::FieldType::kLong, static_cast<int64_t>(id)),
            px::Value::Text(name, "", 0),
            px::Value::Text(city, "", 0),
            px::Value::Double(px::FieldType::kMoney, static_cast<double>(h % 10000000) / 100.0),
            px::Value::Date(static_cast<int32_t>(700000 + (h >> 20) % 30000)),
            px::Value::Integer(px::FieldType::kShort, static_cast<int64_t>((h >> 12) % 30000)),
            px::Value::Double(px::FieldType::kNumber, static_cast<double>((h >> 8) % 1000000) / 7.0),
            px::Value::Text(code, "", 0)};
}

uint64_t RowsFromEnvironment(const char* rows_variable, uint64_t default_rows) {
    const char* rows = std::getenv(rows_variable);
    return rows != nullptr ? std::strtoull(rows, nullptr, 10) : default_rows;
}

std::string GeneratedTable(uint64_t rows, const std::string& default_folder) {
    // Initialised once per process: the first call decides the rows and the folder, and later
    // calls get that path whatever they pass. If making the table throws, the next call tries
    // again.
    static const std::string path = [&] {
        const char* dir = std::getenv("DIDURIZA_BENCH_DIR");
        double generated = 0;
        return EnsureTable(dir != nullptr ? dir : default_folder, rows, 0, &generated);
    }();
    return path;
}

std::string EnsureTable(const std::string& folder, uint64_t rows, int block_size,
                        double* generated_seconds) {
    const fs::path dir = fs::path(folder) / ("rows-" + std::to_string(rows));
    const fs::path stamp = dir / "complete";
    const px::TableDescription description = Description(rows, block_size);
    // The stamp must hold exactly this text, such as "bench-table 1 block 2048". Another block
    // size for the same number of rows therefore replaces the table instead of reusing it.
    const std::string want = std::string(kGeneratorVersion) + " block " +
                             std::to_string(description.block_size) + "\n";
    const std::string db = (dir / (std::string(kTableName) + ".DB")).string();
    *generated_seconds = 0;
    {
        std::ifstream in(stamp);
        std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (have == want && fs::exists(db)) return db;
    }
    // Starts from an empty folder, so no file of an unfinished or outdated table mixes with the
    // new family. Anything else kept in the folder goes too.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Keys arrive out of order (a fixed permutation), so that the writer sorts.
    uint64_t next = 0;
    constexpr uint64_t step = 2654435761ULL;  // a prime, so coprime with every row count used
    px::RowSource source = [&](std::vector<px::Value>* row) {
        if (next == rows) return false;
        // With no common factor between step and rows, this meets each id from 0 to rows - 1 once.
        // For 100000 rows the ids run 0, 35761, 71522, 7283 and so on.
        const uint64_t id = (next++ * step) % rows;
        *row = Row(id);
        return true;
    };
    const Stopwatch watch;
    const px::WriteResult result = px::WriteTable(dir.string(), kTableName, description, source);
    *generated_seconds = watch.Seconds();
    // Throws before the stamp is written, so a table with lost rows or key violations is made
    // again next time.
    if (result.records != rows || !result.key_violations.empty()) {
        throw std::runtime_error("the generator wrote " + std::to_string(result.records) +
                                 " rows of " + std::to_string(rows));
    }
    std::ofstream(stamp) << want;
    return db;
}

std::vector<std::string> FamilyFiles(const std::string& db_path) {
    const fs::path db(db_path);
    std::vector<std::string> files;
    // Looks at regular files directly in the folder, not in subfolders. The case-blind comparison
    // matters here: a bench.sqlite lying beside BENCH.DB would count as one of the family.
    for (const auto& entry : fs::directory_iterator(db.parent_path())) {
        if (entry.is_regular_file() &&
            sys::EqualsIgnoreCase(entry.path().stem().string(), db.stem().string()))
            files.push_back(entry.path().string());
    }
    return files;
}

std::vector<std::string> IndexOrderFiles(const std::string& db_path, const std::string& index) {
    const std::unique_ptr<px::Table> table = px::Table::Open(db_path);
    for (const px::IndexInfo& info : table->Indexes()) {
        if (sys::EqualsIgnoreCase(info.name, index)) return {db_path, info.x_file, info.y_file};
    }
    throw std::runtime_error("no index " + index + " in " + db_path);
}

void CopyFamily(const std::string& db_path, const std::string& folder) {
    fs::create_directories(folder);
    for (const std::string& file : FamilyFiles(db_path)) {
        CopyFile(file, (fs::path(folder) / fs::path(file).filename()).string());
    }
}

void Damage(const std::string& path, long offset, int count) {
    // Mode "r+b" changes bytes in place: it neither empties the file nor creates a missing one,
    // which is reported instead.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) throw std::runtime_error("cannot open " + path + " to damage it");
    std::fseek(file, offset, SEEK_SET);
    for (int i = 0; i < count; ++i) std::fputc('!', file);
    std::fclose(file);
}

}  // namespace diduriza::bench
