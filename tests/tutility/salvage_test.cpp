// Rebuilds of damaged copies of the sample tables through the library: the
// new table passes the integrity check, holds every row the damage left
// intact, and every record slot found is accounted for (kept, key violation
// or problem row).
#include <algorithm>
#include <filesystem>
#include <iterator>

#include "paradox/bytes.h"
#include "paradox/cipher.h"
#include "paradox/integrity.h"
#include "paradox/write/table_writer.h"
#include "tests/paradox/engine_fixture.h"
#include "tests/tutility/tutility_fixture.h"

namespace diduriza::testing {
using namespace std::string_literals;
namespace {

// Where the blocks of an undamaged .DB lie.
struct Geometry {
    size_t header_size = 0;
    size_t block_size = 0;
    size_t record_size = 0;
    size_t BlockAt(uint32_t n) const { return header_size + (n - 1) * block_size; }
    size_t SlotAt(uint32_t n, uint32_t s) const { return BlockAt(n) + 6 + s * record_size; }
};

Geometry GeometryOf(const std::string& db) {
    const std::string b = ReadBytes(db);
    return {px::GetU16LE(b, 2), static_cast<size_t>(px::GetU8(b, 5)) * 1024, px::GetU16LE(b, 0)};
}

std::string U16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

using Damage = void (*)(const std::string& db, const Geometry& g);

struct DamageCase {
    DamageCase(const char* n, const char* d, const char* b, const char* p, Damage f,
               std::vector<std::pair<uint32_t, uint32_t>> l = {}, int64_t s = -1,
               uint64_t violations = 0, uint64_t emptied = 0)
        : name(n), dir(d), base(b), password(p), damage(f), lost(std::move(l)), slots(s),
          key_violations(violations), blobs_emptied(emptied) {}
    const char* name;
    const char* dir;
    const char* base;
    const char* password;
    Damage damage;
    // Records whose bytes the damage hits (block, slot): not expected back.
    std::vector<std::pair<uint32_t, uint32_t>> lost;
    // Record slots salvage finds: -1 as many as the table had, -2 those of
    // the damaged head's block with bytes in them too, -3 those of blocks 1..6.
    int64_t slots;
    uint64_t key_violations;
    uint64_t blobs_emptied;  // kept rows whose blob could not be read
};

const char* const kRad = "radstudio-10.4-dbdemos";
const char* const kDriver = "paradoxdriver-testdata/db";
const char* const kEncrypt = "paradoxdriver-testdata/encrypt";
const char* const kAreas = "paradoxdriver-testdata/areas";

const std::vector<DamageCase> kCases = {
    // The demonstration's three damages.
    {"demo table file", kRad, "customer", "",
     [](const std::string& db, const Geometry&) { Patch(db, 7, "!"); }},
    {"demo primary index", kRad, "customer", "",
     [](const std::string& db, const Geometry&) { Patch(Member(db, "PX"), 2, "!!!"); }},
    {"demo secondary index", kRad, "customer", "",
     [](const std::string& db, const Geometry&) { Patch(Member(db, "XG0"), 1, "!!!!!!!"); }},
    {"demo table file encrypted", kEncrypt, "encryptedmemo", "123",
     [](const std::string& db, const Geometry&) { Patch(db, 7, "!"); }},
    {"demo table file with blobs", kRad, "biolife", "",
     [](const std::string& db, const Geometry&) { Patch(db, 7, "!"); }},
    // The chain: the first block's link cut, so the rest is reached by position.
    {"chain cut after the first block", kRad, "customer", "",
     [](const std::string& db, const Geometry& g) { Patch(db, g.BlockAt(1), U16(0)); }},
    {"chain link skips a block unkeyed", kDriver, "CONTACTS", "",
     [](const std::string& db, const Geometry& g) { Patch(db, g.BlockAt(1), U16(3)); }},
    {"chain loops", kRad, "customer", "",
     [](const std::string& db, const Geometry& g) { Patch(db, g.BlockAt(3), U16(1)); }},
    // A block's record count no block can hold: the header's count gives it.
    {"block record count", kRad, "customer", "",
     [](const std::string& db, const Geometry& g) { Patch(db, g.BlockAt(3) + 4, U16(0x7FFF)); }},
    // Both counts gone: the block's records are kept in the problem table.
    {"block and header record counts", kDriver, "CONTACTS", "",
     [](const std::string& db, const Geometry& g) {
         Patch(db, g.BlockAt(2) + 4, U16(0x7001));
         Patch(db, 6, "\xFF\xFF\x00\x00"s);
     },
     {}, -2},
    {"header block counts", kRad, "customer", "",
     [](const std::string& db, const Geometry&) {
         Patch(db, 0x0A, U16(0x0101) + U16(1) + U16(0x2222) + U16(0x0909));
     }},
    // The record and block counts zeroed: the file is longer than the
    // header says, so the header is the damaged part, and every block is
    // found by position (upper- and lower-case families).
    {"header counts zeroed", kAreas, "AREACODE", "",
     [](const std::string& db, const Geometry&) { Patch(db, 6, std::string(12, '\0')); }},
    {"header counts zeroed lower case", kRad, "orders", "",
     [](const std::string& db, const Geometry&) { Patch(db, 6, std::string(12, '\0')); }},
    // One damaged geometry field of the header: the backup's structure and
    // the block heads at every block boundary decide, not the field.
    {"block size code doubled", kRad, "orders", "",
     [](const std::string& db, const Geometry&) { Patch(db, 5, "\x04"); }},
    {"header size doubled", kRad, "orders", "",
     [](const std::string& db, const Geometry&) { Patch(db, 2, "\x00\x10"s); }},
    // A keyed table's sizes, type and counts over an unkeyed level 3.0
    // header, which ends with its names: the file's length shows where the
    // blocks start, and the backup that the table is unkeyed.
    {"first bytes of another table", kAreas, "AREACODE", "",
     [](const std::string& db, const Geometry&) {
         Patch(db, 0, ReadBytes(SamplePath("paradoxdriver-testdata/areas/STATES.DB")).substr(0, 16));
     }},
    // A data block's bytes over the header: the raw bytes where a password's
    // checksum would be are the records', and the backup, which has no
    // password, says the table has none (upper- and lower-case families).
    {"data block over the header", kAreas, "AREACODE", "",
     [](const std::string& db, const Geometry& g) {
         Patch(db, 0, ReadBytes(db).substr(g.BlockAt(1), g.header_size));
     }},
    {"data block over the header lower case", kRad, "orders", "",
     [](const std::string& db, const Geometry& g) {
         Patch(db, 0, ReadBytes(db).substr(g.BlockAt(1), g.header_size));
     }},
    {"free list into a used block", kRad, "biolife", "",
     [](const std::string& db, const Geometry&) { Patch(db, 0x4D, U16(1)); }},
    {"header unreadable", kRad, "customer", "",
     [](const std::string& db, const Geometry&) { Patch(db, 4, "\x21"); }},
    {"header and block sizes unreadable", kRad, "biolife", "",
     [](const std::string& db, const Geometry&) { Patch(db, 2, "\x21\x21\x21\x21"); }},
    {"index files", kRad, "customer", "",
     [](const std::string& db, const Geometry&) {
         std::filesystem::resize_file(Member(db, "PX"), 100);
         Patch(Member(db, "YG0"), 0, std::string(64, '\x21'));
     }},
    {"validity file", kRad, "customer", "",
     [](const std::string& db, const Geometry&) {
         std::filesystem::resize_file(Member(db, "VAL"), 5);
     }},
    // Cut inside its checks: the backup's validity file takes its place.
    {"validity file cut inside", "paradoxdriver-testdata/fields", "logical", "",
     [](const std::string& db, const Geometry&) {
         std::filesystem::resize_file(Member(db, "VAL"), 167);
     }},
    {"write left unfinished", kRad, "customer", "",
     [](const std::string& db, const Geometry&) { Patch(db, 0x14, "\x01"); }},
    // A blob reference that leads nowhere: the row stays, its blob empty.
    {"blob reference", kRad, "biolife", "",
     [](const std::string& db, const Geometry& g) {
         // Graphic, the last field (10 bytes): its offset points past the file.
         Patch(db, g.SlotAt(1, 0) + g.record_size - 10, "\xFF\x00\x00\x70"s);
     },
     {}, -1, 0, 1},
    {"blob file missing", kRad, "biolife", "",
     [](const std::string& db, const Geometry&) { std::filesystem::remove(Member(db, "MB")); },
     {}, -1, 0, 28},
    // Cut inside block 6 after two whole records: blocks 7 and 8 are gone.
    {"data file cut short", kRad, "customer", "",
     [](const std::string& db, const Geometry& g) {
         std::filesystem::resize_file(db, g.SlotAt(6, 2) + 100);
     },
     {}, -3},
    {"field bytes", "paradoxdriver-testdata/fields", "logical", "",
     [](const std::string& db, const Geometry& g) { Patch(db, g.SlotAt(1, 2), "\x55"); },
     {{1, 2}}},
    // A record written over by its neighbour: the key is then taken twice.
    {"duplicate key", kRad, "customer", "",
     [](const std::string& db, const Geometry& g) {
         const std::string b = ReadBytes(db);
         Patch(db, g.SlotAt(1, 1), b.substr(g.SlotAt(1, 0), g.record_size));
     },
     {{1, 1}}, -1, 1},
};

class SalvageTest : public TUtilityTest, public ::testing::WithParamInterface<DamageCase> {};

// Rows of the problem table that stand for a record not kept.
uint64_t RefusedRows(const std::string& problem_db, const std::string& password,
                     uint64_t* emptied, uint64_t* notes) {
    px::OpenOptions o;
    if (!password.empty()) o.passwords = {password};
    auto table = px::Table::Open(problem_db, o);
    auto cursor = table->OpenCursor();
    uint64_t refused = 0;
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
        const bool kept = cursor->Field("Kept").boolean();
        if (cursor->Field("Block").is_null()) {
            ++*notes;
        } else {
            (kept ? *emptied : refused) += 1;
        }
        EXPECT_NE(cursor->Field("Code").integer(), 0);
        EXPECT_FALSE(cursor->Field("Reason").text().empty());
    }
    return refused;
}

uint64_t RowCount(const std::string& db, const std::string& password) {
    return Rows(db, password).size();
}

TEST_P(SalvageTest, RebuildKeepsEveryIntactRow) {
    const DamageCase& c = GetParam();
    TempDir work, backup;
    const std::string db = CopyFamily(c.dir, c.base, work);
    const std::string structure = CopyFamily(c.dir, c.base, backup);
    const auto before = RowsByAddress(db, c.password);
    const Geometry g = GeometryOf(db);
    c.damage(db, g);
    const std::string damaged_bytes = ReadBytes(db);
    const char* password = *c.password ? c.password : nullptr;

    std::filesystem::current_path(work.path());
    EXPECT_EQ(Verify(db, password), 0) << "a damaged table is still verified";
    EXPECT_GT(level_, 0) << "the damage goes unnoticed";
    EXPECT_GT(RowCount(work.file("VERIFY.DB"), ""), 0u);

    // The structure comes from the backup, which verifies.
    std::filesystem::current_path(backup.path());
    ASSERT_EQ(Verify(structure, password), 0);
    ASSERT_EQ(level_, 0);
    Descriptor d;
    ASSERT_EQ(Describe(structure, password, &d), 0);
    std::filesystem::current_path(work.path());
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    ASSERT_EQ(lib().set_progress(
                  session_,
                  [](uint32_t done, uint32_t found, void* user) {
                      static_cast<decltype(progress)*>(user)->push_back({done, found});
                  },
                  &progress),
              0);
    // Rows the damage took make the result say so; the table is rebuilt
    // either way.
    const DBIResult rebuilt = Rebuild(db.c_str(), &d.desc);
    ASSERT_TRUE(rebuilt == 0 || rebuilt == px::DBIERR_FILECORRUPT) << rebuilt;
    EXPECT_EQ(std::filesystem::exists(Member(db, "PX")), px::Table::Open(structure, {nullptr, {c.password}, {}})->Info().keyed)
        << "the primary index follows the backup's structure";

    EXPECT_TRUE(px::CheckIntegrity(db, {nullptr, {c.password}, {}}).ok());
    EXPECT_EQ(ReadBytes(Member(work.file("FIX_BAK.DB"), "DB")), damaged_bytes)
        << "the damaged table is kept as it was";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, progress.back().second);

    // The rows expected back: all but those whose bytes the damage hit.
    std::multiset<std::string> expected;
    uint64_t through6 = 0;
    for (const auto& [where, row] : before) {
        through6 += where.first <= 6;
        const bool hit = std::find(c.lost.begin(), c.lost.end(), where) != c.lost.end();
        const bool cut =
            c.slots == -3 && (where.first > 6 || (where.first == 6 && where.second >= 2));
        const bool doubtful = c.slots == -2 && where.first == 2;
        if (!hit && !cut && !doubtful) expected.insert(row);
    }
    const std::multiset<std::string> after = Rows(db, c.password);
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), after.begin(), after.end(),
                        std::back_inserter(missing));
    std::set_difference(after.begin(), after.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    // Only rows kept with an emptied blob differ from their originals.
    EXPECT_EQ(missing.size(), c.blobs_emptied) << (missing.empty() ? "" : missing.front());
    EXPECT_EQ(extra.size(), c.blobs_emptied) << (extra.empty() ? "" : extra.front());

    uint64_t emptied = 0, notes = 0;
    const uint64_t refused = RefusedRows(work.file("PROBLEM.DB"), c.password, &emptied, &notes);
    const uint64_t violations = RowCount(work.file("KEYVIOL.DB"), c.password);
    EXPECT_EQ(violations, c.key_violations);
    EXPECT_EQ(rebuilt != 0, refused > 0 || c.slots == -3) << "rows lost under a success";
    EXPECT_GE(emptied, c.blobs_emptied);
    if (c.blobs_emptied == 0) {
        EXPECT_EQ(emptied, 0u);
    }
    // Every slot found is in one of the three tables.
    const uint64_t all = after.size() + violations + refused;
    if (c.slots == -1) {
        EXPECT_EQ(all, before.size());
    } else if (c.slots == -3) {
        // Block 6 still says how many records it held; blocks 7 and 8 are gone.
        EXPECT_EQ(all, through6);
        EXPECT_EQ(refused, through6 - after.size());
        EXPECT_EQ(notes, 1u) << "the records of the lost blocks are not noted";
    } else {
        // A damaged head: every slot of its block with bytes in it is shown,
        // stale copies too.
        EXPECT_GE(all, before.size());
    }
}

// An encrypted table of many blocks whose chain and counts are damaged:
// every block found by position is decrypted with its own number.
TEST_F(TUtilityTest, EncryptedBlocksFoundByPositionKeepTheirRows) {
    TempDir work;
    px::TableDescription d;
    d.fields = {{"Id", px::FieldType::kLong},
                {"Name", px::FieldType::kAlpha, 40},
                {"Notes", px::FieldType::kMemo, 20}};
    d.key_fields = 1;
    d.block_size = 1024;
    d.password = "secret";
    int n = 0;
    px::WriteTable(work.path(), "SEALED", d, [&](std::vector<px::Value>* row) {
        if (n == 300) return false;
        ++n;
        *row = {px::Value::Integer(px::FieldType::kLong, n * 7 % 1000),
                px::Value::Text("name " + std::to_string(n)),
                px::Value::Text(std::string(static_cast<size_t>(n % 3 == 0 ? 300 : 5), 'a' + n % 26))};
        return true;
    });
    const std::string db = work.file("SEALED.DB");
    const auto before = Rows(db, "secret");
    ASSERT_EQ(before.size(), 300u);
    Descriptor desc;
    ASSERT_EQ(Describe(db, "secret", &desc), 0);

    const Geometry g = GeometryOf(db);
    const uint32_t key = px::PasswordChecksum("secret");
    auto damage_head = [&](uint32_t block, size_t offset, uint16_t value) {
        std::string bytes = ReadBytes(db).substr(g.BlockAt(block), g.block_size);
        px::DecryptBlock(key, block, &bytes);
        bytes.replace(offset, 2, U16(value));
        px::EncryptBlock(key, block, &bytes);
        Patch(db, g.BlockAt(block), bytes);
    };
    damage_head(1, 0, 0);       // the chain ends after block 1
    damage_head(5, 4, 0x7FFF);  // block 5 claims more records than it holds
    std::filesystem::current_path(work.path());
    EXPECT_EQ(Verify(db, "secret"), 0);
    EXPECT_GT(level_, 0);
    ASSERT_EQ(Rebuild(db.c_str(), &desc.desc), 0);
    EXPECT_EQ(Rows(db, "secret"), before);
    EXPECT_EQ(RowCount(work.file("PROBLEM.DB"), "secret"), 0u);
    // The work tables keep the table's protection.
    EXPECT_THROW(px::Table::Open(work.file("PROBLEM.DB")), px::EngineError);
}

// One block written over by another block's bytes (as a torn write or a
// misplaced sector leaves it): plain, the copy repeats rows; encrypted, it
// decrypts under its own number to garbage. Neither counts: its slots go to
// the problem table, every other row is kept, and no row is invented.
TEST_F(TUtilityTest, ABlockHoldingAnotherBlocksBytesGivesNoRow) {
    struct Case {
        const char* password;
        bool keyed;
    };
    for (const Case& c : {Case{"", true}, Case{"", false}, Case{"secret", true}}) {
        SCOPED_TRACE(std::string(c.password) + (c.keyed ? " keyed" : " unkeyed"));
        TempDir work;
        px::TableDescription d;
        d.fields = {{"Id", px::FieldType::kLong}, {"Name", px::FieldType::kAlpha, 40}};
        d.key_fields = c.keyed ? 1 : 0;
        d.block_size = 1024;
        d.password = c.password;
        int n = 0;
        px::WriteTable(work.path(), "COPIED", d, [&](std::vector<px::Value>* row) {
            if (n == 300) return false;
            ++n;
            *row = {px::Value::Integer(px::FieldType::kLong, n),
                    px::Value::Text("name " + std::to_string(n * 31 % 997))};
            return true;
        });
        const std::string db = work.file("COPIED.DB");
        const auto before = RowsByAddress(db, c.password);
        const char* password = *c.password ? c.password : nullptr;
        Descriptor desc;
        ASSERT_EQ(Describe(db, password, &desc), 0);
        const Geometry g = GeometryOf(db);
        Patch(db, g.BlockAt(5), ReadBytes(db).substr(g.BlockAt(3), g.block_size));

        std::filesystem::current_path(work.path());
        ASSERT_EQ(Rebuild(db.c_str(), &desc.desc), px::DBIERR_FILECORRUPT) << "rows lost under a success";
        std::multiset<std::string> original, others;
        for (const auto& [where, row] : before) {
            original.insert(row);
            if (where.first != 5) others.insert(row);
        }
        const std::multiset<std::string> after = Rows(db, c.password);
        EXPECT_TRUE(std::includes(original.begin(), original.end(), after.begin(), after.end()))
            << "a row the table never held";
        EXPECT_TRUE(std::includes(after.begin(), after.end(), others.begin(), others.end()))
            << "an intact row lost";
        EXPECT_LT(after.size(), original.size());
        EXPECT_GT(RowCount(work.file("PROBLEM.DB"), c.password), 0u);
        EXPECT_EQ(RowCount(work.file("KEYVIOL.DB"), c.password), 0u);
    }
}

// A record of zeros where a block's head counts a row: no change writes one
// (the block reached the disk before its records did). It is not a row.
TEST_F(TUtilityTest, ABlankRecordWhereARowIsCountedGoesToTheProblemTable) {
    TempDir work;
    const std::string db = CopyFamily(kRad, "customer", work);
    const auto before = RowsByAddress(db, "");
    const Geometry g = GeometryOf(db);
    Descriptor desc;
    ASSERT_EQ(Describe(db, nullptr, &desc), 0);
    Patch(db, g.SlotAt(2, 1), std::string(g.record_size, '\0'));
    std::filesystem::current_path(work.path());
    ASSERT_EQ(Rebuild(db.c_str(), &desc.desc), px::DBIERR_FILECORRUPT) << "a row lost under a success";
    std::multiset<std::string> expected;
    for (const auto& [where, row] : before) {
        if (where != std::make_pair(2u, 1u)) expected.insert(row);
    }
    EXPECT_EQ(Rows(db, ""), expected);
    EXPECT_EQ(RowCount(work.file("PROBLEM.DB"), ""), 1u);
}

// A secondary index whose header is damaged gives no definition: the
// rebuild from the table's own structure cannot make it again, and says
// so (a note in PROBLEM, a result that is not success); with the structure
// backup's descriptor it is made again. Upper- and lower-case families.
TEST_F(TUtilityTest, ASecondaryIndexWithADamagedHeaderIsRebuiltFromTheBackupOrReportedLost) {
    struct Case {
        const char* dir;
        const char* base;
        const char* index_file;  // extension
    };
    for (const Case& c : {Case{kRad, "customer", "XG0"}, Case{kDriver, "AREACODES", "XG0"}}) {
        for (const bool with_backup : {false, true}) {
            SCOPED_TRACE(std::string(c.base) + (with_backup ? " with backup" : " alone"));
            TempDir work, backup;
            const std::string db = CopyFamily(c.dir, c.base, work);
            const std::string structure = CopyFamily(c.dir, c.base, backup);
            std::vector<std::string> names;
            {
                const auto sound = px::Table::Open(db);
                for (const px::IndexInfo& i : sound->Indexes()) {
                    if (!i.primary) names.push_back(i.name);
                }
            }
            ASSERT_FALSE(names.empty());
            const auto rows = Rows(db, "");
            Patch(Member(db, c.index_file), 0, std::string(16, '\x21'));
            Descriptor d;
            ASSERT_EQ(Describe(with_backup ? structure : db, nullptr, &d), 0);
            std::filesystem::current_path(work.path());
            const DBIResult rebuilt = Rebuild(db.c_str(), &d.desc);
            EXPECT_EQ(Rows(db, ""), rows);
            const auto table = px::Table::Open(db);
            if (with_backup) {
                EXPECT_EQ(rebuilt, 0);
                for (const std::string& name : names) EXPECT_NO_THROW(table->SelectIndex(name)) << name;
            } else {
                EXPECT_EQ(rebuilt, px::DBIERR_INDEXCORRUPT) << "an index lost under a success";
                uint64_t emptied = 0, notes = 0;
                (void)RefusedRows(work.file("PROBLEM.DB"), "", &emptied, &notes);
                EXPECT_EQ(notes, 1u) << "the lost index is not noted";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, SalvageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& p) { return CaseName(p); });

}  // namespace
}  // namespace diduriza::testing
