// Block chain checks at open (cycle, bad links, impossible counts, the free
// list) and the integrity check listing every problem without stopping.
#include <gtest/gtest.h>

#include <functional>

#include "paradox/bytes.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "tests/paradox/engine_fixture.h"

namespace diduriza::px {
namespace {

using testing::CopyFamily;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// CUSTOMER.DB: 2 KB header, four 2 KB blocks chained 1-2-3-4, 55-byte... records.
constexpr size_t kHeader = 2048;
constexpr size_t kBlock = 2048;
// Blocks are numbered from 1 and block 1 starts right after the header, so block 1 lies at 2048
// and block 4 at 2048 + 3 * 2048 = 8192.
size_t BlockAt(int n) {
    return kHeader + static_cast<size_t>(n - 1) * kBlock;
}

// The damage edits the file's bytes in place. The code is expected twice: thrown by the open and
// carried by the first problem the check lists.
struct ChainCase {
    const char* name;
    std::function<void(std::string*)> damage;
    DBIResult code;
};

// A block starts with a 6-byte head of little-endian words: the next block at 0, the back link at
// 2, the count at 4. Cutting the chain after block 2 leaves links that are valid in themselves, so
// the loss shows against the header and gives the header's code. The word at 0x4D starts the free
// list; 2 puts a used block on it. The two cuts leave 8298 and 8195 of 10240 bytes.
const ChainCase kCases[] = {
    {"cycle back to block 1", [](std::string* b) { PutU16LE(b, BlockAt(2), 1); },
     DBIERR_FILECORRUPT},
    {"self link", [](std::string* b) { PutU16LE(b, BlockAt(3), 3); }, DBIERR_FILECORRUPT},
    {"link out of the file", [](std::string* b) { PutU16LE(b, BlockAt(1), 999); },
     DBIERR_FILECORRUPT},
    {"wrong back link", [](std::string* b) { PutU16LE(b, BlockAt(3) + 2, 1); }, DBIERR_FILECORRUPT},
    {"count not a whole record", [](std::string* b) { PutU16LE(b, BlockAt(2) + 4, 7); },
     DBIERR_FILECORRUPT},
    {"count past the block", [](std::string* b) { PutU16LE(b, BlockAt(2) + 4, 0x7000); },
     DBIERR_FILECORRUPT},
    {"chain cut short", [](std::string* b) { PutU16LE(b, BlockAt(2), 0); }, DBIERR_HEADERCORRUPT},
    {"free list into the chain", [](std::string* b) { PutU16LE(b, 0x4D, 2); }, DBIERR_FILECORRUPT},
    {"file cut inside the last records", [](std::string* b) { b->resize(BlockAt(4) + 6 + 100); },
     DBIERR_FILECORRUPT},
    {"file cut inside the last block head", [](std::string* b) { b->resize(BlockAt(4) + 3); },
     DBIERR_FILECORRUPT},
};

class EngineChainDamage : public ::testing::TestWithParam<ChainCase> {};

// Each case damages a fresh copy, so none builds on another. The size check pins the layout that
// BlockAt counts on: 2048 + 4 * 2048 = 10240 bytes.
TEST_P(EngineChainDamage, IsRefusedAtOpenAndListedByTheCheck) {
    TempDir dir;
    const std::string db = testing::DamagedCustomerCopy(dir, [](std::string* bytes) {
        ASSERT_EQ(bytes->size(), kHeader + 4 * kBlock);
        GetParam().damage(bytes);
    });
    try {
        (void)Table::Open(db);
        FAIL() << GetParam().name << ": opened";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), GetParam().code) << GetParam().name << ": " << e.what();
    }
    const IntegrityReport report = CheckIntegrity(db);
    ASSERT_FALSE(report.ok()) << GetParam().name;
    EXPECT_EQ(report.problems.front().code, GetParam().code) << report.problems.front().ToString();
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineChainDamage, ::testing::ValuesIn(kCases),
                         testing::CaseName<::testing::TestParamInfo<ChainCase>>);

TEST(EngineIntegrity, ListsEveryProblemWithFileBlockAndRecord) {
    TempDir dir;
    const std::string db = testing::DamagedCustomerCopy(dir, [](std::string* bytes) {
        // The right back links here are 2 and 3. The next links stay whole, so a walk forward
        // still reaches all four blocks and their 20 records.
        PutU16LE(bytes, BlockAt(3) + 2, 1);  // back link
        PutU16LE(bytes, BlockAt(4) + 2, 2);  // back link
    });
    const IntegrityReport report = CheckIntegrity(db);
    int back_links = 0;
    for (const Problem& p : report.problems) {
        if (p.what.find("back link") != std::string::npos) {
            ++back_links;
            EXPECT_TRUE(p.block == 3 || p.block == 4) << p.ToString();
            EXPECT_NE(p.file.find("CUSTOMER"), std::string::npos);
        }
    }
    EXPECT_EQ(back_links, 2);
    EXPECT_EQ(report.records_checked, 20u);  // it went on decoding
}

TEST(EngineIntegrity, CleanSampleHasNoProblemsAndChecksBlobs) {
    const IntegrityReport report =
        CheckIntegrity(testing::SamplePath("paradoxdriver-testdata/db/CUSTOMER.DB"));
    for (const Problem& p : report.problems) ADD_FAILURE() << p.ToString();
    EXPECT_EQ(report.records_checked, 20u);
    EXPECT_GT(report.blobs_checked, 0u);
    EXPECT_GT(report.index_entries_checked, 4u + 20u);  // the .PX's entries and the X06's
}

// A record of db/CUSTOMER whose memo lives in the .MB: where it is and the
// file offset of its 10-byte blob reference.
struct MemoInBlobFile {
    RecordAddress record;
    size_t reference = 0;
    int field = -1;
};

// Stops at the first record, in cursor order, whose Comments value is longer than its leader. If
// there is none the reference stays 0, so the caller has to test it before patching.
MemoInBlobFile FindMemoInBlobFile(const std::string& db) {
    auto table = Table::Open(db);
    auto cursor = table->OpenCursor();
    MemoInBlobFile m;
    m.field = table->FieldNumber("Comments");
    int offset = 0;
    for (int i = 0; i < m.field; ++i) offset += table->Info().fields[static_cast<size_t>(i)].bytes;
    // The last 10 bytes of a blob field are its reference: offset and slot in 4 bytes, length in
    // 4, modification number in 2. The leader before them holds short values.
    const int leader = table->Info().fields[static_cast<size_t>(m.field)].bytes - 10;
    const auto rs = static_cast<size_t>(table->Info().record_size);
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
        if (GetU32LE(cursor->RecordBytes(), static_cast<size_t>(offset + leader + 4)) >
            static_cast<uint32_t>(leader)) {
            m.record = cursor->Address();
            // Adds up the block's start, its 6-byte head, the records before the slot (counted
            // from 0), the fields before this one and the leader. Slot 2 of block 3 gives 6144 + 6
            // + 2 * rs + offset + leader.
            m.reference = BlockAt(static_cast<int>(m.record.block)) + 6 + m.record.slot * rs +
                          static_cast<size_t>(offset + leader);
            break;
        }
    }
    return m;
}

class EngineBlobDamage : public ::testing::TestWithParam<std::pair<int, DBIResult>> {};

// A reference that leads nowhere, and one whose modification number differs
// from its blob's: listed by the check with file, block and record, and an
// engine error when the value is read.
TEST_P(EngineBlobDamage, IsListedAndRefusedOnRead) {
    TempDir dir;
    const std::string db = CopyFamily("paradoxdriver-testdata/db", "CUSTOMER", dir);
    const MemoInBlobFile m = FindMemoInBlobFile(db);
    ASSERT_GT(m.reference, 0u);
    const auto [part, code] = GetParam();
    if (part == 0) {
        // The explicit length is needed because the literal starts with a NUL byte and would
        // otherwise make an empty string. Read little-endian, the bytes are 0x00003000, with the
        // slot in the low byte.
        testing::Patch(db, m.reference,
                       std::string("\x00\x30\x00\x00", 4));  // offset 0x3000, slot 0
    } else {
        testing::Patch(db, m.reference + 8, std::string("\x77\x77", 2));  // modification number
    }
    const IntegrityReport report = CheckIntegrity(db);
    bool listed = false;
    for (const Problem& p : report.problems) {
        listed = listed || (p.code == code && p.block == m.record.block &&
                            p.record == static_cast<int64_t>(m.record.slot));
    }
    EXPECT_TRUE(listed);
    // The damage sits inside a record and not in the block chain, so the open must succeed and the
    // error come from reading the field.
    auto table = Table::Open(db);
    auto c = table->OpenCursor();
    // Stays DBIERR_NONE if the read throws nothing, so the comparison at the end fails then too.
    DBIResult thrown = DBIERR_NONE;
    for (bool ok = c->First(); ok; ok = c->Next()) {
        if (c->Address().block != m.record.block || c->Address().slot != m.record.slot) continue;
        try {
            (void)c->Field(m.field).blob_bytes();
        } catch (const EngineError& e) {
            thrown = e.code();
        }
    }
    EXPECT_EQ(thrown, code);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineBlobDamage,
                         ::testing::Values(std::make_pair(0, DBIERR_MEMOCORRUPT),
                                           std::make_pair(1, DBIERR_BLOBMODIFIED)));

TEST(EngineIntegrity, BlocksLostToBothChainsAreListed) {
    TempDir dir;
    // biolife: blocks 1-2-3 used, block 4 free; emptying the free list loses block 4.
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "biolife", dir);
    // A zero here ends the free list before its first block. Both chains are still valid in
    // themselves, so the open accepts the table; block 4 is missed only when every block has to
    // belong to one of them.
    testing::Patch(db, 0x4D, std::string(2, '\0'));
    EXPECT_NO_THROW((void)Table::Open(db));
    const IntegrityReport report = CheckIntegrity(db);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].code, DBIERR_FILECORRUPT);
    EXPECT_EQ(report.problems[0].block, 4u);
}

TEST(EngineIntegrity, RebuildMarksInTheHeaderAreListed) {
    // Each case sets one header byte to 1. The first mark stops the open, the second lets it
    // through, and the check must list either one first.
    const struct {
        size_t offset;
        bool opens;
        DBIResult code;
    } cases[] = {{0x14, false, DBIERR_FILECORRUPT}, {0x2A, true, DBIERR_NEEDRESTRUCTURE}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string db =
            testing::DamagedCustomerCopy(dir, [&](std::string* bytes) { (*bytes)[c.offset] = 1; });
        bool opened = true;
        try {
            (void)Table::Open(db);
        } catch (const EngineError& e) {
            opened = false;
            EXPECT_EQ(e.code(), c.code);
        }
        EXPECT_EQ(opened, c.opens) << c.offset;
        const IntegrityReport report = CheckIntegrity(db);
        ASSERT_FALSE(report.problems.empty()) << c.offset;
        EXPECT_EQ(report.problems[0].code, c.code) << c.offset;
    }
}

TEST(EngineIntegrity, MissingTableCannotBeChecked) {
    TempDir dir;
    EXPECT_THROW((void)CheckIntegrity(dir.file("GONE.DB")), EngineError);
}

}  // namespace
}  // namespace diduriza::px
