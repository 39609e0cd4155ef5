// What opening a family checks beyond the .DB: the .PX, the .MB, the .VAL
// stamp, and secondary index files when an index is chosen; the damage the
// demonstration's commands cause.
#include <gtest/gtest.h>

#include <filesystem>

#include "paradox/table.h"
#include "tests/paradox/engine_fixture.h"

namespace diduriza::px {
namespace {

using testing::CopyFamily;
using testing::Patch;
using testing::TempDir;

// Most tests copy a sample family into a temporary folder, patch, rename or remove some of its
// files, and look at what opening the table or choosing an index then reports. OpenCode and
// SelectCode turn a thrown EngineError into its code and give DBIERR_NONE when nothing was thrown.
// Both open the table afresh, so they see the files as they are at that call; damage adds up
// within a test, so its steps must keep their order. The cursor tests change nothing and read the
// samples where they lie.
DBIResult OpenCode(const std::string& db) {
    try {
        (void)Table::Open(db);
    } catch (const EngineError& e) {
        return e.code();
    }
    return DBIERR_NONE;
}

DBIResult SelectCode(const std::string& db, const std::string& index) {
    // The open stands outside the try, so a family that cannot be opened ends the test with an
    // exception and is not mistaken for a refused index.
    auto table = Table::Open(db);
    try {
        table->SelectIndex(index);
    } catch (const EngineError& e) {
        return e.code();
    }
    return DBIERR_NONE;
}

TEST(EngineDemoDamage, BangAtSevenOfTheTableIsRefusedAtOpen) {
    TempDir dir;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "customer", dir);
    // Byte 7 is the second byte of the little-endian record count at 0x06, so '!' (0x21) makes the
    // count at least 0x21 * 256 = 8448.
    Patch(db, 7, "!");
    EXPECT_EQ(OpenCode(db), DBIERR_HEADERCORRUPT);
}

TEST(EngineDemoDamage, ThreeBangsAtTwoOfThePrimaryIndexAreRefusedAtOpen) {
    TempDir dir;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "customer", dir);
    Patch(dir.file("customer.px"), 2, "!!!");
    EXPECT_EQ(OpenCode(db), DBIERR_HEADERCORRUPT);
}

TEST(EngineDemoDamage, SevenBangsAtOneOfTheCompositeIndexAreRefusedWhenItIsChosen) {
    TempDir dir;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "customer", dir);
    Patch(dir.file("customer.xg0"), 1, "!!!!!!!");
    // The damaged index file does not stop the open, and the index stays listed; the damage is
    // reported once the index is chosen.
    EXPECT_EQ(OpenCode(db), DBIERR_NONE);
    auto table = Table::Open(db);
    bool listed = false;
    for (const IndexInfo& i : table->Indexes()) listed = listed || i.name == "ByCompany";
    EXPECT_TRUE(listed);
    EXPECT_EQ(SelectCode(db, "ByCompany"), DBIERR_HEADERCORRUPT);
    // The empty name chooses the table's own order, which does not need the damaged file.
    EXPECT_EQ(SelectCode(db, ""), DBIERR_NONE);
}

TEST(EngineFamilyOpen, DamagedSingleFieldIndexIsNamedByTheHexNumberInItsName) {
    TempDir dir;
    const std::string db = CopyFamily("pxlib-testdata-2003", "TypSammlung", dir);
    // The suffix is hexadecimal: X0C belongs to field 12.
    Patch(dir.file("TypSammlung.X0C"), 4, "!");
    auto table = Table::Open(db);
    bool listed = false;
    for (const IndexInfo& i : table->Indexes())
        listed = listed || i.name == "Zähler";  // field 0x0C
    EXPECT_TRUE(listed);
    EXPECT_EQ(SelectCode(db, "Zähler"), DBIERR_HEADERCORRUPT);
}

TEST(EngineFamilyOpen, KeyedTableWithoutItsPrimaryIndexOpensInBlockOrder) {
    TempDir dir;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "orders", dir);
    std::filesystem::remove(dir.file("orders.px"));
    auto table = Table::Open(db);
    // An ASSERT, because front() on an empty list is undefined. The secondary index on CustNo
    // keeps the list filled without the .PX.
    ASSERT_FALSE(table->Indexes().empty());
    EXPECT_FALSE(table->Indexes().front().primary);
    auto c = table->OpenCursor();
    EXPECT_EQ(c->RecordCount(), 205u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("orders.px")));  // never recreated
}

TEST(EngineFamilyOpen, MissingSecondaryFilesMeanNoSuchIndexOrADamagedOne) {
    TempDir dir;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "orders", dir);
    std::filesystem::remove(dir.file("orders.y02"));
    EXPECT_EQ(SelectCode(db, "CustNo"), DBIERR_INDEXCORRUPT);
    // A tree without its data file: listed by the field its number names, damaged.
    std::filesystem::rename(dir.file("orders.x02"), dir.file("orders.y02"));
    EXPECT_EQ(Table::Open(db)->Indexes().size(), 2u);
    EXPECT_EQ(SelectCode(db, "CustNo"), DBIERR_INDEXCORRUPT);
    std::filesystem::remove(dir.file("orders.y02"));
    auto table = Table::Open(db);
    EXPECT_EQ(table->Indexes().size(), 1u);
    // With both files gone the index is unknown; while either one was left it was known but
    // corrupt.
    EXPECT_EQ(SelectCode(db, "CustNo"), DBIERR_NOSUCHINDEX);
}

TEST(EngineFamilyOpen, BlobFileMustExistWhereBlobFieldsDo) {
    TempDir dir;
    const std::string db = CopyFamily("paradoxdriver-testdata/db", "CUSTOMER", dir);
    // Under another base name the file no longer belongs to the family, so it counts as missing.
    std::filesystem::rename(dir.file("CUSTOMER.MB"), dir.file("OTHER.MB"));
    EXPECT_EQ(OpenCode(db), DBIERR_BLOBFILEMISSING);
    std::filesystem::rename(dir.file("OTHER.MB"), dir.file("customer.mb"));  // any case will do
    EXPECT_EQ(OpenCode(db), DBIERR_NONE);
    Patch(dir.file("customer.mb"), 0, "\x07");
    EXPECT_EQ(OpenCode(db), DBIERR_MEMOCORRUPT);
}

TEST(EngineFamilyOpen, ValidityFileStampMustMatch) {
    TempDir dir;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "orders", dir);
    EXPECT_EQ(OpenCode(db), DBIERR_NONE);
    Patch(dir.file("orders.VAL"), 0, "\x01");
    EXPECT_EQ(OpenCode(db), DBIERR_VALFILEINVALID);
    // The whole file is replaced by three bytes, which gives another code than a file of full
    // length with a wrong first byte.
    testing::WriteBytes(dir.file("orders.VAL"), "abc");
    EXPECT_EQ(OpenCode(db), DBIERR_VALFILECORRUPT);
}

TEST(EngineFamilyOpen, DamagedPrimaryTreeIsAnIndexError) {
    TempDir dir;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "orders", dir);
    // The first level-1 entry's count (key N8, then block, count).
    Patch(dir.file("orders.px"), 2048 + 6 + 8 + 2, std::string("\x80\x63", 2));
    EXPECT_EQ(OpenCode(db), DBIERR_INDEXCORRUPT);
}

TEST(EngineFamilyOpen, DataBlockWhoseFirstKeyDiffersFromItsLeafEntryIsRefused) {
    TempDir dir;
    const std::string db = CopyFamily("radstudio-10.4-dbdemos", "orders", dir);
    // Block 2 (at 2048 + 2048, 2 KiB blocks): its first record's key, then
    // the last key of the same block, which no leaf entry names.
    const size_t block2 = 2048 + 2048 + 6, record = 263;
    Patch(db, block2 + 6 * record + 3, "\x01");
    EXPECT_EQ(OpenCode(db), DBIERR_NONE);
    Patch(db, block2 + 3, "\x01");
    try {
        (void)Table::Open(db);
        ADD_FAILURE() << "opened";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_INDEXCORRUPT);
        std::string context;
        for (const std::string& c : e.context()) context += c + "\n";
        EXPECT_NE(context.find("key differs from the first record of data block 2"),
                  std::string::npos)
            << context;
    }
}

TEST(EngineFamilyOpen, TablesAreFoundWhateverTheCaseOfTheirNames) {
    TempDir dir;
    CopyFamily("radstudio-10.4-dbdemos", "orders", dir);
    // The copied files keep their lower-case names, so this finds them only if case is ignored,
    // for the index files too.
    auto table = Table::Open(dir.file("ORDERS.DB"));
    EXPECT_EQ(table->Info().record_count, 205u);
    EXPECT_EQ(table->Indexes().size(), 2u);
}

TEST(EngineCursor, MovesLikeADataSet) {
    auto table = Table::Open(testing::SamplePath("radstudio-10.4-dbdemos/country.db"));
    auto c = table->OpenCursor();
    EXPECT_FALSE(c->HasRecord());
    EXPECT_EQ(c->RecordNumber(), 0u);
    EXPECT_TRUE(c->Next());  // from before the first: the first
    EXPECT_EQ(c->RecordNumber(), 1u);
    EXPECT_FALSE(c->Prior());
    EXPECT_TRUE(c->AtBegin());
    EXPECT_EQ(c->RecordNumber(), 1u);
    ASSERT_TRUE(c->Last());
    EXPECT_EQ(c->RecordNumber(), 18u);
    EXPECT_FALSE(c->Next());
    EXPECT_TRUE(c->AtEnd());
    EXPECT_EQ(c->RecordNumber(), 18u);
    ASSERT_TRUE(c->SeekRecord(5));
    const std::string fifth = c->CanonicalRow();
    EXPECT_TRUE(c->Prior());
    EXPECT_TRUE(c->Next());
    EXPECT_EQ(c->CanonicalRow(), fifth);
    // Records count from 1 to 18, so 0 and 19 lie just outside. A refused seek must leave the
    // cursor on a record, or the Field calls by name below would throw.
    EXPECT_FALSE(c->SeekRecord(0));
    EXPECT_FALSE(c->SeekRecord(19));
    EXPECT_THROW((void)c->Field(99), EngineError);
    EXPECT_THROW((void)c->Field("NoSuchField"), EngineError);
    EXPECT_EQ(c->Field("name").CanonicalText(),
              c->Field("Name").CanonicalText());  // as Windows compares names
}

TEST(EngineCursor, EmptyTableIsAtBothEnds) {
    auto table = Table::Open(testing::SamplePath("paradoxdriver-testdata/joins/fk1.db"));
    auto c = table->OpenCursor();
    EXPECT_TRUE(c->AtBegin());
    EXPECT_TRUE(c->AtEnd());
    EXPECT_FALSE(c->First());
    EXPECT_FALSE(c->Last());
    EXPECT_EQ(c->RecordCount(), 0u);
    // A table has at least one field, so it is the lack of a current record that throws here.
    EXPECT_THROW((void)c->Field(0), EngineError);
}

}  // namespace
}  // namespace diduriza::px
