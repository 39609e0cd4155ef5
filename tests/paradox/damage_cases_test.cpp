// Damage that once read as sound, each made by a few bytes in a copy of a
// sample: the integrity check must list it, and (where the file says enough
// to tell) opening and reading everything must refuse it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "paradox/integrity.h"
#include "tests/paradox/truth/damage.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::truth;

struct DamageCase {
    std::string name;
    std::string table;      // relative to the samples
    std::string extension;  // the file changed, lower case: ".db", ".val"
    size_t offset = 0;
    std::string bytes;  // written at offset
    // Instead of bytes: this many bytes of the original from copy_from.
    std::optional<size_t> copy_from = std::nullopt;
    size_t copy_length = 0;
    // Truncates the file to this size (after the edit, if any).
    std::optional<size_t> truncate_to = std::nullopt;
    // False where only the check, seeing the whole table, can tell.
    bool read_refused = true;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const kBiolife = "radstudio-10.4-dbdemos/biolife.db";

// biolife.db: row 1's Notes memo (a 50-byte leader) keeps its reference at
// 2213, row 2's at 2392, its Graphic (no leader) at 2223 and 2402; the
// Notes memo of row 90310 (420 bytes) has its length at 7208; row 1's
// Length (cm) and Length_In numbers lie at 2147 and 2155.
const std::vector<DamageCase>& Cases() {
    static const std::vector<DamageCase> cases = {
        {"MemoLengthShrunkToOne", kBiolife, ".db", 7208, std::string("\x01\0\0\0", 4)},
        {"MemoLengthShrunkToTheLeader", kBiolife, ".db", 7208, std::string("\x32\0\0\0", 4)},
        {"MemoLengthZeroBesideAnOffset", kBiolife, ".db", 7208, std::string("\0\0\0\0", 4)},
        {"MemoReferenceOfAnotherRow", kBiolife, ".db", 2213, "", 2392, 10},
        {"GraphicReferenceOfAnotherRow", kBiolife, ".db", 2223, "", 2402, 10, std::nullopt,
         false},
        // 2048 read as 2047: every row one byte off.
        {"HeaderSizeOneByteShort", "paradoxdriver-testdata/joins/destination.db", ".db", 2,
         "\xff\x07"},
        // A level 3.0 header ends with its names (221 bytes here).
        {"Level30HeaderSizeOneByteLong", "paradoxdriver-testdata/areas/STATES.DB", ".db", 2,
         std::string("\xde\0", 2)},
        // What the writer refuses: field names blanked, a level byte whose
        // longer table name swallows the names.
        {"EmptyFieldNames", "paradoxdriver-testdata/fields/date5.db", ".db", 0xC6,
         std::string(64, '\0')},
        {"LevelByteRaisedToSeven", "radstudio-10.4-dbdemos/parts.db", ".db", 0x39, "\x0c"},
        // customer.VAL (768 bytes) has its footer at 539; joins/C.VAL (1176)
        // its integrity part at 109 and footer at 1073.
        {"ValCutBeforeItsFooter", "radstudio-10.4-dbdemos/customer.db", ".val", 0, "", std::nullopt,
         0, 384},
        {"ValCutInItsFieldNames", "radstudio-10.4-dbdemos/customer.db", ".val", 0, "", std::nullopt,
         0, 760},
        {"ValIntegrityPartAfterItsFooter", "paradoxdriver-testdata/joins/C.DB", ".val", 0x0D,
         std::string("\x00\x05\0\0", 4)},
        // Numbers no writer stores and a move refuses (a blank is all zero).
        {"NumberNaN", kBiolife, ".db", 2147, std::string("\xff\xf8\0\0\0\0\0\0", 8), std::nullopt,
         0, std::nullopt, false},
        {"NumberMinusInfinity", kBiolife, ".db", 2155,
         std::string("\x00\x0f\xff\xff\xff\xff\xff\xff", 8), std::nullopt, 0, std::nullopt, false},
    };
    return cases;
}

// A case's sample family copied into a fresh folder; the case names the
// table and the file it is about.
template <typename Case>
class FamilyCase : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        family_ = std::make_unique<FamilyCopy>(testing::SamplePath(this->GetParam().table),
                                               dir_.path());
        ASSERT_TRUE(family_->Has(this->GetParam().extension)) << this->GetParam().extension;
    }
    FamilyCopy& family() { return *family_; }

  private:
    testing::TempDir dir_;
    std::unique_ptr<FamilyCopy> family_;
};

using DamageCases = FamilyCase<DamageCase>;

TEST_P(DamageCases, AreListedByTheCheckAndRefusedByTheReader) {
    const DamageCase& c = GetParam();
    FamilyCopy& family = this->family();
    std::string bytes = family.Original(c.extension);
    const std::string written =
        c.copy_from ? bytes.substr(*c.copy_from, c.copy_length) : c.bytes;
    ASSERT_LE(c.offset + written.size(), bytes.size());
    bytes.replace(c.offset, written.size(), written);
    if (c.truncate_to) bytes.resize(*c.truncate_to);
    family.Replace(c.extension, bytes);

    const IntegrityReport report = CheckIntegrity(family.db_path(), family.Options());
    EXPECT_FALSE(report.ok()) << "the check passes the damaged copy";
    for (const Problem& p : report.problems) EXPECT_NE(p.code, DBIERR_NONE) << p.ToString();
    if (!c.read_refused) return;
    const ReadOutcome read = ReadEverything(family.db_path(), family.Options(),
                                            IndexNames(testing::SamplePath(c.table), {}));
    EXPECT_TRUE(read.open_refused || !read.index_refused.empty())
        << "the damaged copy reads as sound";
}

INSTANTIATE_TEST_SUITE_P(Samples, DamageCases, ::testing::ValuesIn(Cases()),
                         [](const auto& param_info) { return param_info.param.name; });

// A family file the user may not read leaves the check unable to run: it
// throws (the tool's "cannot run"), never lists the file as damaged.
struct UnreadableCase {
    std::string table;
    std::string extension;
};

using UnreadableFiles = FamilyCase<UnreadableCase>;

TEST_P(UnreadableFiles, StopTheCheckInsteadOfCountingAsDamage) {
    FamilyCopy& family = this->family();
    family.Deny(GetParam().extension);
    try {
        const IntegrityReport report = CheckIntegrity(family.db_path(), family.Options());
        ADD_FAILURE() << "the check ran and found " << report.problems.size() << " problems";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_OSEACCES) << e.what();
    }
    family.Restore();
    EXPECT_TRUE(CheckIntegrity(family.db_path(), family.Options()).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, UnreadableFiles,
    ::testing::Values(UnreadableCase{"radstudio-10.4-dbdemos/orders.db", ".px"},
                      UnreadableCase{"radstudio-10.4-dbdemos/orders.db", ".x02"},
                      UnreadableCase{"radstudio-10.4-dbdemos/orders.db", ".val"},
                      UnreadableCase{"radstudio-10.4-dbdemos/biolife.db", ".mb"}),
    [](const auto& param_info) {
        return "Stem" + std::to_string(param_info.index) + param_info.param.extension.substr(1);
    });

}  // namespace
}  // namespace diduriza::px
