// Support for the damage tests: a sample family copied into a temporary
// folder, byte edits on one of its files (undone afterwards), and a full read
// of a table that records what was refused and what was read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "paradox/errors.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "tests/paradox/truth/overlay_env.h"
#include "tests/paradox/truth/table_reading.h"

namespace diduriza::testing::truth {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The files of a table family (same stem as the .DB, any extension, any
// case) copied into folder. Edits are served from memory through env() and
// never reach the copies; Restore() undoes them.
class FamilyCopy {
  public:
    FamilyCopy(const std::string& db_path, const std::string& folder) : env_(sys::Env::Default()) {
        std::filesystem::path db(db_path);
        std::string stem = Lower(db.stem().string());
        for (const auto& entry : std::filesystem::directory_iterator(db.parent_path())) {
            if (!entry.is_regular_file() || Lower(entry.path().stem().string()) != stem) continue;
            std::string name = entry.path().filename().string();
            std::string copy = folder + "/" + name;
            std::filesystem::copy_file(entry.path(), copy);
            originals_[Lower(entry.path().extension().string())] = {copy, ReadFileBytes(copy)};
            if (entry.path() == db) db_path_ = copy;
        }
    }

    const std::string& db_path() const { return db_path_; }

    // Lower-case extensions (".db", ".px", ".xg0" ...) of the family's files.
    std::vector<std::string> Extensions() const {
        std::vector<std::string> extensions;
        for (const auto& [extension, file] : originals_) extensions.push_back(extension);
        return extensions;
    }
    bool Has(const std::string& extension) const { return originals_.count(extension) > 0; }
    // The name of the family's file of that extension, as the sample has it.
    std::string FileName(const std::string& extension) const {
        return std::filesystem::path(originals_.at(extension).path).filename().string();
    }
    const std::string& Original(const std::string& extension) const {
        return originals_.at(extension).bytes;
    }

    // The Env that sees the edits; open the copy through it.
    sys::Env* env() { return &env_; }
    // Options for opening the copy through env().
    px::OpenOptions Options(std::vector<std::string> passwords = {}) {
        px::OpenOptions options;
        options.env = env();
        options.passwords = std::move(passwords);
        return options;
    }

    // Replaces a file's bytes (as env() shows it); Restore() puts the original back.
    void Replace(const std::string& extension, std::string bytes) {
        env_.Set(originals_.at(extension).path, std::move(bytes));
    }
    void Restore() { env_.Clear(); }
    // Makes a file unreadable (as env() shows it) until Restore().
    void Deny(const std::string& extension) { env_.Deny(originals_.at(extension).path); }
    // Writes the edits to the copies on disk, for programs run as processes.
    void WriteToDisk(const std::string& extension, const std::string& bytes) {
        WriteFileBytes(originals_.at(extension).path, bytes);
    }

  private:
    struct File {
        std::string path;
        std::string bytes;
    };
    OverlayEnv env_;
    std::map<std::string, File> originals_;
    std::string db_path_;
};

// What a full read of a table gave: refused at open (with the code), or for
// each index (by name, "" = primary) its rows or the code it was refused with.
struct ReadOutcome {
    std::optional<px::DBIResult> open_refused;
    std::map<std::string, Rows> rows;
    std::map<std::string, px::DBIResult> index_refused;
};

// A refusal carries a code and says which file and what is wrong.
inline void ExpectWellFormedRefusal(const px::EngineError& e) {
    EXPECT_NE(e.code(), px::DBIERR_NONE) << e.what();
    EXPECT_FALSE(e.context().empty()) << "no context for code 0x" << std::hex << e.code();
}

// Opens, selects every index and reads every value including blob bytes.
// Only EngineError is caught: anything else escapes and fails the test.
inline ReadOutcome ReadEverything(const std::string& db_path, const px::OpenOptions& options,
                                  const std::vector<std::string>& index_names) {
    ReadOutcome outcome;
    std::unique_ptr<px::Table> table;
    try {
        table = px::Table::Open(db_path, options);
    } catch (const px::EngineError& e) {
        ExpectWellFormedRefusal(e);
        outcome.open_refused = e.code();
        return outcome;
    }
    for (const std::string& name : index_names) {
        try {
            table->SelectIndex(name);
            Rows rows = EngineRows(*table);
            if (!table->Info().has_blob_fields) {
                outcome.rows[name] = std::move(rows);
                continue;
            }
            auto cursor = table->OpenCursor();
            int fields = static_cast<int>(table->Info().fields.size());
            for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
                for (int i = 0; i < fields; ++i) {
                    px::Value value = cursor->Field(i);
                    if (value.kind() == px::Value::Kind::kBlob && !value.is_null())
                        value.blob_bytes();
                }
            }
            outcome.rows[name] = std::move(rows);
        } catch (const px::EngineError& e) {
            ExpectWellFormedRefusal(e);
            outcome.index_refused[name] = e.code();
        }
    }
    return outcome;
}

// "" (the primary index, or block order without one), then every secondary index.
inline std::vector<std::string> IndexNames(const std::string& db_path,
                                           const px::OpenOptions& options) {
    std::vector<std::string> names = {""};
    auto table = px::Table::Open(db_path, options);
    for (const px::IndexInfo& index : table->Indexes()) {
        if (!index.primary) names.push_back(index.name);
    }
    return names;
}

// A small deterministic generator, the same on every platform.
class SplitMix {
  public:
    explicit SplitMix(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1 (n > 0)
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

  private:
    uint64_t state_;
};

// Random damage to one file: kHugeWord writes a large 16- or 32-bit value somewhere: counts,
// lengths and offsets that point far past the file, against unbounded allocation.
enum class RandomDamage { kRandomBytes, kTruncate, kZeroBlock, kSwapBlocks, kHugeWord, kCount };

// Bytes [begin, end) of a file the damage wrote (or, past a truncation, took away).
struct ByteRange {
    size_t begin = 0;
    size_t end = 0;
    bool Overlaps(size_t from, size_t length) const { return begin < from + length && from < end; }
};

inline bool AnyOverlaps(const std::vector<ByteRange>& ranges, size_t from, size_t length) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const ByteRange& r) { return r.Overlaps(from, length); });
}

// Damages bytes in place; block-sized damage uses the table's block size when
// the file is long enough, else 1 KiB. touched (when given) gets every range
// the damage wrote or cut off, whether or not a byte kept its value.
inline std::string Damaged(const std::string& original, SplitMix& random, RandomDamage kind,
                           size_t block, std::vector<ByteRange>* touched = nullptr) {
    std::vector<ByteRange> ignored;
    std::vector<ByteRange>& ranges = touched != nullptr ? *touched : ignored;
    std::string bytes = original;
    if (bytes.empty()) return bytes;
    switch (kind) {
        case RandomDamage::kRandomBytes: {
            size_t count = 1 + random.Below(16);
            for (size_t i = 0; i < count; ++i) {
                const size_t at = random.Below(bytes.size());
                bytes[at] = static_cast<char>(random.Below(256));
                ranges.push_back({at, at + 1});
            }
            break;
        }
        case RandomDamage::kTruncate:
            bytes.resize(random.Below(bytes.size()));
            ranges.push_back({bytes.size(), original.size()});
            break;
        case RandomDamage::kZeroBlock: {
            size_t blocks = std::max<size_t>(1, bytes.size() / block);
            size_t start = random.Below(blocks) * block;
            for (size_t i = start; i < std::min(bytes.size(), start + block); ++i) bytes[i] = 0;
            ranges.push_back({start, std::min(bytes.size(), start + block)});
            break;
        }
        case RandomDamage::kSwapBlocks: {
            size_t blocks = bytes.size() / block;
            if (blocks < 2) break;
            size_t a = random.Below(blocks), b = random.Below(blocks);
            for (size_t i = 0; i < block; ++i)
                std::swap(bytes[a * block + i], bytes[b * block + i]);
            if (a != b) {
                ranges.push_back({a * block, (a + 1) * block});
                ranges.push_back({b * block, (b + 1) * block});
            }
            break;
        }
        case RandomDamage::kHugeWord: {
            size_t at = random.Below(bytes.size());
            static const unsigned char kPatterns[][4] = {{0xFF, 0xFF, 0xFF, 0x7F},
                                                         {0xFF, 0xFF, 0xFF, 0xFF},
                                                         {0xFF, 0x7F, 0, 0},
                                                         {0, 0, 0, 0x80}};
            const unsigned char* pattern = kPatterns[random.Below(4)];
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<char>(pattern[i]);
            ranges.push_back({at, std::min(bytes.size(), at + 4)});
            break;
        }
        case RandomDamage::kCount:
            break;
    }
    return bytes;
}

// Damage to a family: mostly one file, sometimes two; the damaged bytes by
// extension, the ranges written, and what was done, for the trace.
struct FamilyDamage {
    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<ByteRange>> touched;
    std::string what;

    // The ranges the damage wrote in the file of that extension (none: untouched).
    const std::vector<ByteRange>& Touched(const std::string& extension) const {
        static const std::vector<ByteRange> kNone;
        const auto it = touched.find(extension);
        return it != touched.end() ? it->second : kNone;
    }
    // Whether the damage reached the file of that extension.
    bool Reached(const std::string& extension) const {
        const auto it = touched.find(extension);
        return it != touched.end() && !it->second.empty();
    }
};

inline FamilyDamage RandomFamilyDamage(const FamilyCopy& family, SplitMix& random, size_t block) {
    const std::vector<std::string> extensions = family.Extensions();
    FamilyDamage damage;
    const size_t files = 1 + (random.Below(4) == 0 ? 1 : 0);
    for (size_t f = 0; f < files; ++f) {
        const std::string& extension = extensions[random.Below(extensions.size())];
        const auto kind =
            static_cast<RandomDamage>(random.Below(static_cast<size_t>(RandomDamage::kCount)));
        // A second damage of the same file replaces the first.
        damage.touched[extension].clear();
        damage.files[extension] = Damaged(family.Original(extension), random, kind, block,
                                          &damage.touched[extension]);
        damage.what += extension + " damage " + std::to_string(static_cast<int>(kind)) + "; ";
    }
    return damage;
}

// Index files: the primary index and the secondary ones (.PX, .Xnn, .Ynn, .XGn, .YGn).
inline bool IsIndexExtension(const std::string& extension) {
    return extension == ".px" || (extension.size() >= 3 && (extension[1] == 'x' || extension[1] == 'y'));
}

// The damage of RandomFamilyDamage, or, one time in four when the family has
// index files, a few random bytes within an index file's header fields.
inline FamilyDamage RandomFamilyOrIndexHeaderDamage(const FamilyCopy& family, SplitMix& random,
                                                    size_t block) {
    std::vector<std::string> indexes;
    for (const std::string& extension : family.Extensions()) {
        if (IsIndexExtension(extension)) indexes.push_back(extension);
    }
    if (indexes.empty() || random.Below(4) != 0) return RandomFamilyDamage(family, random, block);
    constexpr size_t kHeaderFields = 0x60;
    FamilyDamage damage;
    const std::string& extension = indexes[random.Below(indexes.size())];
    std::string bytes = family.Original(extension);
    const size_t span = std::min(bytes.size(), kHeaderFields);
    const size_t count = 1 + random.Below(4);
    for (size_t i = 0; span > 0 && i < count; ++i) {
        const size_t at = random.Below(span);
        bytes[at] = static_cast<char>(random.Below(256));
        damage.touched[extension].push_back({at, at + 1});
    }
    damage.files[extension] = std::move(bytes);
    damage.what = extension + " header bytes; ";
    return damage;
}

}  // namespace diduriza::testing::truth
