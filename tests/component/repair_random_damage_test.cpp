// Randomly damaged copies of the sample families (the damage of the engine's
// random-damage test), each read, checked and tested, then repaired through
// ProtectedOpen (by the internal rebuild, from a data mirror, or through the
// verify-and-rebuild library; the structure backup made by the engine) and
// salvaged by the library's rebuild. None may crash or hang, and none may end
// with a table the check passes that holds a row neither the undamaged table
// nor the damaged data file holds: values a random byte changed in a record
// read as values (the format keeps no checksum), but a repair that shifts
// records or invents them fails here. Blob contents are not compared, for
// the same reason. A fixed seed keeps every run the same;
// DIDURIZA_REPAIR_DAMAGE_CASES sets the copies per family (default 12).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "component/DIduriza.h"
#include "paradox/cipher.h"
#include "paradox/field_codec.h"
#include "paradox/salvage/rebuild.h"
#include "paradox/write/table_description.h"
#include "paradox/write/table_writer.h"
#include "system/win/library_loader.h"
#include "tests/component/damaged_rows.h"
#include "tests/component/test_access.h"
#include "tests/paradox/missing_primary_index.h"
#include "tests/paradox/truth/damage.h"
#include "tests/support/temp_dir.h"
#include "toolkit/exceptions.h"
#include "toolkit/message_service.h"
#include "toolkit/session.h"
#include "toolkit/table.h"

namespace diduriza::testing {
namespace {

namespace fs = std::filesystem;
using truth::FamilyCopy;
using truth::SplitMix;

constexpr const char* kPassword = kDamagePassword;

int CasesPerFamily() {
    const char* text = std::getenv("DIDURIZA_REPAIR_DAMAGE_CASES");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 12;
}

// Every box answered without a user: Ignore where offered, else OK, No or Cancel.
class NoUser : public MessageService {
  public:
    int Show(const MessageBoxRequest& request) override {
        ++shown;
        if (request.buttons.Contains(mbIgnore)) return mrIgnore;
        if (request.buttons.Contains(mbOK)) return mrOk;
        if (request.buttons.Contains(mbNo)) return mrNo;
        return mrCancel;
    }
    int shown = 0;
};

// What became of the copies of one family.
struct Counts {
    int tried = 0;
    int opened_at_once = 0;  // ProtectedOpen found nothing to repair
    int repaired = 0;        // a repair reported done
    int not_repaired = 0;    // ProtectedOpen gave up
    int salvaged = 0;        // the rebuild ended in a table that checks clean
    int salvage_refused = 0;
    int library_rebuilds = 0;  // the verify-and-rebuild library was called
    uint64_t intact = 0;       // rows the damage left intact, over the salvages
    uint64_t intact_kept = 0;  // of them, in the salvaged tables
};

class RepairRandomDamageTest : public ::testing::TestWithParam<Family> {
  protected:
    RepairRandomDamageTest() : boxes_(&no_user_) {}

    // A table outside every failure: the first row that breaks the rule is reported.
    void ExpectOnlyAllowedRows(const std::string& db, const AllowedRows& allowed,
                               const char* after) {
        for (const std::string& row : NonBlobRows(db)) {
            if (!allowed.Holds(row)) {
                ADD_FAILURE() << after << " left a table that checks clean and holds the row "
                              << row << ", which neither the table nor its damaged copy held";
                return;
            }
        }
    }

    NoUser no_user_;
    ScopedMessageService boxes_;
    RepairDamageSession session_;
};

TEST_P(RepairRandomDamageTest, NoRepairOrSalvageEndsInRowsTheTableNeverHeld) {
    const Family& c = GetParam();
    TempDir dir;
    const std::string master = dir.file("master");
    fs::create_directory(master);
    const FamilyCopy family(SamplePath(c.table), master);
    const std::string db_name = fs::path(family.db_path()).filename().string();
    const std::string base = fs::path(family.db_path()).stem().string();
    px::OpenOptions options;
    options.passwords = {kPassword};
    const auto original = px::Table::Open(family.db_path(), options);
    const std::vector<std::string> indexes = truth::IndexNames(family.db_path(), options);
    px::TableDescription description = px::DescribeTable(*original);
    if (description.password_checksum != 0) description.password = kPassword;
    const std::string db_extension = truth::Lower(fs::path(db_name).extension().string());

    // The structure backup, made once by the engine from the table's structure.
    const std::string structure = dir.file("structure");
    fs::create_directory(structure);
    px::CreateTable(structure, base, description);

    const std::string data = dir.file("data"), backup = dir.file("backup"),
                      mirror = dir.file("mirror"), salvage = dir.file("salvage");
    const size_t block = static_cast<size_t>(original->Info().block_size);
    const std::vector<PlacedRow> placed = PlacedRows(*original);
    SplitMix random(0x4E9A1200u + std::hash<std::string>()(c.name) % 1000);
    Counts counts;
    const int cases = CasesPerFamily();
    for (int n = 0; n < cases; ++n) {
        const truth::FamilyDamage damage = truth::RandomFamilyDamage(family, random, block);
        SCOPED_TRACE(c.table + " case " + std::to_string(n) + ": " + damage.what);
        ++counts.tried;
        AllowedRows allowed(*original, description);
        allowed.AddDataFile(family.Original(db_extension));
        if (const auto it = damage.files.find(db_extension); it != damage.files.end())
            allowed.AddDataFile(it->second);

        // The engine reads and checks the copy; only engine errors may come.
        WriteFamily(family, data, damage.files);
        const std::string db = data + "/" + db_name;
        (void)truth::ReadEverything(db, options, indexes);
        (void)ChecksClean(db);

        fs::remove_all(backup);
        fs::copy(structure, backup);
        fs::remove(dir.file("errors.log"));
        TComponent form(nullptr);
        auto* component = new DIdurizaor(&form);
        DIdurizaorTestAccess access(*component);
        auto* table = new TTable(&form);
        table->SetDatabaseName(data);
        table->SetTableName(db_name);
        auto* structure_backup = new TTable(&form);
        structure_backup->SetDatabaseName(backup);
        structure_backup->SetTableName(db_name);
        component->SetProtectedTable(table);
        component->SetStructureBackUp(structure_backup);
        component->SetErrorLogFile(dir.file("errors.log"));
        try {
            (void)access.TestTable(table, "TestTable");
        } catch (const EDBEngineError&) {
        }
        table->Close();

        // The three ways of the repair in turn.
        const int way = n % 3;
        if (way == 1) {
            WriteFamily(family, mirror, {});
            auto* mirror_table = new TTable(&form);
            mirror_table->SetDatabaseName(mirror);
            mirror_table->SetTableName(db_name);
            component->SetDataMirrorTable(mirror_table);
        } else if (way == 2) {
            component->SetTUtilDLLinstalled(true);
            component->SetUseTUtilForRepair(true);
        }
        bool rebuilt = false;
        component->SetOnEndRebuild([&](TTable*, const bool successful) { rebuilt = successful; });
        component->ProtectedOpen();
        const bool result = component->Result();
        table->Close();
        delete component;  // ends a library session while the table's folder is still there
        session_.RestoreDirectory();
        if (fs::exists(dir.file("errors.log")) &&
            truth::ReadFileBytes(dir.file("errors.log")).find("TURebuildTable") !=
                std::string::npos)
            ++counts.library_rebuilds;
        if (!result) {
            ++counts.not_repaired;
        } else {
            ++(rebuilt ? counts.repaired : counts.opened_at_once);
            if (rebuilt) {
                EXPECT_TRUE(ChecksClean(db, family.Has(".px"))) << "a repair reported done, way " << way;
            }
            if (ChecksClean(db, family.Has(".px"))) ExpectOnlyAllowedRows(db, allowed, "ProtectedOpen");
        }

        // The library's rebuild of the same damaged copy.
        WriteFamily(family, salvage, damage.files);
        const px::RebuildPaths paths{salvage + "/" + db_name, salvage + "/FIX_BAK.DB",
                                     salvage + "/KEYVIOL.DB", salvage + "/PROBLEM.DB"};
        try {
            const px::RebuildReport report = px::RebuildTable(paths, description);
            if (report.check.ok()) {
                ++counts.salvaged;
                ExpectOnlyAllowedRows(paths.table, allowed, "the salvage");
                // Every intact row is kept, or the salvage says rows went
                // elsewhere (refused to PROBLEM, or taken from KEYVIOL).
                const std::multiset<std::string> intact =
                    IntactRows(placed, original->Info(), damage.Touched(db_extension),
                               damage.Reached(".mb"));
                const std::vector<std::string> kept_rows = NonBlobRows(paths.table);
                std::multiset<std::string> kept(kept_rows.begin(), kept_rows.end());
                uint64_t kept_intact = 0;
                for (auto it = intact.begin(); it != intact.end(); it = intact.upper_bound(*it)) {
                    kept_intact += std::min(intact.count(*it), kept.count(*it));
                }
                counts.intact += intact.size();
                counts.intact_kept += kept_intact;
                if (kept_intact < intact.size()) {
                    EXPECT_GT(report.RowsLost() + report.key_violations, 0u)
                        << intact.size() - kept_intact << " intact rows missing, none reported";
                }
            } else {
                ADD_FAILURE() << "the salvage wrote a table its own check calls damaged";
            }
        } catch (const px::EngineError& e) {
            truth::ExpectWellFormedRefusal(e);
            ++counts.salvage_refused;
        }
        if (HasFailure()) break;
    }
    std::printf(
        "[ counts   ] %s: %d damaged copies, %d opened at once, %d repaired, %d not "
        "repaired, %d through the library, %d boxes; salvage: %d rebuilt, %d refused, "
        "%llu of %llu intact rows kept\n",
        c.name.c_str(), counts.tried, counts.opened_at_once, counts.repaired, counts.not_repaired,
        counts.library_rebuilds, no_user_.shown, counts.salvaged, counts.salvage_refused,
        static_cast<unsigned long long>(counts.intact_kept),
        static_cast<unsigned long long>(counts.intact));
    RecordProperty("tried", counts.tried);
    RecordProperty("repaired", counts.repaired);
    RecordProperty("salvaged", counts.salvaged);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, RepairRandomDamageTest,
    ::testing::Values(Family{"customer", "radstudio-10.4-dbdemos/customer.db"},
                      Family{"custoly", "radstudio-10.4-dbdemos/custoly.db"},
                      Family{"reservat", "radstudio-10.4-dbdemos/reservat.db"},
                      Family{"parts", "radstudio-10.4-dbdemos/parts.db"},
                      Family{"biolife", "radstudio-10.4-dbdemos/biolife.db"},
                      Family{"typsammlung", "pxlib-testdata-2003/TypSammlung.DB"},
                      Family{"states", "paradoxdriver-testdata/areas/STATES.DB"},
                      Family{"areacodes", "paradoxdriver-testdata/db/AREACODES.DB"},
                      Family{"customer7", "paradoxdriver-testdata/db/CUSTOMER.DB"},
                      Family{"memo", "paradoxdriver-testdata/fields/memo.db"},
                      Family{"encrypted", "paradoxdriver-testdata/encrypt/encrypted.db"},
                      Family{"komment", "python-pxlib-fixtures/KOMMENT.DB"},
                      Family{"joins_c", "paradoxdriver-testdata/joins/C.DB"}),
    [](const auto& p) { return p.param.name; });

// Damaged rows the internal rebuild cannot save, found by the repair's fuzz
// harness: T (Id the key, Amount a number, three rows) with its .PX broken
// and one of its records changed, beside its empty structure backup.
class RepairOfUnsavableRowsTest : public ::testing::Test {
  protected:
    RepairOfUnsavableRowsTest() : boxes_(&no_user_) {
        fs::create_directory(data_);
        fs::create_directory(backup_);
        px::TableDescription d;
        d.fields = {{"Id", px::FieldType::kLong}, {"Amount", px::FieldType::kNumber}};
        d.key_fields = 1;
        int next = 0;
        px::WriteTable(data_, "T", d, [&](std::vector<px::Value>* row) {
            if (next == 3) return false;
            *row = {px::Value::Integer(px::FieldType::kLong, next),
                    px::Value::Double(px::FieldType::kNumber, 1.5 * next)};
            ++next;
            return true;
        });
        px::CreateTable(backup_, "T", d);
        header_ = static_cast<size_t>(px::Table::Open(data_ + "/T.DB")->Info().header_size);
        std::string px_bytes = truth::ReadFileBytes(data_ + "/T.PX");
        px_bytes.replace(2, 3, "!!!");
        truth::WriteFileBytes(data_ + "/T.PX", px_bytes);
    }

    // Writes bytes over the second record from its byte `at` on.
    void ChangeSecondRecord(size_t at, const std::string& bytes) {
        data_bytes_ = truth::ReadFileBytes(data_ + "/T.DB");
        data_bytes_.replace(header_ + 6 + 12 + at, bytes.size(), bytes);
        truth::WriteFileBytes(data_ + "/T.DB", data_bytes_);
    }
    // The first record's key.
    std::string FirstKey() const {
        return truth::ReadFileBytes(data_ + "/T.DB").substr(header_ + 6, 4);
    }

    // ProtectedOpen must not raise, and the repair must not call itself done.
    void ExpectNoRepair() {
        TComponent form(nullptr);
        auto* component = new DIdurizaor(&form);
        auto* table = new TTable(&form);
        table->SetDatabaseName(data_);
        table->SetTableName("T.DB");
        auto* structure = new TTable(&form);
        structure->SetDatabaseName(backup_);
        structure->SetTableName("T.DB");
        component->SetProtectedTable(table);
        component->SetStructureBackUp(structure);
        component->SetErrorLogFile(dir_.file("log"));
        std::vector<bool> ends;
        component->SetOnEndRebuild(
            [&](TTable*, const bool successful) { ends.push_back(successful); });
        EXPECT_NO_THROW(component->ProtectedOpen());
        table->Close();
        EXPECT_EQ(ends, std::vector<bool>{false});
        log_ = truth::ReadFileBytes(dir_.file("log"));
        EXPECT_EQ(log_.find("successully repaired"), std::string::npos) << log_;
        EXPECT_EQ(truth::ReadFileBytes(data_ + "/T.DB"), data_bytes_);
    }

    TempDir dir_;
    const std::string data_ = dir_.file("data"), backup_ = dir_.file("backup");
    NoUser no_user_;
    ScopedMessageService boxes_;
    size_t header_ = 0;
    std::string data_bytes_;
    std::string log_;
};

// A number that is no finite number (NaN bytes): the move refuses the row
// as an engine failure, logged as such (it used to escape ProtectedOpen as
// the toolkit's EDatabaseError).
TEST_F(RepairOfUnsavableRowsTest, ANumberThatIsNoNumber) {
    ChangeSecondRecord(4, std::string("\xFF\xF8\0\0\0\0\0\0", 8));
    ExpectNoRepair();
    EXPECT_NE(log_.find("Other Info: Error moving data into temp table from damaged table:T.DB"),
              std::string::npos)
        << log_;
    EXPECT_NE(log_.find("Message: Field: Amount"), std::string::npos) << log_;
}

// A key held twice: the saved rows miss one, so the table stays as it was
// (it used to be reported repaired once its indexes were gone), and the
// note says that nothing was overwritten.
TEST_F(RepairOfUnsavableRowsTest, AKeyHeldTwice) {
    ChangeSecondRecord(0, FirstKey());
    ExpectNoRepair();
    EXPECT_NE(log_.find("Not every row of T.DB could be saved, so it was not overwritten: it is "
                        "left as it was, without its index files; the rows saved are in FIX_BAK.DB"),
              std::string::npos)
        << log_;
    EXPECT_EQ(log_.find("are not all back"), std::string::npos) << log_;
}

}  // namespace
}  // namespace diduriza::testing
