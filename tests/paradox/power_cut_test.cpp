// The power goes at every step of a write: after the n-th change to the disk
// (n = 1, 2, ... until the write gets through) the folder keeps only what
// was synced, files and directory entries alike, and the next open must
// find the old table or the new one, checking clean, with no temporary file
// left once the open has settled the change. An edit must leave the rows of
// the edits finished before the cut, or a table the open refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "paradox/edit/table_editor.h"
#include "paradox/family/table_family.h"
#include "paradox/table.h"
#include "paradox/write/batch_merge.h"
#include "paradox/write/table_writer.h"
#include "tests/paradox/edit_fixture.h"
#include "tests/paradox/family_fixture.h"
#include "tests/paradox/kill_loop.h"
#include "tests/paradox/merge_fixture.h"
#include "tests/paradox/power_cut_loop.h"
#include "tests/support/killed_child.h"
#include "tests/support/killing_env.h"
#include "tests/support/power_cut_env.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

namespace fs = std::filesystem;

void CopySample(const std::string& base, const fs::path& to, const std::string& new_base) {
    for (const auto& entry :
         fs::directory_iterator(testing::SamplePath("radstudio-10.4-dbdemos"))) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= base.size() || name.compare(0, base.size() + 1, base + ".") != 0)
            continue;
        fs::copy_file(entry.path(), to / (new_base + name.substr(base.size())));
    }
}

// The disk of the cut tests itself: each 512-byte sector written since the
// last sync comes back either as written or as synced, never anything else,
// and over a few cuts both happen (and both lengths).
TEST(PowerCutDisk, KeepsEachUnsyncedSectorWholeOrNotAtAll) {
    constexpr size_t kSector = 512, kSectors = 16;
    const std::string synced(kSector * kSectors / 2, 'o');
    const std::string written(kSector * kSectors, 'n');
    bool kept = false, dropped = false, grown = false, short_kept = false;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        testing::TempDir dir;
        const std::string path = dir.file("F.DAT");
        {
            testing::PowerCutEnv env(sys::Env::Default(), {dir.path()});
            std::unique_ptr<sys::File> file;
            ASSERT_TRUE(env.Open(path, sys::OpenMode::kCreate, &file).ok());
            ASSERT_TRUE(file->WriteAt(0, synced.data(), synced.size()).ok());
            ASSERT_TRUE(file->Sync().ok());
            ASSERT_TRUE(env.SyncDirectory(dir.path()).ok());
            ASSERT_TRUE(file->WriteAt(0, written.data(), written.size()).ok());
            env.KeepSomeUnsynced(seed);
            ASSERT_TRUE(file->Close().ok());
            env.Reboot();
        }
        std::string after;
        ASSERT_TRUE(sys::ReadFileToString(sys::Env::Default(), path, &after).ok());
        ASSERT_TRUE(after.size() == synced.size() || after.size() == written.size());
        (after.size() == written.size() ? grown : short_kept) = true;
        for (size_t at = 0; at < after.size(); at += kSector) {
            const std::string sector = after.substr(at, kSector);
            const std::string as_synced =
                at < synced.size() ? synced.substr(at, kSector) : std::string(kSector, '\0');
            ASSERT_TRUE(sector == written.substr(at, kSector) || sector == as_synced)
                << "sector " << at / kSector;
            (sector == written.substr(at, kSector) ? kept : dropped) = true;
        }
    }
    EXPECT_TRUE(kept && dropped && grown && short_kept);
}

// SOURCE (customer) and DEST (parts) side by side.
void PrepareTwoTables(const std::string& dir) {
    CopySample("customer", dir, "SOURCE");
    CopySample("parts", dir, "DEST");
}

std::vector<std::string> Rows(const std::string& sample) {
    return testing::writing::OurRows(testing::SamplePath("radstudio-10.4-dbdemos/" + sample));
}

// The disks a cut is tried on: one that keeps only what was synced, one
// that keeps a random half of the sectors written since as well.
enum class Disk { kSyncedOnly, kSomeUnsynced };
constexpr Disk kDisks[] = {Disk::kSyncedOnly, Disk::kSomeUnsynced};

// The seed of the cut after change n on disk (0: keep nothing unsynced).
uint32_t SeedFor(Disk disk, int n) {
    return disk == Disk::kSyncedOnly ? 0 : 7919u + static_cast<uint32_t>(n);
}

const char* NameOf(Disk disk) {
    return disk == Disk::kSyncedOnly ? "synced sectors only" : "some unsynced sectors";
}

// A whole-table write under the power-cut loop on each disk; the count of
// cuts tried.
int CutLoop(const std::function<void(const std::string&)>& prepare,
            const std::function<void(const std::string& dir, sys::Env*)>& write,
            const std::vector<std::string>& old_rows, const std::vector<std::string>& new_rows) {
    int cuts = 0;
    for (const Disk disk : kDisks) {
        SCOPED_TRACE(NameOf(disk));
        testing::RunKillLoop({prepare,
                              [&](const std::string& dir, int n) {
                                  const testing::CutRun run = testing::RunPowerCutChild(
                                      dir, n, [&](sys::Env* env, int*) { write(dir, env); },
                                      SeedFor(disk, n));
                                  if (!run.finished) ++cuts;
                                  return run.finished;
                              },
                              "DEST.DB", old_rows, new_rows});
        if (::testing::Test::HasFatalFailure()) break;
    }
    return cuts;
}

void BatchCopyOver(const std::string& dir, sys::Env* env) {
    OpenOptions options;
    options.env = env;
    auto source = Table::Open(dir + "/SOURCE.DB", options);
    CreateOptions create;
    create.env = env;
    BatchCopy(*source, dir, "DEST", create);
}

TEST(PowerCut, ABatchCopyOverATableLeavesTheOldTableOrTheNewOne) {
    const int cuts =
        CutLoop(PrepareTwoTables, BatchCopyOver, Rows("parts.db"), Rows("customer.db"));
    std::cout << "batch copy: " << cuts << " power cuts\n";
    RecordProperty("power_cuts", cuts);
}

TEST(PowerCut, AFamilyCopyOverATableLeavesTheOldTableOrTheNewOne) {
    const int cuts = CutLoop(
        PrepareTwoTables,
        [](const std::string& dir, sys::Env* env) {
            TableFamily(env).Copy(dir, "SOURCE", dir, "DEST", /*overwrite=*/true);
        },
        Rows("parts.db"), Rows("customer.db"));
    std::cout << "family copy: " << cuts << " power cuts\n";
    RecordProperty("power_cuts", cuts);
}

TEST(PowerCut, ACreateOverATableLeavesTheOldTableOrTheEmptyOne) {
    const int cuts = CutLoop(PrepareTwoTables,
                             [](const std::string& dir, sys::Env* env) {
                                 OpenOptions options;
                                 options.env = env;
                                 auto source = Table::Open(dir + "/SOURCE.DB", options);
                                 const TableDescription description = DescribeTable(*source);
                                 source.reset();
                                 CreateOptions create;
                                 create.env = env;
                                 create.replace = true;
                                 CreateTable(dir, "DEST", description, create);
                             },
                             Rows("parts.db"), {});
    std::cout << "create: " << cuts << " power cuts\n";
    RecordProperty("power_cuts", cuts);
}

TEST(PowerCut, ABulkMergeLeavesTheOldTableOrTheMergedOne) {
    using namespace testing::merging;
    Shape shape;
    shape.blobs = shape.indexes = true;
    const std::vector<Row> source = SourceRows(shape, 120, 60);
    testing::TempDir master, merged;
    CreateDestination(master.path(), shape, 30);
    const std::vector<std::string> old_rows = testing::writing::OurRows(master.file("DEST.DB"));
    fs::copy(master.path(), merged.path(), fs::copy_options::recursive);
    MoveRowsOneByOne(merged.path(), "DEST", MoveMode::kAppendUpdate, From(source));
    const std::vector<std::string> new_rows = testing::writing::OurRows(merged.file("DEST.DB"));
    const int cuts = CutLoop(
        [&](const std::string& dir) { fs::copy(master.path(), dir, fs::copy_options::recursive); },
        [&](const std::string& dir, sys::Env* env) {
            MoveOptions options;
            options.open.env = env;
            options.memory_budget = 16384;  // spilled sort runs among the changes
            MergeRows(dir, "DEST", MoveMode::kAppendUpdate, From(source), options);
        },
        old_rows, new_rows);
    std::cout << "bulk merge: " << cuts << " power cuts\n";
    RecordProperty("power_cuts", cuts);
}

// The open that settles what a kill left in `killed` loses power after its
// 1st, 2nd, ... change until it gets through, on the disk disk_of(n) names;
// each time the open after it must find `settled` (what `read` gives of the
// table), a table that checks clean and no temporary file. Adds the cuts.
template <class Rows, class Read, class Check>
void CutTheSettlingOpen(const std::string& killed, const std::string& table, const Rows& settled,
                        Read read, Check problems, const std::function<Disk(int)>& disk_of,
                        int* cuts) {
    for (int n = 1;; ++n) {
        SCOPED_TRACE("power cut after change " + std::to_string(n));
        testing::TempDir dir;
        fs::copy(killed, dir.path(), fs::copy_options::recursive);
        const testing::CutRun run = testing::RunPowerCutChild(
            dir.path(), n,
            [&](sys::Env* env, int*) {
                OpenOptions options;
                options.env = env;
                (void)Table::Open(dir.file(table), options);
            },
            SeedFor(disk_of(n), n));
        ASSERT_EQ(read(dir.file(table)), settled);
        ASSERT_EQ(problems(dir.file(table)), "");
        EXPECT_EQ(testing::CountNamesStartingWith(dir.path(), "~"), 0);
        if (run.finished) break;
        ++*cuts;
        ASSERT_LT(n, 1000);
    }
}

// A batch copy killed at its k-th change leaves a journal; the open that
// settles it loses power at each of its own steps, and the open after that
// still finds one table whole.
TEST(PowerCut, TheRecoveryOfAnInterruptedChangeSurvivesACutAtEveryStep) {
    const std::vector<std::string> old_rows = Rows("parts.db");
    const std::vector<std::string> new_rows = Rows("customer.db");
    int journals = 0, cuts = 0;
    for (int k = 1;; ++k) {
        testing::TempDir killed;
        PrepareTwoTables(killed.path());
        const bool finished = testing::RunKilledChild([&] {
            testing::KillingEnv env(sys::Env::Default(), k, /*count_names=*/true);
            BatchCopyOver(killed.path(), &env);
        });
        if (finished) break;
        ASSERT_LT(k, 5000);
        bool journal = false;
        for (const auto& entry : fs::directory_iterator(killed.path())) {
            const std::string name = entry.path().filename().string();
            journal =
                journal || (name.rfind("~DZJ", 0) == 0 && name.find(".JNL") != std::string::npos);
        }
        if (!journal) continue;
        ++journals;
        SCOPED_TRACE("killed at change " + std::to_string(k));
        // What the open settles the change to when nothing stops it.
        testing::TempDir probe;
        fs::copy(killed.path(), probe.path(), fs::copy_options::recursive);
        const std::vector<std::string> settled = testing::writing::OurRows(probe.file("DEST.DB"));
        ASSERT_TRUE(settled == old_rows || settled == new_rows);
        CutTheSettlingOpen(
            killed.path(), "DEST.DB", settled,
            [](const std::string& db) { return testing::writing::OurRows(db); },
            [](const std::string& db) { return testing::writing::Problems(db); },
            [](int) { return Disk::kSyncedOnly; }, &cuts);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(journals, 0);
    std::cout << "recovery: " << journals << " interrupted changes, " << cuts << " power cuts\n";
    RecordProperty("power_cuts", cuts);
}

// Edits write the table in place under a rollback journal: exactly the rows
// of every edit that returned before the cut, in a table that opens, whatever
// part of the unsynced sectors the disk kept: no row lost, torn or made up.
TEST(PowerCut, AnEditLeavesExactlyTheFinishedEdits) {
    using namespace testing::editing;
    // Inserts that split blocks and fill the blob file, then deletes.
    const int kInserts = 6;
    const std::vector<int32_t> deletes = {3, 1};
    auto expected = [&](int done) {
        std::vector<ModelRow> rows;
        for (int i = 0; i < std::min(done, kInserts); ++i) {
            ModelRow r = PersonWithVariedNotes(i + 1);
            r.serial = i + 1;
            rows.push_back(r);
        }
        for (int d = 0; d < done - kInserts; ++d) {
            std::erase_if(rows, [&](const ModelRow& r) { return r.id == deletes[d]; });
        }
        return rows;
    };
    const int script = kInserts + static_cast<int>(deletes.size());
    for (const Disk disk : kDisks) {
        SCOPED_TRACE(NameOf(disk));
        int rolled_back = 0, cuts = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("power cut after change " + std::to_string(n));
            testing::TempDir dir;
            const std::string db = CreatePeople(dir.path());
            const testing::CutRun run = testing::RunPowerCutChild(
                dir.path(), n,
                [&](sys::Env* env, int* done) {
                    OpenOptions options;
                    options.env = env;
                    auto editor = TableEditor::Open(db, options);
                    for (int i = 0; i < kInserts; ++i, ++*done) {
                        editor->Insert(RowOf(PersonWithVariedNotes(i + 1)));
                    }
                    for (int32_t id : deletes) {
                        editor->Delete(*editor->Find(KeyOf(id)));
                        ++*done;
                    }
                },
                SeedFor(disk, n));
            if (testing::CountNamesStartingWith(dir.path(), "~DZW") > 0) ++rolled_back;
            ASSERT_FALSE(OpenRefused(db));
            ASSERT_EQ(ReadRows(db), expected(run.reported));
            ASSERT_EQ(ProblemsOf(db), "");
            EXPECT_EQ(testing::CountNamesStartingWith(dir.path(), "~"), 0);
            if (run.finished) {
                EXPECT_EQ(run.reported, script);
                break;
            }
            ++cuts;
            ASSERT_LT(n, 20000);
        }
        EXPECT_GT(rolled_back, 0);
        std::cout << "edits, " << NameOf(disk) << ": " << cuts << " power cuts, " << rolled_back
                  << " rolled back\n";
        RecordProperty(disk == Disk::kSyncedOnly ? "power_cuts" : "power_cuts_torn", cuts);
    }
}

// An edit killed inside its change leaves its rollback journal; the open
// that rolls it back loses power at each of its own steps, and the open
// after that still finds the table as before the edit, whole.
TEST(PowerCut, TheRollbackOfAKilledEditSurvivesACutAtEveryStep) {
    using namespace testing::editing;
    testing::TempDir master;
    const std::string master_db = CreatePeople(master.path());
    {
        auto editor = TableEditor::Open(master_db);
        for (int32_t id = 1; id <= 10; ++id) editor->Insert(RowOf(PersonWithVariedNotes(id)));
    }
    const std::vector<ModelRow> before = ReadRows(master_db);
    const auto insert = [](TableEditor* editor) {
        editor->Insert(RowOf(PersonWithVariedNotes(50)));  // splits a block, grows the blobs
    };
    std::vector<ModelRow> inserted;
    {
        testing::TempDir dir;
        fs::copy(master.path(), dir.path(), fs::copy_options::recursive);
        insert(TableEditor::Open(dir.file("PEOPLE.DB")).get());
        inserted = ReadRows(dir.file("PEOPLE.DB"));
    }
    int journals = 0, cuts = 0;
    for (int k = 1;; ++k) {
        testing::TempDir killed;
        fs::copy(master.path(), killed.path(), fs::copy_options::recursive);
        const bool finished = testing::RunKilledChild([&] {
            testing::KillingEnv env(sys::Env::Default(), k);
            OpenOptions options;
            options.env = &env;
            auto editor = TableEditor::Open(killed.file("PEOPLE.DB"), options);
            insert(editor.get());
            editor->Delete(*editor->Find(KeyOf(4)));
        });
        if (finished) break;
        ASSERT_LT(k, 5000);
        if (testing::CountNamesStartingWith(killed.path(), "~DZW") == 0) continue;
        ++journals;
        SCOPED_TRACE("killed at write " + std::to_string(k));
        // What the rollback gives when nothing stops it: before the insert,
        // or (killed inside the delete) after it.
        testing::TempDir probe;
        fs::copy(killed.path(), probe.path(), fs::copy_options::recursive);
        const std::vector<ModelRow> settled = ReadRows(probe.file("PEOPLE.DB"));
        ASSERT_TRUE(settled == before || settled == inserted);
        CutTheSettlingOpen(
            killed.path(), "PEOPLE.DB", settled, [](const std::string& db) { return ReadRows(db); },
            [](const std::string& db) { return ProblemsOf(db); },
            [](int n) { return n % 2 == 0 ? Disk::kSomeUnsynced : Disk::kSyncedOnly; }, &cuts);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(journals, 0);
    std::cout << "edit rollback: " << journals << " interrupted changes, " << cuts
              << " power cuts\n";
}

}  // namespace
}  // namespace diduriza::px
