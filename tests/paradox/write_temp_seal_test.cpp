// Temporary files of a protected table hold nothing readable: the keystream
// is ChaCha20's (checked against published blocks) and the same at any
// offset however the bytes are cut; a sealed file reads back what was
// written at odd offsets and lengths, and two seals of the same bytes
// differ. Then the bulk writes themselves: while a whole-table write and a
// bulk merge of a protected table run under a tiny budget, no run or spool
// file beside it holds a row's text, where the same writes of a plain table
// do (so the scan looks where the rows go); the tables read back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "paradox/write/batch_merge.h"
#include "paradox/write/blob_spool.h"
#include "paradox/family/keystream.h"
#include "paradox/family/record_sorter.h"
#include "paradox/family/sealed_file.h"
#include "paradox/family/temporary_file.h"
#include "system/fault_env.h"
#include "tests/paradox/merge_fixture.h"

namespace diduriza::px {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using namespace testing::writing;
using namespace testing::merging;

std::string Hex(const uint8_t* p, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kDigits[p[i] >> 4]);
        out.push_back(kDigits[p[i] & 0xF]);
    }
    return out;
}

Keystream::Key CountingKey() {
    Keystream::Key key;
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
    return key;
}

// n bytes of the keystream from offset, cut into pieces of the given sizes
// (the last piece repeats until n is reached).
std::string StreamInPieces(const Keystream& stream, uint64_t offset, size_t n,
                           const std::vector<size_t>& pieces) {
    std::string out(n, '\0');
    size_t at = 0;
    for (size_t i = 0; at < n; i = std::min(i + 1, pieces.size() - 1)) {
        const size_t take = std::min(pieces[i], n - at);
        stream.Apply(offset + at, out.data() + at, take);
        at += take;
    }
    return out;
}

TEST(TempSealKeystream, MatchesPublishedChaChaBlocks) {
    const Keystream::Key key = CountingKey();
    // The block function's example: counter 1, nonce 00000009 0000004a 00000000.
    const Keystream::Block block = Keystream::ChaChaBlock(key, {1, 0x09000000, 0x4a000000, 0});
    EXPECT_EQ(Hex(block.data(), block.size()),
              "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
              "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
    // The file's bytes 64..127 are block 1 under a zero nonce.
    const Keystream stream(key);
    std::string bytes(64, '\0');
    stream.Apply(64, bytes.data(), bytes.size());
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              "18b84231ade6a6d113615c61af434e27f8b1f3f5e1ad5b5cecf8fc122a35755c"
              "7208086dd1ee3c5d9d815824640e003c9ba0f65ede5d59ce0d2a4a7f31955acd");
}

TEST(TempSealKeystream, AnyCutOfTheStreamGivesTheSameBytes) {
    const Keystream stream(CountingKey());
    // A block counter past 32 bits goes on in the next word of the input.
    const uint64_t high = uint64_t{64} << 32;
    struct Case {
        uint64_t offset;
        size_t length;
    };
    const Case cases[] = {{0, 1},     {1, 63},          {63, 2},      {64, 64},     {65, 200},
                          {127, 1},   {1000, 0},        {3, 4096},    {4095, 4099}, {high - 3, 10},
                          {high, 64}, {high - 64, 128}, {high + 1, 1}};
    const std::vector<std::vector<size_t>> cuttings = {{1}, {7}, {63, 1, 65}, {64}, {129, 3}};
    for (const Case& c : cases) {
        // Whole, from blocks made one by one.
        std::string whole;
        for (uint64_t b = c.offset / 64; b * 64 < c.offset + c.length; ++b) {
            const Keystream::Block block = Keystream::ChaChaBlock(
                CountingKey(), {static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32), 0, 0});
            whole.append(reinterpret_cast<const char*>(block.data()), block.size());
        }
        whole = whole.substr(static_cast<size_t>(c.offset % 64), c.length);
        for (const std::vector<size_t>& cutting : cuttings) {
            EXPECT_EQ(StreamInPieces(stream, c.offset, c.length, cutting), whole)
                << "offset " << c.offset << " length " << c.length << " first piece " << cutting[0];
        }
    }
}

TEST(TempSealKeystream, RandomKeysDiffer) {
    std::string a(256, 'x');
    std::string b = a;
    Keystream::Random().Apply(0, a.data(), a.size());
    Keystream::Random().Apply(0, b.data(), b.size());
    EXPECT_NE(a, b);
    EXPECT_NE(a, std::string(256, 'x'));
}

// Plain text with a marker every so often, so that any sizeable piece of it shows.
std::string MarkedText(size_t n, int seed) {
    std::string s;
    while (s.size() < n) s += "PLAINTEXT-" + std::to_string(seed++) + ";";
    s.resize(n);
    return s;
}

bool HoldsMarker(const std::string& bytes) {
    return bytes.find("PLAINTEXT-") != std::string::npos;
}

TEST(TempSealFile, ReadsBackWhatWasWrittenAtOddOffsetsAndLengths) {
    TempDir dir;
    constexpr size_t kSize = 10000;
    const std::string text = MarkedText(kSize, 0);
    // Pieces written in a scrambled order, then read back cut another way.
    for (const size_t piece : {size_t{1}, size_t{13}, size_t{64}, size_t{100}, size_t{4099}}) {
        const std::string path = TemporaryFileName(sys::Env::Default(), dir.path());
        {
            std::unique_ptr<sys::File> file =
                CreateTemporaryFile(sys::Env::Default(), path, TempSeal::kSealed);
            std::vector<size_t> starts;
            for (size_t at = 0; at < kSize; at += piece) starts.push_back(at);
            std::shuffle(starts.begin(), starts.end(), std::mt19937(static_cast<unsigned>(piece)));
            for (size_t at : starts) {
                const size_t n = std::min(piece, kSize - at);
                ASSERT_TRUE(file->WriteAt(at, text.data() + at, n).ok());
            }
            for (const size_t read_piece : {size_t{1}, size_t{63}, size_t{65}, size_t{777}}) {
                std::string back;
                for (size_t at = 0; at < kSize + read_piece; at += read_piece) {
                    std::string part(read_piece, '\0');
                    size_t got = 0;
                    ASSERT_TRUE(file->ReadAt(at, part.data(), part.size(), &got).ok());
                    back += part.substr(0, got);
                }
                EXPECT_EQ(back, text) << "written in " << piece << ", read in " << read_piece;
            }
            uint64_t size = 0;
            ASSERT_TRUE(file->Size(&size).ok());
            EXPECT_EQ(size, kSize);
            ASSERT_TRUE(file->Close().ok());
        }
        const std::string raw = ReadBytes(path);
        EXPECT_EQ(raw.size(), kSize);
        EXPECT_FALSE(HoldsMarker(raw)) << "pieces of " << piece;
        fs::remove(path);
    }
}

TEST(TempSealFile, TwoSealsOfTheSameBytesDifferAndPlainStaysPlain) {
    TempDir dir;
    const std::string text = MarkedText(3000, 5);
    auto write = [&](TempSeal seal) {
        const std::string path = TemporaryFileName(sys::Env::Default(), dir.path());
        std::unique_ptr<sys::File> file = CreateTemporaryFile(sys::Env::Default(), path, seal);
        EXPECT_TRUE(file->WriteAt(0, text.data(), text.size()).ok());
        EXPECT_TRUE(file->Close().ok());
        return ReadBytes(path);
    };
    const std::string first = write(TempSeal::kSealed);
    const std::string second = write(TempSeal::kSealed);
    EXPECT_EQ(first.size(), text.size());
    EXPECT_NE(first, second);
    EXPECT_NE(first, text);
    EXPECT_EQ(write(TempSeal::kPlain), text);
}

TEST(TempSealFile, NewFileOnlyAndErrorsOfTheFileBeneathPassThrough) {
    TempDir dir;
    const std::string path = TemporaryFileName(sys::Env::Default(), dir.path());
    (void)CreateTemporaryFile(sys::Env::Default(), path, TempSeal::kSealed);
    try {
        (void)CreateTemporaryFile(sys::Env::Default(), path, TempSeal::kSealed);
        ADD_FAILURE() << "a file that exists was taken";
    } catch (const EngineError&) {
    }

    sys::FaultEnv env(sys::Env::Default());
    const std::string text = MarkedText(500, 9);
    std::unique_ptr<sys::File> file =
        CreateTemporaryFile(&env, TemporaryFileName(&env, dir.path()), TempSeal::kSealed);
    env.FailNth(sys::FaultOp::kWrite, 1);
    EXPECT_FALSE(file->WriteAt(0, text.data(), text.size()).ok());
    ASSERT_TRUE(file->WriteAt(0, text.data(), text.size()).ok());
    env.FailNth(sys::FaultOp::kRead, 1);
    std::string back(text.size(), '\0');
    size_t got = 0;
    EXPECT_FALSE(file->ReadAt(0, back.data(), back.size(), &got).ok());
    ASSERT_TRUE(file->ReadAt(0, back.data(), back.size(), &got).ok());
    EXPECT_EQ(back.substr(0, got), text);
}

int CountTemporaryFiles(const std::string& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        n +=
            name.rfind("~DDZ", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".TMP";
    }
    return n;
}

// A sealed sort spills runs and reads them back, and a failure of any file
// operation on the way comes out as an error, never as records out of order
// or garbled, and leaves no run behind.
TEST(TempSealSort, SealedRunsSortAndEveryFaultIsAnErrorOrTheRightResult) {
    TempDir dir;
    constexpr size_t kSize = 12;
    std::vector<std::string> records;
    std::mt19937 random(3);
    for (int i = 0; i < 200; ++i) {
        std::string r = "PLAINTEXT-" + std::string(1, static_cast<char>('a' + random() % 26));
        r.push_back(static_cast<char>(i));
        records.push_back(r);
    }
    std::vector<std::string> expected = records;
    const RecordOrder order = [](std::string_view a, std::string_view b) {
        return a.substr(0, 11).compare(b.substr(0, 11));
    };
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const std::string& a, const std::string& b) { return order(a, b) < 0; });
    sys::FaultEnv env(sys::Env::Default());
    // A delete that fails leaves its run, as it must: deletes are not faulted.
    for (const sys::FaultOp op : {sys::FaultOp::kResolve, sys::FaultOp::kOpen, sys::FaultOp::kWrite,
                                  sys::FaultOp::kRead, sys::FaultOp::kClose}) {
        for (int k = 1;; ++k) {
            env.Reset();
            env.FailNth(op, k);
            std::vector<std::string> got;
            bool failed = false;
            size_t runs = 0;
            try {
                RecordSorter sorter(&env, dir.path(), kSize, order, 600, TempSeal::kSealed);
                for (const std::string& r : records) sorter.Add(r);
                std::string r;
                while (sorter.Next(&r)) got.push_back(r);
                runs = sorter.runs();
            } catch (const EngineError&) {
                failed = true;
            }
            const std::string where = "fault at operation " + std::to_string(k) + " of kind " +
                                      std::to_string(static_cast<int>(op));
            EXPECT_EQ(CountTemporaryFiles(dir.path()), 0) << where;
            if (failed) {
                EXPECT_GT(env.fired(), 0) << where;
                continue;
            }
            EXPECT_EQ(got, expected) << where;
            if (env.fired() == 0) {
                EXPECT_GT(runs, 5u);
                break;
            }
        }
    }
}

TEST(TempSealSpool, SealedSpoolGivesBackEveryBlob) {
    TempDir dir;
    std::vector<std::string> blobs;
    // Sizes that cross blocks of the keystream and the spool's write chunk.
    for (int i = 0; i < 40; ++i) {
        blobs.push_back(MarkedText(static_cast<size_t>(i * 997 % 70001 + (i % 3 == 0 ? 0 : 1)), i));
    }
    blobs.push_back(MarkedText(size_t{1} << 20, 99));
    BlobSpool spool(sys::Env::Default(), dir.path(), TempSeal::kSealed);
    std::vector<std::string> references;
    for (const std::string& b : blobs) references.push_back(spool.Add(b));
    std::vector<size_t> order(blobs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    for (size_t i : order) EXPECT_EQ(spool.Read(references[i]), blobs[i]) << "blob " << i;
    ASSERT_EQ(CountTemporaryFiles(dir.path()), 1);
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string raw = ReadBytes(e.path().string());
        EXPECT_GT(raw.size(), size_t{1} << 20);
        EXPECT_FALSE(HoldsMarker(raw));
    }
}

// What the temporary files beside a table hold at one moment.
struct TemporaryContents {
    int files = 0;
    uint64_t bytes = 0;
    bool row_text = false;
    bool blob_text = false;
};

constexpr char kRowMarker[] = "Sealed#";
constexpr char kBlobMarker[] = "SpooledMemo#";

TemporaryContents ScanTemporaryFiles(const std::string& dir) {
    TemporaryContents seen;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("~DDZ", 0) != 0 || e.path().extension() != ".TMP") continue;
        const std::string bytes = ReadBytes(e.path().string());
        ++seen.files;
        seen.bytes += bytes.size();
        seen.row_text |= bytes.find(kRowMarker) != std::string::npos;
        seen.blob_text |= bytes.find(kBlobMarker) != std::string::npos;
    }
    return seen;
}

std::string RowName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%05d", kRowMarker, i);
    return name;
}

std::string MemoText(int i) {
    std::string s;
    while (s.size() < 1000) s += kBlobMarker + std::to_string(i) + " ";
    return s;
}

// A source of rows that looks at the temporary files once it has given the last row.
RowSource Watching(std::vector<Row> rows, const std::string& dir, TemporaryContents* seen) {
    auto all = std::make_shared<std::vector<Row>>(std::move(rows));
    auto next = std::make_shared<size_t>(0);
    return [all, next, dir, seen](Row* row) {
        if (*next == all->size()) {
            *seen = ScanTemporaryFiles(dir);
            return false;
        }
        *row = (*all)[(*next)++];
        return true;
    };
}

struct WriteCase {
    const char* name;
    bool merge;  // a bulk merge into an existing table (sort and blob spool), else WriteTable
    bool encrypted;
};

class TempSealWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(TempSealWrite, RowsNeverLieReadableBesideAProtectedTable) {
    const WriteCase& c = GetParam();
    TempDir dir;
    constexpr int kRows = 1500;
    TemporaryContents seen;
    const Shape shape{.keyed = true, .blobs = true, .indexes = true, .encrypted = c.encrypted};
    const TableDescription d = Describe(shape);
    std::vector<Row> rows;
    for (int i = 0; i < kRows; ++i) {
        Row row = RowFor(d, (i * 37) % kRows * 2 + 1, i);  // odd keys: none of the destination's
        row[1] = Value::Text(RowName(i));
        row[3] = Value::Text(MemoText(i));
        rows.push_back(row);
    }
    const std::string db = dir.file("DEST.DB");
    uint64_t expected_rows = kRows;
    if (c.merge) {
        CreateDestination(dir.path(), shape, 100);
        expected_rows += 100;
        MoveOptions options;
        options.open = OpenFor(shape);
        options.memory_budget = 64 << 10;
        const MoveResult r = MergeRows(dir.path(), "DEST", MoveMode::kAppend,
                                       Watching(rows, dir.path(), &seen), options);
        EXPECT_EQ(r.moved, static_cast<uint64_t>(kRows));
        EXPECT_GT(r.sort_runs, 3u);
    } else {
        CreateOptions options;
        options.memory_budget = 32 << 10;
        const WriteResult r =
            WriteTable(dir.path(), "DEST", d, Watching(rows, dir.path(), &seen), options);
        EXPECT_EQ(r.records, static_cast<uint64_t>(kRows));
    }
    EXPECT_GT(seen.files, 3) << "no runs spilled: nothing was looked at";
    EXPECT_GT(seen.bytes, uint64_t{kRows} * 16);
    // A plain table's rows do stand in the runs (and its memos in the spool):
    // the scan looks in the right place.
    EXPECT_EQ(seen.row_text, !c.encrypted);
    if (c.merge) {
        EXPECT_EQ(seen.blob_text, !c.encrypted);
    }
    EXPECT_EQ(CountTemporaryFiles(dir.path()), 0);

    // Sealed runs and spool read back whole: every row, with its memo.
    auto table = Table::Open(db, OpenFor(shape));
    auto cursor = table->OpenCursor();
    uint64_t count = 0;
    int marked = 0;
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
        ++count;
        const std::string name = cursor->Field("Name").text();
        if (name.rfind(kRowMarker, 0) != 0) continue;
        ++marked;
        const int i = std::stoi(name.substr(std::strlen(kRowMarker)));
        EXPECT_EQ(cursor->Field("Notes").blob_bytes(), MemoText(i)) << name;
    }
    EXPECT_EQ(count, expected_rows);
    EXPECT_EQ(marked, kRows);
    EXPECT_EQ(Problems(db, OpenFor(shape)), "");
}

INSTANTIATE_TEST_SUITE_P(Writes, TempSealWrite,
                         ::testing::Values(WriteCase{"WritePlain", false, false},
                                           WriteCase{"WriteEncrypted", false, true},
                                           WriteCase{"MergePlain", true, false},
                                           WriteCase{"MergeEncrypted", true, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace diduriza::px
