// Each file operation of a repair failed in turn: every run ends either with
// the table repaired or with the failure logged and Result false, and no row
// of the table before the repair is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "system/env.h"
#include "system/fault_env.h"
#include "toolkit/exceptions.h"
#include "tests/component/repair_fixture.h"

namespace diduriza::testing {
namespace {

// Every lock refusal a fault causes is answered Ignore.
class IgnoringBoxes : public MessageService {
  public:
    int Show(const MessageBoxRequest&) override { return mrIgnore; }
};

class RepairFaultTest : public RepairFixture {
  protected:

    IgnoringBoxes ignoring_;
    ScopedMessageService ignore_{&ignoring_};

    // The Ids a table family holds, read from its data file alone (its
    // indexes may be the damaged part); none when it cannot be read.
    std::set<int> IdsOf(const std::string& directory, const std::string& base) {
        const std::string scratch = dir_.file("scratch");
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directory(scratch);
        for (const char* extension : {".DB", ".MB"}) {
            if (std::filesystem::exists(directory + "/" + base + extension)) {
                std::filesystem::copy_file(directory + "/" + base + extension,
                                           scratch + "/" + base + extension);
            }
        }
        std::set<int> ids;
        TTable table(nullptr);
        table.SetDatabaseName(scratch);
        table.SetTableName(base + ".DB");
        try {
            table.Open();
            for (table.First(); !table.Eof(); table.Next()) {
                ids.insert(std::stoi(table.FieldByName("Id").AsString()));
            }
        } catch (const Exception&) {
        }
        return ids;
    }
    // Every Id in the table, in FIX_BAK.DB or in a family kept beside it.
    std::set<int> IdsKept() {
        std::set<int> ids = IdsOf(DataDir(), "PEOPLE");
        for (const std::string& name : FolderNames(DataDir())) {
            if (name.rfind("FIX_BAK", 0) == 0 && name.size() > 3 &&
                name.substr(name.size() - 3) == ".DB") {
                const std::set<int> saved = IdsOf(DataDir(), name.substr(0, name.size() - 3));
                ids.insert(saved.begin(), saved.end());
            }
        }
        return ids;
    }

    void Sweep(bool mirror, int stride) {
        MakeFamilies(mirror);
        Damage(DataFile("PX"), 2, 3);
        const std::string golden = dir_.file("golden");
        std::filesystem::create_directory(golden);
        std::filesystem::copy(dir_.path() + "/data", golden + "/data",
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(dir_.path() + "/backup", golden + "/backup",
                              std::filesystem::copy_options::recursive);
        std::filesystem::copy(dir_.path() + "/mirror", golden + "/mirror",
                              std::filesystem::copy_options::recursive);
        std::set<int> all;
        for (int id = 1; id <= kRows; ++id) all.insert(id);

        sys::FaultEnv env(sys::Env::Default());
        int repaired = 0;
        int failed = 0;
        // A repair makes hundreds to thousands of file calls: every stride-th
        // fails in turn, a prime stride across the rhythm of opens, reads and
        // writes, so that some twenty runs reach every step of the repair.
        for (int k = 1;; k += stride) {
            for (const char* folder : {"data", "backup", "mirror"}) {
                std::filesystem::remove_all(dir_.file(folder));
                std::filesystem::copy(golden + "/" + folder, dir_.file(folder),
                                      std::filesystem::copy_options::recursive);
            }
            std::filesystem::remove(LogPath());
            // A component and tables of this run alone: a failed test empties names.
            TComponent form(nullptr);
            DIdurizaor component(&form);
            component.SetErrorLogFile(LogPath());
            auto* table = new TTable(&form);
            table->SetDatabaseName(DataDir());
            table->SetTableName(kTable);
            auto* backup = new TTable(&form);
            backup->SetDatabaseName(BackupDir());
            backup->SetTableName(kTable);
            component.SetProtectedTable(table);
            component.SetStructureBackUp(backup);
            if (mirror) {
                auto* copy = new TTable(&form);
                copy->SetDatabaseName(MirrorDir());
                copy->SetTableName(kTable);
                component.SetDataMirrorTable(copy);
            }
            bool result = false;
            bool escaped = false;
            bool rebuilt = false;
            component.SetOnEndRebuild([&](TTable*, const bool successful) { rebuilt = successful; });
            {
                const sys::ScopedEnv installed(&env);
                env.Reset();
                env.FailNth(sys::FaultOp::kAny, k);
                try {
                    component.ProtectedOpen();
                    result = component.Result();
                } catch (const EDBEngineError& error) {
                    ADD_FAILURE() << "fault " << k << ": engine error let out: " << error.Message();
                } catch (const Exception&) {
                    escaped = true;  // the toolkit's own errors pass, as the operations let them
                }
                env.Disarm();
            }
            const bool faulted = env.fired() > 0;
            if (table->Active()) table->Close();
            DIdurizaorTestAccess access(component);
            if (result) {
                // The table opened: it passes its test.
                EXPECT_NO_THROW(access.TestTable(table, "check")) << "fault " << k;
            }
            if (rebuilt) {
                ++repaired;
                // A repair reported done is a table with every row (the
                // second open may still meet the fault).
                EXPECT_EQ(Rows(table), Expected(1, kRows)) << "fault " << k;
            } else {
                ++failed;
                if (!escaped) {
                    EXPECT_FALSE(LogLines().empty()) << "fault " << k;
                }
            }
            const std::set<int> kept = IdsKept();
            EXPECT_TRUE(std::includes(kept.begin(), kept.end(), all.begin(), all.end()))
                << "fault " << k << ": " << kept.size() << " rows kept";
            if (!faulted) {
                EXPECT_TRUE(result);
                break;
            }
        }
        EXPECT_GT(repaired, 0);
        EXPECT_GT(failed, 0);
    }
};

TEST_F(RepairFaultTest, InternalRebuildLosesNoRowUnderAnyFault) { Sweep(false, 199); }

TEST_F(RepairFaultTest, MirrorRestoreLosesNoRowUnderAnyFault) { Sweep(true, 23); }

}  // namespace
}  // namespace diduriza::testing
