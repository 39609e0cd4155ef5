// Damage that a header's own checks cannot see: counts that still agree
// with each other but not with the file, a keyed table without its primary
// index, another table's header over this one's. None may read as a smaller
// (or another) sound table.
#include <gtest/gtest.h>

#include <filesystem>

#include "paradox/bytes.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "system/path.h"
#include "tests/paradox/engine_fixture.h"
#include "tests/paradox/missing_primary_index.h"

namespace diduriza::px {
namespace {

using testing::CopyFamily;
using testing::Patch;
using testing::ReadBytes;
using testing::TempDir;

struct Family {
    const char* dir;
    const char* base;
};

// Upper- and lower-case families, with and without a primary index file.
const Family kFamilies[] = {{"paradoxdriver-testdata/db", "ORDERS"},
                            {"radstudio-10.4-dbdemos", "orders"},
                            {"paradoxdriver-testdata/areas", "AREACODE"}};

bool NamesTheDataFile(const IntegrityReport& report, const std::string& db) {
    for (const Problem& p : report.problems) {
        if (sys::EqualsIgnoreCase(p.file, db)) return true;
    }
    return false;
}

size_t BlockAt(const std::string& db, uint32_t n) {
    const std::string b = ReadBytes(db);
    return GetU16LE(b, 2) + (n - 1) * static_cast<size_t>(GetU8(b, 5)) * 1024;
}

// The record count, blocks in use, file blocks, first and last block
// zeroed: the header says "empty table", the file holds every block.
TEST(HeaderCounts, ZeroedCountsOfAFullFileAreRefusedAndChecked) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.base);
        TempDir dir;
        const std::string db = CopyFamily(f.dir, f.base, dir);
        Patch(db, 6, std::string(12, '\0'));
        EXPECT_THROW(Table::Open(db), EngineError);
        const IntegrityReport report = CheckIntegrity(db, {});
        EXPECT_FALSE(report.ok());
        EXPECT_TRUE(NamesTheDataFile(report, db)) << "only the index files are blamed";
    }
}

// The chain cut after block 2 and the header's counts made to agree with
// it, while the primary index still names the blocks past it: the data
// file lost them, and the open says so of the data file, so that no
// repair takes the short chain for the table.
TEST(HeaderCounts, AnIndexNamingBlocksPastTheChainBlamesTheDataFile) {
    for (const Family& f : {kFamilies[0], kFamilies[1]}) {
        SCOPED_TRACE(f.base);
        TempDir dir;
        const std::string db = CopyFamily(f.dir, f.base, dir);
        const std::string bytes = ReadBytes(db);
        uint32_t rows = 0;
        for (uint32_t n = 1; n <= 2; ++n)
            rows += static_cast<uint32_t>(static_cast<int16_t>(GetU16LE(bytes, BlockAt(db, n) + 4)) /
                                              GetU16LE(bytes, 0) +
                                          1);
        Patch(db, BlockAt(db, 2), std::string(2, '\0'));
        std::string counts(4, '\0');
        PutU32LE(&counts, 0, rows);
        Patch(db, 6, counts);
        Patch(db, 0x0A, std::string("\x02\x00", 2));  // blocks in use
        Patch(db, 0x10, std::string("\x02\x00", 2));  // last block
        try {
            (void)Table::Open(db);
            ADD_FAILURE() << "opened as a table of " << rows << " rows";
        } catch (const EngineError& e) {
            std::string said;
            for (const std::string& line : e.context()) said += line + "\n";
            EXPECT_NE(said.find(db + " block 3: the primary index names this block"),
                      std::string::npos)
                << said;
        }
        EXPECT_TRUE(NamesTheDataFile(CheckIntegrity(db, {}), db));
    }
}

// A keyed table without its .PX opens (rows in block order, which the
// internal rebuild relies on) and is reported by the check.
TEST(HeaderCounts, AKeyedTableWithoutItsPrimaryIndexOpensAndIsReported) {
    for (const Family& f : {kFamilies[0], kFamilies[1]}) {
        SCOPED_TRACE(f.base);
        TempDir dir;
        const std::string db = CopyFamily(f.dir, f.base, dir);
        const uint32_t rows = Table::Open(db)->Info().record_count;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (sys::EqualsIgnoreCase(e.path().extension().string(), ".px"))
                std::filesystem::remove(e.path());
        }
        EXPECT_EQ(Table::Open(db)->Info().record_count, rows);
        const IntegrityReport report = CheckIntegrity(db, {});
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_TRUE(testing::IsMissingPrimaryIndex(report.problems.front()))
            << report.problems.front().ToString();
    }
}

// Another table's header over the first bytes of this one: its counts do
// not fit this file, and its fields not these records.
TEST(HeaderCounts, AnotherTablesHeaderPastedOverThisOnesIsNotReadAsSound) {
    struct Paste {
        Family onto, from;
        size_t bytes;
    };
    const Paste pastes[] = {
        {{"paradoxdriver-testdata/areas", "STATES"}, {"paradoxdriver-testdata/fields", "date7"}, 16},
        {{"paradoxdriver-testdata/areas", "AREACODE"}, {"paradoxdriver-testdata/areas", "STATES"}, 234},
        {{"radstudio-10.4-dbdemos", "orders"}, {"radstudio-10.4-dbdemos", "customer"}, 2048},
        {{"radstudio-10.4-dbdemos", "customer"}, {"radstudio-10.4-dbdemos", "orders"}, 2048},
    };
    for (const Paste& p : pastes) {
        SCOPED_TRACE(std::string(p.from.base) + " over " + p.onto.base);
        TempDir dir, other;
        const std::string db = CopyFamily(p.onto.dir, p.onto.base, dir);
        const std::string from = CopyFamily(p.from.dir, p.from.base, other);
        Patch(db, 0, ReadBytes(from).substr(0, p.bytes));
        IntegrityReport report;
        try {
            report = CheckIntegrity(db, {});
        } catch (const EngineError&) {
            continue;  // refused outright
        }
        EXPECT_FALSE(report.ok());
    }
}

// The .VAL records the table's fields: one that records other fields (of
// another table, or beside another table's header) contradicts the header.
TEST(HeaderCounts, AValidityFileOfOtherFieldsContradictsTheHeader) {
    TempDir dir, other;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "customer", dir);
    const std::string orders = CopyFamily("radstudio-10.4-dbdemos", "orders", other);
    std::string val;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        if (sys::EqualsIgnoreCase(e.path().extension().string(), ".val")) val = e.path().string();
    }
    ASSERT_FALSE(val.empty());
    std::string theirs = ReadBytes(orders.substr(0, orders.size() - 2) + "VAL");
    theirs[0] = ReadBytes(val)[0];  // the stamp this table expects
    testing::WriteBytes(val, theirs);
    EXPECT_THROW(Table::Open(db), EngineError);
    const IntegrityReport report = CheckIntegrity(db, {});
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.problems.front().code, DBIERR_VALFILEINVALID) << report.problems.front().ToString();
}

}  // namespace
}  // namespace diduriza::px
