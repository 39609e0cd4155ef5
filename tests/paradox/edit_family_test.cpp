// What a write keeps in step across the family: the primary index (made
// anew when it is missing), maintained secondary indexes, the stamps tying
// the files together, the auto-increment counter and blob space; what it
// leaves alone (an index the table does not maintain) and what it refuses
// (a taken key) without changing a byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "paradox/bytes.h"
#include "paradox/format/db_format.h"
#include "system/fault_env.h"
#include "tests/paradox/edit_fixture.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::editing;
namespace df = db_format;
namespace fs = std::filesystem;

// The tests change a Paradox table through TableEditor and then judge the result from outside it,
// either by raw header bytes or by reopening the table for its rows and an integrity check. Each
// works in its own temporary folder, so no state passes from one test to another. A typical path
// fills PEOPLE, closes the editor, alters or measures the files, opens a new editor for a single
// change, closes it and compares. The parameterized part does the same with copies of sample
// tables, putting one row in and taking it out again.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    // Keyed by file name, so two snapshots compare equal whatever order the folder is listed in,
    // and a file that was added or removed shows up as a difference too.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = FileBytes(e.path().string());
    return files;
}

// Only two names occur, so the Name indexes hold long runs of equal values that the key alone
// tells apart. The serial stays 0, which RowOf turns into a blank for the table to fill.
ModelRow Person(int32_t id, size_t notes = 0) {
    ModelRow r;
    r.id = id;
    r.name = id % 2 == 0 ? "EVEN" : "ODD";
    r.amount = id;
    r.notes = std::string(notes, 'n');
    return r;
}

// PEOPLE made from a description other than the usual one.
std::string CreateWith(const testing::TempDir& dir, const TableDescription& d) {
    CreateTable(dir.path(), "PEOPLE", d);
    return dir.file("PEOPLE.DB");
}

// Memo lengths run through id * 53 % 2600: id 1 gets 53 bytes, id 49 gets 2597 and id 50 wraps to
// 50. Keys go in ascending from 1, so the serial handed out equals the id, which later tests rely
// on. The editor is local and therefore closed before the caller looks at the files.
std::string FilledPeople(const testing::TempDir& dir, int rows) {
    const std::string db = CreatePeople(dir.path());
    auto editor = TableEditor::Open(db);
    for (int32_t id = 1; id <= rows; ++id)
        editor->Insert(RowOf(Person(id, static_cast<size_t>(id * 53 % 2600))));
    return db;
}

TEST(EditFamily, ATakenKeyIsRefusedAndNoFileChanges) {
    testing::TempDir dir;
    const std::string db = FilledPeople(dir, 40);
    const auto before = Snapshot(dir.path());
    auto editor = TableEditor::Open(db);
    // The 3000-byte memo matters: were blob space taken before the key is checked, the .MB file
    // would differ in the second snapshot.
    EXPECT_EQ(testing::CodeOf([&] { editor->Insert(RowOf(Person(17, 3000))); }), DBIERR_KEYVIOL);
    // Here the record exists but its new key, 4, belongs to another row, so the check has to cover
    // updates that change the key as well as inserts.
    EXPECT_EQ(
        testing::CodeOf([&] { editor->Update(*editor->Find(KeyOf(3)), RowOf(Person(4, 100))); }),
        DBIERR_KEYVIOL);
    // Close first, so that anything written on closing is part of the comparison.
    editor.reset();
    EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST(EditFamily, StampsOfTheFamilyFilesMoveInStep) {
    testing::TempDir dir;
    const std::string db = FilledPeople(dir, 5);
    const uint8_t count_before = GetU8(FileBytes(db), df::kChangeCount1);
    {
        auto editor = TableEditor::Open(db);
        editor->Insert(RowOf(Person(99)));
    }
    const std::string d = FileBytes(db), p = FileBytes(dir.file("PEOPLE.PX"));
    // The stamp is one byte and goes up by one for the insert, but never ends at 1: 5 becomes 6, 0
    // becomes 2, and 255 wraps to 0 through the cast.
    EXPECT_EQ(GetU8(d, df::kChangeCount1), static_cast<uint8_t>(std::max(count_before + 1, 2)));
    EXPECT_EQ(GetU8(p, df::kIndexStamp), GetU8(d, df::kChangeCount1));
    // The flags must be back to zero once the change is complete.
    EXPECT_EQ(GetU8(d, df::kModifiedFlags1), 0);
    // The links form a chain: X carries the table's second change count and a copy of the PX
    // stamp, and Y carries the first change count of its X. Both the single-field index on Name
    // and the composite one are followed.
    for (const auto& [x_name, y_name] :
         {std::pair{"PEOPLE.X02", "PEOPLE.Y02"}, std::pair{"PEOPLE.XG0", "PEOPLE.YG0"}}) {
        SCOPED_TRACE(x_name);
        const std::string x = FileBytes(dir.file(x_name)), y = FileBytes(dir.file(y_name));
        EXPECT_EQ(GetU8(x, df::kChangeCount2), GetU8(d, df::kChangeCount2));
        EXPECT_EQ(GetU8(x, df::kPrimaryStampCopy), GetU8(p, df::kIndexStamp));
        EXPECT_EQ(GetU8(y, df::kIndexStamp), GetU8(x, df::kChangeCount1));
    }
}

TEST(EditFamily, AnIndexTheTableDoesNotMaintainIsLeftToGoOutOfDate) {
    testing::TempDir dir;
    const std::string db = CreatePeople(dir.path(), "", true);
    const std::string x03 = FileBytes(dir.file("PEOPLE.X03"));
    // The index on Amount can still be selected at this point, so the refusal further down is
    // caused by the insert and not by how the table was made.
    ASSERT_TRUE(ReadRows(db, "Amount").empty());
    {
        auto editor = TableEditor::Open(db);
        editor->Insert(RowOf(Person(50)));
    }
    EXPECT_EQ(FileBytes(dir.file("PEOPLE.X03")), x03);
    auto table = Table::Open(db);
    EXPECT_EQ(testing::CodeOf([&] { table->SelectIndex("Amount"); }), DBIERR_INDEXOUTOFDATE)
        << "a stale index was chosen";
    // The maintained index on Name did follow the same insert.
    EXPECT_EQ(ReadRows(db, "Name").size(), 1u);
}

// The editor takes a secondary index as it stands only while it is in step
// with the table; one whose stamp says otherwise, or whose tree is damaged,
// is laid out anew by the next write (here over an X record made wrong).
TEST(EditFamily, ASecondaryIndexOutOfStepIsLaidOutAnewByTheNextWrite) {
    struct Case {
        const char* what;
        const char* file;
        size_t offset_from_block;  // 0: the header's PX stamp copy
    };
    // The second offset steps over the 6-byte block head, the 8-byte Name, the 4-byte Id and 2
    // more bytes, 20 in all, counted from the start of the root block.
    for (const Case c : {Case{"stamp out of step", "PEOPLE.X02", 0},
                         Case{"damaged Y tree", "PEOPLE.Y02", 6 + 8 + 4 + 2}}) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        const std::string db = FilledPeople(dir, 60);
        const std::string x_path = dir.file("PEOPLE.X02");
        std::string x = FileBytes(x_path);
        const size_t x_block1 = GetU16LE(x, 2);
        // This wrong record is the proof of a rebuild: an editor that merely added its new entry
        // to the old X file would leave the Q in place, and the integrity check at the end would
        // report it.
        x[x_block1 + 6] = 'Q';  // the first X record's Name no longer the table's
        // In the X case the target starts from the already altered bytes, so a single write
        // carries both changes. In the Y case the file is read as it is on disk.
        std::string target = c.file == std::string("PEOPLE.X02") ? x : FileBytes(dir.file(c.file));
        if (c.offset_from_block == 0) {
            target[df::kPrimaryStampCopy] = static_cast<char>(target[df::kPrimaryStampCopy] + 1);
        } else {
            // The root's first entry counts one record too many.
            const size_t root = GetU16LE(target, df::kIndexRoot);
            // The header stores the block size in units of 1024 bytes, and blocks are numbered
            // from 1. With 1024-byte blocks and root 3, the place is the header size + 2 * 1024 +
            // 20.
            const size_t block_size = GetU8(target, 5) * size_t{1024};
            const size_t at = GetU16LE(target, 2) + (root - 1) * block_size + c.offset_from_block;
            target[at] = static_cast<char>(target[at] + 1);
        }
        std::ofstream(dir.file(c.file), std::ios::binary | std::ios::trunc) << target;
        if (c.file != std::string("PEOPLE.X02"))
            std::ofstream(x_path, std::ios::binary | std::ios::trunc) << x;
        // Makes sure the damage is visible to the checker; otherwise the empty report after the
        // insert would prove nothing.
        ASSERT_NE(ProblemsOf(db), "");
        {
            auto editor = TableEditor::Open(db);
            editor->Insert(RowOf(Person(500)));
        }
        EXPECT_EQ(ProblemsOf(db), "");
        // The hints are compared separately, entry by entry, with the .DB block that really holds
        // each record.
        EXPECT_EQ(WrongHints(db), "");
        EXPECT_EQ(ReadRows(db, "Name").size(), 61u);
    }
}

TEST(EditFamily, AMissingPrimaryIndexIsMadeByTheNextWrite) {
    testing::TempDir dir;
    const std::string db = FilledPeople(dir, 120);
    // Read while the primary index still exists, as the reference for the rows after the rebuild.
    std::vector<ModelRow> expected = ReadRows(db);
    fs::remove(dir.file("PEOPLE.PX"));
    {
        auto editor = TableEditor::Open(db);
        // Key 0 sorts before all 120 others, so the new row must come first and every old row
        // moves up by one place.
        editor->Insert(RowOf(Person(0)));
    }
    ASSERT_TRUE(fs::exists(dir.file("PEOPLE.PX")));
    EXPECT_EQ(ProblemsOf(db), "");
    const std::vector<ModelRow> rows = ReadRows(db);
    ASSERT_EQ(rows.size(), expected.size() + 1);
    EXPECT_EQ(rows.front().id, 0);
    // ModelRow equality covers memo and serial too, so making the index may neither lose a blob
    // nor hand out new serial values.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rows.begin() + 1));
    // The new primary index is listed first, ahead of the two secondary ones.
    ASSERT_EQ(Table::Open(db)->Indexes().size(), 3u);
    EXPECT_TRUE(Table::Open(db)->Indexes().front().primary);
}

TEST(EditFamily, AutoIncrementHandsOutTheNextValueAndKeepsTheLast) {
    testing::TempDir dir;
    const std::string db = CreatePeople(dir.path());
    {
        auto editor = TableEditor::Open(db);
        editor->Insert(RowOf(Person(1)));
        ModelRow given = Person(2);
        given.serial = 40;  // a value given raises the counter
        editor->Insert(RowOf(given));
        editor->Insert(RowOf(Person(3)));
    }
    const std::vector<ModelRow> rows = ReadRows(db);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].serial, 1);
    EXPECT_EQ(rows[1].serial, 40);
    EXPECT_EQ(rows[2].serial, 41);
    // The header keeps the last value handed out, not the next one: after 1, 40 and 41 it holds
    // 41.
    EXPECT_EQ(GetU32LE(FileBytes(db), df::kAutoIncrement), 41u);
    EXPECT_EQ(Table::Open(db)->Info().auto_increment, 41);
}

TEST(EditFamily, FreedBlobSpaceIsReused) {
    for (const size_t size : {size_t{600}, size_t{5000}}) {  // a slot, a block of its own
        SCOPED_TRACE(size);
        testing::TempDir dir;
        const std::string db = FilledPeople(dir, 3);
        auto editor = TableEditor::Open(db);
        ModelRow r = Person(2, size);
        // Row 2 already has serial 2. Passing it again keeps it, while 0 would reach the editor as
        // a blank.
        r.serial = 2;
        editor->Update(*editor->Find(KeyOf(2)), RowOf(r));
        // Measured after the first update, when the memo already has the size under test. From
        // here on each update gives up a blob of that size and needs another just as large, so the
        // file has no reason to grow.
        const auto grown = fs::file_size(dir.file("PEOPLE.MB"));
        for (int i = 0; i < 30; ++i) {
            // The letter changes every round, wrapping from z to a at i = 26 and ending on d, so
            // the final comparison can tell the last memo from a leftover of an earlier one.
            r.notes = std::string(size, static_cast<char>('a' + i % 26));
            editor->Update(*editor->Find(KeyOf(2)), RowOf(r));
        }
        EXPECT_EQ(fs::file_size(dir.file("PEOPLE.MB")), grown);
        editor.reset();
        EXPECT_EQ(ProblemsOf(db), "");
        EXPECT_EQ(ReadRows(db)[1].notes, r.notes);
    }
}

TEST(EditFamily, DeletingEveryRowLeavesAnEmptyTableThatTakesNewRows) {
    testing::TempDir dir;
    const std::string db = FilledPeople(dir, 60);
    {
        // Rows are taken from the middle, position 30 of 60 first and position 0 when one is left,
        // so the blocks do not simply empty from one end.
        auto editor = TableEditor::Open(db);
        while (editor->RecordCount() > 0) editor->Delete(editor->RecordCount() / 2);
    }
    EXPECT_EQ(ProblemsOf(db), "");
    EXPECT_TRUE(ReadRows(db).empty());
    // An empty table is its header alone, and so are its index files.
    EXPECT_EQ(fs::file_size(db), GetU16LE(FileBytes(db), df::kHeaderSize));
    EXPECT_EQ(fs::file_size(dir.file("PEOPLE.XG0")),
              GetU16LE(FileBytes(dir.file("PEOPLE.XG0")), df::kHeaderSize));
    {
        auto editor = TableEditor::Open(db);
        // Key 5 was used and deleted before, so it must be free again, and the first row after the
        // emptying has to get new data, index and blob space.
        editor->Insert(RowOf(Person(5, 3000)));
    }
    EXPECT_EQ(ProblemsOf(db), "");
    EXPECT_EQ(ReadRows(db).size(), 1u);
}

// Sample tables of other writers: a row like the last one (a fresh key, a
// blank auto-increment value) goes in and out again, and the table reads
// as before.
struct SampleCase {
    const char* name;
    const char* path;
    const char* password;
};

// GoogleTest finds this overload by the parameter's type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << c.name;
}

class EditSamples : public ::testing::TestWithParam<SampleCase> {};

// Expects the key of the last row. In a table sorted by a single numeric key, one more than the
// last value cannot be taken. Text keeps its first character and adds a tilde, which follows
// letters and digits in ASCII: Smith gives S~. The result has at most two characters, so short key
// fields can hold it.
Value FreshKey(const Value& last) {
    switch (last.kind()) {
        case Value::Kind::kInteger:
            return Value::Integer(last.type(), last.integer() + 1);
        case Value::Kind::kDouble:
            return Value::Double(last.type(), last.number() + 1);
        default:
            return Value::Text(last.text().substr(0, 1) + "~", "", 0);
    }
}

TEST_P(EditSamples, ARowGoesInAndOutAndTheTableReadsAsBefore) {
    const SampleCase& c = GetParam();
    testing::TempDir dir;
    const fs::path sample = testing::SamplePath(c.path);
    const std::string base = sample.stem().string();
    // Every file sharing the table's stem is copied, so its index and memo files come along and
    // the samples themselves are never written to.
    for (const auto& e : fs::directory_iterator(sample.parent_path())) {
        if (e.path().stem().string() == base)
            fs::copy(e.path(), dir.file(e.path().filename().string()));
    }
    const std::string db = dir.file(sample.filename().string());
    OpenOptions options;
    if (c.password[0] != '\0') options.passwords = {c.password};
    ASSERT_EQ(ProblemsOf(db, options), "");
    const std::vector<std::string> before = [&] {
        std::vector<std::string> rows;
        auto t = Table::Open(db, options);
        auto cur = t->OpenCursor();
        for (bool ok = cur->First(); ok; ok = cur->Next()) rows.push_back(cur->CanonicalRow());
        return rows;
    }();

    auto table = Table::Open(db, options);
    auto cursor = table->OpenCursor();
    // The new row is modelled on the last one, so the sample must not be empty.
    ASSERT_TRUE(cursor->Last());
    TableEditor::Row row;
    for (size_t i = 0; i < table->Info().fields.size(); ++i)
        row.push_back(cursor->Field(static_cast<int>(i)));
    for (size_t i = 0; i < row.size(); ++i) {
        // Either sign of an auto-increment field is enough. The blank makes the table hand out a
        // value of its own.
        if (row[i].type() == FieldType::kAutoInc ||
            table->Info().fields[i].type == FieldType::kAutoInc) {
            row[i] = Value::Null(FieldType::kAutoInc);
        }
    }
    // Changing the first field alone makes a composite key different as well. A table without a
    // key takes the duplicate as it is, and a leading auto-increment field becomes fresh through
    // its blank.
    if (table->Info().keyed && table->Info().fields[0].type != FieldType::kAutoInc)
        row[0] = FreshKey(row[0]);
    {
        auto editor = TableEditor::Open(db, options);
        const uint64_t at = editor->Insert(row);
        EXPECT_EQ(editor->RecordCount(), before.size() + 1);
        // The editor is closed and opened again between the two changes, so the delete starts from
        // what is on disk. The position stays valid because nothing else changes the table in
        // between.
        editor.reset();
        EXPECT_EQ(ProblemsOf(db, options), "");
        editor = TableEditor::Open(db, options);
        editor->Delete(at);
    }
    EXPECT_EQ(ProblemsOf(db, options), "");
    std::vector<std::string> after;
    auto t = Table::Open(db, options);
    auto cur = t->OpenCursor();
    for (bool ok = cur->First(); ok; ok = cur->Next()) after.push_back(cur->CanonicalRow());
    // Only rows and their order are compared. Stamps or an auto-increment counter that moved on do
    // not count as a difference.
    EXPECT_EQ(after, before);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Samples, EditSamples,
    ::testing::Values(
        SampleCase{"CustomerWithMemoAndIndex", "paradoxdriver-testdata/db/CUSTOMER.DB", ""},
        SampleCase{"Level7With16KBlocks", "paradoxdriver-testdata/db/AREACODES.DB", ""},
        SampleCase{"EncryptedUnkeyed", "paradoxdriver-testdata/encrypt/encrypted.db", "123"},
        SampleCase{"EncryptedMemo", "paradoxdriver-testdata/encrypt/encryptedmemo.db", "123"},
        SampleCase{"Orders", "paradoxdriver-testdata/db/ORDERS.DB", ""}),
    [](const ::testing::TestParamInfo<SampleCase>& p) { return p.param.name; });

TEST(EditFamily, AUniqueSecondaryIndexRefusesTakenValues) {
    testing::TempDir dir;
    TableDescription d = PeopleDescription();
    d.level = 70;
    d.indexes = {{"UniqueName", {"Name"}, true, false, true, false}};
    const std::string db = CreateWith(dir, d);
    auto editor = TableEditor::Open(db);
    editor->Insert(RowOf(Person(1)));  // ODD
    editor->Insert(RowOf(Person(2)));  // EVEN
    // Key 3 is free but the name ODD already belongs to row 1, so only the unique index can be the
    // one refusing.
    EXPECT_THROW(editor->Insert(RowOf(Person(3))), EngineError);
    ModelRow same = Person(1);
    same.amount = 77;
    same.serial = 1;
    editor->Update(*editor->Find(KeyOf(1)), RowOf(same));  // its own value stays allowed
    ModelRow onto = Person(2);
    onto.name = "ODD";
    onto.serial = 2;
    EXPECT_EQ(testing::CodeOf([&] { editor->Update(*editor->Find(KeyOf(2)), RowOf(onto)); }),
              DBIERR_KEYVIOL)
        << "a taken unique value was accepted";
    editor.reset();
    EXPECT_EQ(ProblemsOf(db), "");
    EXPECT_EQ(ReadRows(db).size(), 2u);
}

TEST(EditFamily, AReadOnlyTableIsRefusedForWriting) {
    testing::TempDir dir;
    const std::string db = CreatePeople(dir.path());
    // Only the .DB file loses its write permission; the rest of the family stays writable.
    fs::permissions(db, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // A privileged user such as root may write regardless of the permission bits, and then there
    // is no refusal to test.
    if (::access(db.c_str(), W_OK) == 0) GTEST_SKIP() << "this user writes read-only files";
    EXPECT_EQ(testing::CodeOf([&] { (void)TableEditor::Open(db); }), DBIERR_TABLEREADONLY)
        << "a read-only table was opened for writing";
}

TEST(EditFamily, AFileTheSystemWillNotOpenForWritingMeansReadOnly) {
    testing::TempDir dir;
    const std::string db = CreatePeople(dir.path());
    sys::FaultEnv env(sys::Env::Default());
    OpenOptions options;
    options.env = &env;
    std::set<DBIResult> codes;
    // Each round fails a later open: the first, then the second, and so on. When nothing fired,
    // the editor opened its files in fewer than k steps and every one has had its turn; with 3
    // opens, the loop ends at k = 4. The codes go into a set because different files may be
    // refused with different codes.
    for (int k = 1; k < 100; ++k) {
        env.Reset();
        env.FailNth(sys::FaultOp::kOpen, k, false, sys::StatusCode::kAccessDenied);
        codes.insert(testing::CodeOf([&] { (void)TableEditor::Open(db, options); }));
        if (env.fired() == 0) break;
    }
    EXPECT_TRUE(codes.count(DBIERR_TABLEREADONLY)) << "no open for writing was refused";
}

TEST(EditFamily, BinaryBlobsOfEverySizeClassReadBackAsWritten) {
    testing::TempDir dir;
    TableDescription d;
    d.fields = {
        {"Id", FieldType::kLong}, {"Bin", FieldType::kBlob, 10}, {"Ole", FieldType::kOle, 16}};
    d.key_fields = 1;
    const std::string db = CreateWith(dir, d);
    std::vector<std::string> data;
    {
        auto editor = TableEditor::Open(db);
        int32_t id = 0;
        // Notes, declared with size 20, has a 10-byte leader; by the same arithmetic Bin (10) has
        // none and Ole (16) has 6 bytes, which size 6 just fills. The larger sizes come in
        // neighbouring pairs, 2048 with 2049 and 4087 with 4088, and 70000 exceeds what 16 bits
        // can count.
        for (const size_t size :
             {size_t{0}, size_t{1}, size_t{6}, size_t{17}, size_t{2048}, size_t{2049},
              size_t{4096 - 9}, size_t{4096 - 8}, size_t{70000}}) {
            std::string bytes(size, '\0');
            // The factor is odd, so all 256 byte values occur before the pattern repeats, and
            // adding the size makes blobs differ from their first byte. Size 17 starts with 17,
            // 148, 23.
            for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + size) & 0xFF);
            const Value v = size == 0 ? Value::Null(FieldType::kBlob) : Value::Bytes(bytes);
            editor->Insert({Value::Integer(FieldType::kLong, ++id), v, v});
            data.push_back(bytes);
        }
    }
    EXPECT_EQ(ProblemsOf(db), "");
    auto table = Table::Open(db);
    auto c = table->OpenCursor();
    size_t i = 0;
    for (bool ok = c->First(); ok; ok = c->Next(), ++i) {
        for (int f : {1, 2}) {
            const Value v = c->Field(f);
            EXPECT_EQ(v.is_null() ? std::string() : v.blob_bytes(), data[i])
                << "row " << i << " field " << f;
        }
    }
    // The loop checks only the rows it meets, so a missing row would otherwise go unnoticed.
    EXPECT_EQ(i, data.size());
}

// A table without a key: new rows go at the end, an update stays in place,
// and a delete closes the gap.
TEST(EditFamily, ATableWithoutAKeyAppendsAndKeepsItsOrder) {
    testing::TempDir dir;
    TableDescription d = PeopleDescription();
    d.key_fields = 0;
    d.indexes.clear();
    const std::string db = CreateWith(dir, d);
    std::vector<ModelRow> model;
    auto editor = TableEditor::Open(db);
    for (int32_t i = 0; i < 80; ++i) {
        // Ids fall from 79 to 0 while rows are appended, so a table that sorted them by Id would
        // come back reversed.
        ModelRow r = Person(79 - i, static_cast<size_t>(i * 97 % 4000));
        EXPECT_EQ(editor->Insert(RowOf(r)), static_cast<uint64_t>(i));
        r.serial = i + 1;
        model.push_back(r);
    }
    // Each position refers to the rows left at that moment. Going downwards keeps the smaller
    // positions unaffected by the earlier deletes, and the model erases the same places.
    for (uint64_t at : {uint64_t{70}, uint64_t{3}, uint64_t{0}}) {
        editor->Delete(at);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // With rows 0 and 3 gone, place 10 holds the row inserted at i = 12, with id 67 and serial 13.
    // The memo grows from 1164 to 2500 bytes, yet the row has to stay where it is.
    model[10].name = "CHANGED";
    model[10].notes = std::string(2500, 'c');
    EXPECT_EQ(editor->Update(10, RowOf(model[10])), 10u);
    // Finding by key needs a key, so the call is refused.
    EXPECT_THROW((void)editor->Find(KeyOf(1)), EngineError);
    editor.reset();
    EXPECT_EQ(ProblemsOf(db), "");
    EXPECT_EQ(ReadRows(db), model);
}

// Without its primary index a table may have lost key order; the write
// that makes the index puts the records in order first.
TEST(EditFamily, RecordsOutOfOrderAreSortedWhenTheIndexIsMade) {
    testing::TempDir dir;
    const std::string db = FilledPeople(dir, 30);
    fs::remove(dir.file("PEOPLE.PX"));
    {
        // Opening for both reading and writing keeps the existing contents, where a plain output
        // stream would empty the file.
        std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
        const std::string head = FileBytes(db);
        const uint16_t rs = GetU16LE(head, df::kRecordSize);
        // The first record lies after the file header and the 6-byte head of the first block.
        const uint64_t first = GetU16LE(head, df::kHeaderSize) + 6;
        std::string a(rs, '\0'), b(rs, '\0');
        f.seekg(static_cast<std::streamoff>(first));
        f.read(a.data(), rs);
        f.read(b.data(), rs);
        // The seek is needed twice over: it returns to the first record, and a file stream must be
        // repositioned when it turns from reading to writing.
        f.seekp(static_cast<std::streamoff>(first));
        f.write(b.data(), rs);
        f.write(a.data(), rs);
    }
    // Confirms that the swap took effect and that the table can still be read without its primary
    // index.
    ASSERT_EQ(ReadRows(db).front().id, 2);
    {
        auto editor = TableEditor::Open(db);
        editor->Insert(RowOf(Person(100)));
    }
    EXPECT_EQ(ProblemsOf(db), "");
    const std::vector<ModelRow> rows = ReadRows(db);
    ASSERT_EQ(rows.size(), 31u);
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(rows[i].id, static_cast<int32_t>(i + 1));
    EXPECT_EQ(rows.back().id, 100);
}

}  // namespace
}  // namespace diduriza::px
