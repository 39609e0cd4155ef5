// Damaged .DB headers are refused at open with the code that fits, and the
// open names the file.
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

// Each case pairs a change to the bytes of a .DB with the code it must give. The parameterized
// test applies the change to a fresh copy of the CUSTOMER sample, expects Table::Open to throw
// that code with the file named in its context, and then expects CheckIntegrity to report the same
// code as its first problem. The last two tests cover an undamaged copy, which shows that the
// refusals come from the damage, and a table that does not exist.
struct HeaderCase {
    // Also becomes the test's name through CaseName, so names must still differ once all but
    // letters and digits are '_'.
    const char* name;
    // Gets the bytes of the whole file and may resize them, as the truncating cases do.
    std::function<void(std::string*)> damage;
    DBIResult code;
};

void Word(std::string* b, size_t off, uint16_t v) {
    PutU16LE(b, off, v);
}

// Each case leaves the rest of the header as it was, so many of them are refused for disagreeing
// with another field: a record size one too large no longer matches the fields' sizes. Block size
// codes 0 and 33 lie just outside 1 to 32. A case that writes a fixed value works only if the
// sample holds another one there, as with 1 for the blocks in use; keep this in mind when changing
// the sample.
const HeaderCase kCases[] = {
    {"file type", [](std::string* b) { (*b)[0x04] = 0x21; }, DBIERR_HEADERCORRUPT},
    {"index file type in a .DB", [](std::string* b) { (*b)[0x04] = 1; }, DBIERR_HEADERCORRUPT},
    {"block size code 0", [](std::string* b) { (*b)[0x05] = 0; }, DBIERR_HEADERCORRUPT},
    {"block size code 33", [](std::string* b) { (*b)[0x05] = 33; }, DBIERR_HEADERCORRUPT},
    {"header size too small", [](std::string* b) { Word(b, 0x02, 0x10); }, DBIERR_HEADERCORRUPT},
    {"header size past the file", [](std::string* b) { Word(b, 0x02, 0xF000); },
     DBIERR_HEADERCORRUPT},
    {"version byte too old", [](std::string* b) { (*b)[0x39] = 2; }, DBIERR_HEADERCORRUPT},
    {"version byte unknown", [](std::string* b) { (*b)[0x39] = 0x0D; }, DBIERR_HEADERCORRUPT},
    {"no fields", [](std::string* b) { Word(b, 0x21, 0); }, DBIERR_HEADERCORRUPT},
    {"record size off by one", [](std::string* b) { Word(b, 0x00, GetU16LE(*b, 0) + 1); },
     DBIERR_HEADERCORRUPT},
    {"unused field type", [](std::string* b) { (*b)[0x78] = 0x07; }, DBIERR_HEADERCORRUPT},
    {"alpha of size 0", [](std::string* b) { (*b)[0x7B] = 0; }, DBIERR_HEADERCORRUPT},
    {"record count '!' at 7", [](std::string* b) { (*b)[0x07] = '!'; }, DBIERR_HEADERCORRUPT},
    {"record count one more", [](std::string* b) { PutU32LE(b, 0x06, GetU32LE(*b, 0x06) + 1); },
     DBIERR_HEADERCORRUPT},
    {"more blocks than the file", [](std::string* b) { Word(b, 0x0C, 0x0100); },
     DBIERR_HEADERCORRUPT},
    {"first block past the file", [](std::string* b) { Word(b, 0x0E, 0x0050); },
     DBIERR_HEADERCORRUPT},
    {"key fields past the fields", [](std::string* b) { Word(b, 0x23, 40); }, DBIERR_HEADERCORRUPT},
    {"keyed without key fields", [](std::string* b) { Word(b, 0x23, 0); }, DBIERR_HEADERCORRUPT},
    {"unkeyed with key fields", [](std::string* b) { (*b)[0x04] = 2; }, DBIERR_HEADERCORRUPT},
    {"blocks in use", [](std::string* b) { Word(b, 0x0A, 1); }, DBIERR_HEADERCORRUPT},
    {"last block", [](std::string* b) { Word(b, 0x10, 1); }, DBIERR_HEADERCORRUPT},
    {"unknown code page", [](std::string* b) { Word(b, 0x6A, 0x041B); }, DBIERR_HEADERCORRUPT},
    {"truncated to its fixed part", [](std::string* b) { b->resize(0x40); }, DBIERR_HEADERCORRUPT},
    {"truncated inside the header", [](std::string* b) { b->resize(0x200); }, DBIERR_HEADERCORRUPT},
};

class EngineHeaderDamage : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(EngineHeaderDamage, IsRefusedWithItsCode) {
    TempDir dir;
    const std::string db =
        testing::DamagedCustomerCopy(dir, [](std::string* bytes) { GetParam().damage(bytes); });
    try {
        (void)Table::Open(db);
        // FAIL leaves the test at once, so the integrity check below runs only after a refused
        // open.
        FAIL() << GetParam().name << ": opened";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), GetParam().code) << GetParam().name << ": " << e.what();
        // The name may stand in any line of the context; the search minds case, and the copy keeps
        // the sample's upper-case name.
        bool names_file = false;
        for (const std::string& line : e.context())
            names_file = names_file || line.find("CUSTOMER") != std::string::npos;
        EXPECT_TRUE(names_file) << GetParam().name;
    }
    // The check does not throw on damage: it lists it.
    IntegrityReport report;
    ASSERT_NO_THROW(report = CheckIntegrity(db)) << GetParam().name;
    // Must stop the test when there are no problems, because front() below needs one.
    ASSERT_FALSE(report.ok()) << GetParam().name;
    EXPECT_EQ(report.problems.front().code, GetParam().code) << report.problems.front().ToString();
    EXPECT_NE(report.problems.front().file.find("CUSTOMER"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineHeaderDamage, ::testing::ValuesIn(kCases),
                         testing::CaseName<::testing::TestParamInfo<HeaderCase>>);

TEST(EngineHeader, UndamagedCopyOpens) {
    TempDir dir;
    const std::string db = CopyFamily("paradoxdriver-testdata/db", "CUSTOMER", dir);
    auto table = Table::Open(db);
    // With 20 records, the case that adds one to the count claims 21, and '!' at byte 7 claims 20
    // + 8448 = 8468.
    EXPECT_EQ(table->Info().record_count, 20u);
}

TEST(EngineHeader, MissingTableIsNoSuchTable) {
    TempDir dir;
    try {
        (void)Table::Open(dir.file("NOPE.DB"));
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_NOSUCHTABLE);
    }
}

}  // namespace
}  // namespace diduriza::px
