// The real sample tables are sorted by their keys: keyed .DB files along
// their block chain and secondary index (.Xnn/.XGn) files likewise. Their Alpha
// keys must never step backwards under the driver named in their header.
//
// The files are read here with a deliberately small reader of their own, so
// that this check does not depend on the engine it is meant to support.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "paradox/collation/sort_order.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px::collation {
namespace {

constexpr std::uint8_t kAlphaType = 0x01;
constexpr std::uint8_t kCaseInsensitiveIndexFlag = 0x01;
constexpr std::uint8_t kDescendingIndexFlag = 0x10;

struct Field {
    std::uint8_t type;
    std::size_t size;
};

struct SortedFile {
    std::string path;
    std::uint8_t file_type = 0;
    std::string sort_name;
    std::uint8_t sort_id = 0;
    std::uint16_t code_page = 0;
    bool case_insensitive = false;
    std::vector<Field> fields;
    std::size_t key_fields = 0;
    std::vector<std::uint16_t> field_numbers;  // level 4+: table field of each X field
    std::vector<std::string> records;          // raw records in chain order

    std::span<const Field> key() const { return {fields.data(), key_fields}; }
};

std::uint16_t U16(const std::string& b, std::size_t off) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[off]) |
                                      static_cast<std::uint8_t>(b[off + 1]) << 8);
}

bool IsSortedKind(std::uint8_t file_type) {
    // 0 keyed table, 3/5 single-field and 6/8 composite secondary index.
    return file_type == 0 || file_type == 3 || file_type == 5 || file_type == 6 || file_type == 8;
}

// Header offsets as in the format notes: 0x00 record size, 0x02 header size,
// 0x04 file type, 0x05 block size code, 0x0E first block, 0x21 fields,
// 0x23 key fields, 0x29 sort byte, 0x39 version, 0x55 index flags,
// 0x66 field-number array offset, 0x6A code page, 0x6E sort name offset,
// field info at 0x78 (0x58 before level 4).
std::optional<SortedFile> ReadSortedFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 0x78) return std::nullopt;
    const auto type = static_cast<std::uint8_t>(b[0x04]);
    if (!IsSortedKind(type)) return std::nullopt;
    const std::size_t record_size = U16(b, 0x00);
    const std::size_t header_size = U16(b, 0x02);
    const std::size_t block_size = static_cast<std::uint8_t>(b[0x05]) * 1024u;
    const std::size_t fields = U16(b, 0x21);
    const std::size_t key_fields = U16(b, 0x23);
    const bool extended = static_cast<std::uint8_t>(b[0x39]) >= 5;
    const std::size_t field_info = extended ? 0x78 : 0x58;
    if (record_size == 0 || block_size == 0 || key_fields == 0 || key_fields > fields ||
        field_info + 2 * fields > b.size()) {
        return std::nullopt;
    }
    const auto flags = static_cast<std::uint8_t>(b[0x55]);
    const bool is_index = type != 0;
    if (is_index && (flags & kDescendingIndexFlag) != 0) return std::nullopt;

    SortedFile file;
    file.path = path.string();
    file.file_type = type;
    file.sort_id = static_cast<std::uint8_t>(b[0x29]);
    file.key_fields = key_fields;
    if (extended) {
        file.code_page = U16(b, 0x6A);
        const std::size_t name_at = 0x58 + U16(b, 0x6E);
        if (name_at < b.size()) file.sort_name = std::string(b.c_str() + name_at);
        const std::size_t numbers_at = 0x58 + U16(b, 0x66);
        for (std::size_t i = 0; i < fields && numbers_at + 2 * i + 2 <= b.size(); ++i) {
            file.field_numbers.push_back(U16(b, numbers_at + 2 * i));
        }
    }
    file.case_insensitive = is_index && (flags & kCaseInsensitiveIndexFlag) != 0;
    for (std::size_t i = 0; i < fields; ++i) {
        file.fields.push_back({static_cast<std::uint8_t>(b[field_info + 2 * i]),
                               static_cast<std::uint8_t>(b[field_info + 2 * i + 1])});
    }
    // Walk the used chain; a short last block reads as zeros.
    std::set<std::uint16_t> seen;
    for (std::uint16_t block = U16(b, 0x0E); block != 0 && seen.insert(block).second;) {
        const std::size_t start = header_size + (block - 1) * block_size;
        if (start + 6 > b.size()) break;
        std::string data = b.substr(start, block_size);
        data.resize(block_size, '\0');
        const auto last = static_cast<std::int16_t>(U16(data, 4));
        const std::size_t count = last < 0 ? 0 : static_cast<std::size_t>(last) / record_size + 1;
        for (std::size_t r = 0; r < count && 6 + (r + 1) * record_size <= block_size; ++r) {
            file.records.push_back(data.substr(6 + r * record_size, record_size));
        }
        block = U16(data, 0);
    }
    return file;
}

bool HasAlphaKey(const SortedFile& file) {
    const std::span<const Field> key = file.key();
    return std::any_of(key.begin(), key.end(), [](const Field& f) { return f.type == kAlphaType; });
}

// Key fields in turn: Alpha under the driver, everything else as unsigned
// bytes (the data encoding makes that numeric order).
int CompareKeys(const SortedFile& file, const SortOrder& order, const std::string& a,
                const std::string& b) {
    std::size_t offset = 0;
    for (const Field& field : file.key()) {
        const std::string_view fa(a.data() + offset, field.size);
        const std::string_view fb(b.data() + offset, field.size);
        const int result = field.type == kAlphaType ? Compare(order, fa, fb, file.case_insensitive)
                                                    : fa.compare(fb);
        if (result != 0) return result;
        offset += field.size;
    }
    return 0;
}

std::string LowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Keyed tables and secondary indexes of the samples, in path order.
std::vector<SortedFile> SampleSortedFiles() {
    std::vector<SortedFile> files;
    const std::filesystem::path root = testing::SamplePath("");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = LowerExtension(entry.path());
        if (ext != ".db" && !(ext.size() == 4 && ext[1] == 'x')) continue;
        std::optional<SortedFile> file = ReadSortedFile(entry.path());
        if (file) files.push_back(std::move(*file));
    }
    std::sort(files.begin(), files.end(),
              [](const SortedFile& x, const SortedFile& y) { return x.path < y.path; });
    return files;
}

std::vector<SortedFile> SampleFilesWithAlphaKeys() {
    std::vector<SortedFile> files = SampleSortedFiles();
    std::erase_if(files,
                  [](const SortedFile& f) { return !HasAlphaKey(f) || f.records.size() < 2; });
    return files;
}

std::vector<std::string> AlphaValues(const SortedFile& file, std::size_t field) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < field; ++i) offset += file.fields[i].size;
    std::vector<std::string> values;
    for (const std::string& record : file.records) {
        values.push_back(record.substr(offset, file.fields[field].size));
    }
    return values;
}

TEST(CollationSampleTest, KeysOfSampleTablesAndIndexesNeverStepBack) {
    const std::vector<SortedFile> files = SampleFilesWithAlphaKeys();
    // The sets hold keyed tables and indexes under ascii, ANSIINTL, ANSII850,
    // nordan40, intl850 and DBWINUS0 with Alpha keys of more than one record.
    ASSERT_GE(files.size(), 15u);
    std::set<std::string> exact_drivers;
    std::size_t rising_pairs = 0;
    for (const SortedFile& file : files) {
        SCOPED_TRACE(file.path + " (" + file.sort_name + ")");
        const SortOrder& order = FindSortOrder(file.sort_name, file.sort_id, file.code_page);
        if (order.exact) exact_drivers.insert(std::string(order.name));
        for (std::size_t i = 1; i < file.records.size(); ++i) {
            const int step = CompareKeys(file, order, file.records[i - 1], file.records[i]);
            EXPECT_LE(step, 0) << "record " << i << " sorts before record " << i - 1;
            if (step < 0) ++rising_pairs;
        }
    }
    EXPECT_GT(rising_pairs, 40000u) << "the check must see real ordered data";
    EXPECT_TRUE(exact_drivers.count("ascii"));
    EXPECT_TRUE(exact_drivers.count("ANSIINTL"));
    EXPECT_TRUE(exact_drivers.count("ANSII850"));
    EXPECT_TRUE(exact_drivers.count("nordan40"));
}

// The same check catches keys out of order: a sample with its records
// reversed must fail it.
TEST(CollationSampleTest, ReversedSampleIsCaughtOutOfOrder) {
    const std::vector<SortedFile> files = SampleFilesWithAlphaKeys();
    const auto zip = std::find_if(files.begin(), files.end(), [](const SortedFile& f) {
        return f.path.find("ZIPCODES.DB") != std::string::npos;
    });
    ASSERT_NE(zip, files.end());
    const SortOrder& order = FindSortOrder(zip->sort_name, zip->sort_id, zip->code_page);
    std::vector<std::string> reversed(zip->records.rbegin(), zip->records.rend());
    std::size_t falling = 0;
    for (std::size_t i = 1; i < reversed.size(); ++i) {
        if (CompareKeys(*zip, order, reversed[i - 1], reversed[i]) > 0) ++falling;
    }
    EXPECT_EQ(falling + 1, reversed.size()) << "every zip code is unique and rising";
}

// Case-insensitive indexes store their Alpha keys folded by the driver's
// upper-case map: each such index holds exactly the folded values of its table.
TEST(CollationSampleTest, CaseInsensitiveIndexesHoldTheFoldedValues) {
    const std::vector<SortedFile> files = SampleSortedFiles();
    std::size_t fields_checked = 0;
    for (const SortedFile& index : files) {
        if (!index.case_insensitive || index.records.empty()) continue;
        const auto table = std::find_if(files.begin(), files.end(), [&](const SortedFile& f) {
            return f.file_type == 0 && LowerExtension(f.path) == ".db" &&
                   std::filesystem::path(f.path).replace_extension() ==
                       std::filesystem::path(index.path).replace_extension();
        });
        if (table == files.end() || table->records.size() != index.records.size() ||
            index.key_fields <= table->key_fields) {
            continue;
        }
        SCOPED_TRACE(index.path + " (" + index.sort_name + ")");
        const SortOrder& order = FindSortOrder(index.sort_name, index.sort_id, index.code_page);
        // The secondary fields come first; the table's own key follows them.
        const std::size_t secondary = index.key_fields - table->key_fields;
        for (std::size_t i = 0; i < secondary && i < index.field_numbers.size(); ++i) {
            const std::size_t table_field = index.field_numbers[i] - 1u;
            if (index.fields[i].type != kAlphaType || table_field >= table->fields.size() ||
                table->fields[table_field].type != kAlphaType ||
                table->fields[table_field].size != index.fields[i].size) {
                continue;
            }
            std::vector<std::string> stored;
            for (const std::string& v : AlphaValues(index, i)) {
                stored.push_back(v.substr(0, v.find('\0')));
                EXPECT_EQ(FoldCase(order, v), stored.back()) << "index field " << i;
            }
            std::vector<std::string> folded;
            for (const std::string& v : AlphaValues(*table, table_field)) {
                folded.push_back(FoldCase(order, v));
            }
            std::sort(stored.begin(), stored.end());
            std::sort(folded.begin(), folded.end());
            EXPECT_EQ(stored, folded) << "index field " << i;
            ++fields_checked;
        }
    }
    // customer, custoly (2), employee (2), parts and AREACODES.
    EXPECT_GE(fields_checked, 7u);
}

}  // namespace
}  // namespace diduriza::px::collation
