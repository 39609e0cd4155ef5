/*
 * Runs one benchmark scenario by name and checks its outcome. RunScenario picks the branch; a
 * branch sets up what it needs, times the engine call or the tool's run with a Stopwatch, and
 * tests the result through Expect after the time is taken. A wrong result therefore throws instead
 * of yielding a figure. Scenarios lists the same names for the caller, so a new scenario needs
 * both an entry there and a branch in RunScenario.
 */
#include "bench/bench_scenarios.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "bench/bench_measure.h"
#include "bench/bench_table.h"
#include "bench/row_sum.h"
#include "component/DIduriza.h"
#include "paradox/edit/table_editor.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"
#include "system/env.h"
#include "system/file_wrapper.h"
#include "tests/component/test_access.h"
#include "toolkit/message_service.h"
#include "toolkit/table.h"

namespace diduriza::bench {
namespace {

namespace fs = std::filesystem;

// The message is built before the call even when ok holds, so its expression must be valid in both
// cases.
void Expect(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::string Folder(const std::string& db) { return fs::path(db).parent_path().string(); }
std::string FileName(const std::string& db) { return fs::path(db).filename().string(); }

// Decodes every field of every record in the table's selected order.
ScenarioResult ReadEveryField(const std::string& db, const std::string& index, uint64_t rows) {
    // The scenario's time includes opening the table and selecting the index; the note gives that
    // share separately.
    const Stopwatch watch;
    const std::unique_ptr<px::Table> table = px::Table::Open(db);
    if (!index.empty()) table->SelectIndex(index);
    const double open_seconds = watch.Seconds();
    const std::unique_ptr<px::Cursor> cursor = table->OpenCursor();
    uint64_t records = 0, fold = 0;
    // Through the row view, the cursor's read path: no value built.
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
        // The sum ends up in the note, so the decoding has a visible result. Unsigned addition may
        // wrap, and the total does not depend on the order in which the records come.
        fold += static_cast<uint64_t>(bench::SumRow(cursor->Row()));
        ++records;
    }
    ScenarioResult result;
    result.seconds = watch.Seconds();
    Expect(records == rows, "read " + std::to_string(records) + " records");
    result.note = "open " + Seconds(open_seconds) + ", checksum " + std::to_string(fold % 1000000007);
    return result;
}

// Runs the tool; its time and peak memory are the scenario's.
ScenarioResult RunTool(const ScenarioInput& input, const std::vector<std::string>& arguments) {
    // Nothing is captured: the tool's output, which for a dump is long, goes to /dev/null and
    // costs this process no memory. The time includes starting the tool.
    const ChildRun run = RunChild((fs::path(input.tools) / "diduriza").string(), arguments, false);
    Expect(run.exit_code == 0, "diduriza " + arguments.front() + " exited with " +
                                   std::to_string(run.exit_code));
    ScenarioResult result;
    result.seconds = run.seconds;
    result.peak_kib = run.peak_kib;
    return result;
}

// Boxes are answered Cancel and kept, so that a box the run met shows in its error.
class RecordedBoxes : public MessageService {
  public:
    int Show(const MessageBoxRequest& request) override {
        shown += (shown.empty() ? "" : "; ") + request.text;
        return mrCancel;
    }
    std::string shown;
};

// ProtectedOpen of a copy with a damaged .PX, TUtility off; with a data mirror when asked.
ScenarioResult Repair(const ScenarioInput& input, bool mirror) {
    const std::string data = input.work + "/data", backup = input.work + "/backup",
                      copy = input.work + "/mirror";
    CopyFamily(input.table, data);
    fs::create_directories(backup);
    // Gives the guard a table of the same structure to work from. Description uses the row count
    // only to choose the block size.
    px::CreateTable(backup, kTableName, Description(input.rows));
    const std::string name = FileName(input.table);
    // Overwrites the bytes at offsets 2, 3 and 4 of the copied .PX, before any table object is
    // pointed at the folder.
    Damage(data + "/" + fs::path(name).stem().string() + ".PX", 2, 3);
    RecordedBoxes boxes;
    // Installed before the guard runs. boxes is declared first, so it outlives the object that was
    // given its address.
    const ScopedMessageService scoped(&boxes);
    // Declared before guard, so that guard, which is given their addresses, is destroyed first.
    TTable table(nullptr), structure(nullptr), mirror_table(nullptr);
    table.SetDatabaseName(data);
    table.SetTableName(name);
    structure.SetDatabaseName(backup);
    structure.SetTableName(name);
    DIdurizaor guard(nullptr);
    guard.SetProtectedTable(&table);
    guard.SetStructureBackUp(&structure);
    guard.SetErrorLogFile(input.work + "/errors.log");
    guard.SetOnStartRebuild([](TTable*, bool& go_on) { go_on = true; });
    if (mirror) {
        // Copied from the cached table, not from data, so the mirror does not carry the damage.
        CopyFamily(input.table, copy);
        mirror_table.SetDatabaseName(copy);
        mirror_table.SetTableName(name);
        guard.SetDataMirrorTable(&mirror_table);
    }
    // Copying, damaging and wiring are done by now; only ProtectedOpen is timed.
    const Stopwatch watch;
    guard.ProtectedOpen();
    ScenarioResult result;
    result.seconds = watch.Seconds();
    // Checked before the other results, because the text of a box tells more than the bare fact
    // that the repair failed.
    Expect(boxes.shown.empty(), "a box was shown: " + boxes.shown);
    Expect(guard.Result() && table.Active(), "the table was not repaired");
    Expect(static_cast<uint64_t>(table.RecordCount()) == input.rows,
           "the repaired table holds " + std::to_string(table.RecordCount()) + " rows");
    return result;
}

// A file layer whose syncs do nothing: the editor without a sync per change.
class NoSyncFile final : public sys::FileWrapper {
  public:
    using FileWrapper::FileWrapper;
    sys::Status Sync() override { return sys::Status::Ok(); }
};

// An environment that opens files through the default one and wraps each in NoSyncFile, so the
// engine's code runs unchanged while syncs cost nothing. Directory syncs are dropped as well.
class NoSyncEnv final : public sys::EnvWrapper {
  public:
    NoSyncEnv() : EnvWrapper(sys::Env::Default()) {}
    sys::Status Open(const std::string& path, sys::OpenMode mode,
                     std::unique_ptr<sys::File>* file) override {
        const sys::Status status = target()->Open(path, mode, file);
        // The wrapper takes over the opened file and replaces it in the caller's pointer. After a
        // failed open the pointer is left as the target left it.
        if (status.ok()) *file = std::make_unique<NoSyncFile>(std::move(*file));
        return status;
    }
    sys::Status SyncDirectory(const std::string&) override { return sys::Status::Ok(); }
};

// Random inserts (new keys), updates (other non-key values, so that both
// secondary indexes move) and deletes, a third each, every one found by key.
ScenarioResult Edit(const ScenarioInput& input) {
    CopyFamily(input.table, input.work);
    // The copy's write-back would otherwise run under the timed edits.
    ::sync();
    // Declared before scoped, which may hold its address, so it is destroyed later.
    NoSyncEnv no_sync;
    const bool sync = input.variant == "sync";
    // Any variant other than "sync" runs without syncs. The editor is declared after scoped and so
    // is destroyed while the chosen environment is still in place.
    const sys::ScopedEnv scoped(sync ? sys::Env::Default() : &no_sync);
    const Stopwatch open_watch;
    const std::unique_ptr<px::TableEditor> editor =
        px::TableEditor::Open(input.work + "/" + FileName(input.table));
    const double open_seconds = open_watch.Seconds();
    // A fixed seed: runs with the same rows and edit_ops carry out the same operations, so the two
    // variants differ in syncing alone.
    std::mt19937_64 random(42);
    // Indexed by the original ids, 0 to rows - 1; inserted rows are not tracked and are never
    // picked.
    std::vector<bool> gone(input.rows, false);
    // Draws until it meets an id that is not deleted. It would never return once all were gone, so
    // rows must stay well above the number of deletes, about 3333 for 10000 operations.
    const auto pick = [&] {
        for (;;) {
            const uint64_t id = random() % input.rows;
            if (!gone[id]) return id;
        }
    };
    // Looks the record up by key for every change; the lookup is part of the timed work.
    const auto find = [&](uint64_t id) {
        const std::optional<uint64_t> at =
            editor->Find({px::Value::Integer(px::FieldType::kLong, static_cast<int64_t>(id))});
        Expect(at.has_value(), "key " + std::to_string(id) + " not found");
        return *at;
    };
    uint64_t inserted = 0, deleted = 0;
    const Stopwatch watch;
    for (uint64_t op = 0; op < input.edit_ops; ++op) {
        switch (random() % 3) {
            case 0:
                // New ids follow the existing ones: with 100000 rows the first insert gets 100000
                // and the next 100001, so no key occurs twice.
                editor->Insert(Row(input.rows + inserted++));
                break;
            case 1: {
                const uint64_t id = pick();
                // The id, and so the key, stays. op + 1 differs for every operation, so a row
                // updated twice gets a new hash each time.
                editor->Update(find(id), Row(id, op + 1));
                break;
            }
            default: {
                const uint64_t id = pick();
                editor->Delete(find(id));
                // Keeps pick from returning this id again, for which find would throw.
                gone[id] = true;
                ++deleted;
                break;
            }
        }
    }
    ScenarioResult result;
    result.seconds = watch.Seconds();
    result.ops = input.edit_ops;
    // 100000 rows with 3400 inserts and 3300 deletes must leave 100100.
    const uint64_t expected = input.rows + inserted - deleted;
    Expect(editor->RecordCount() == expected,
           "the editor holds " + std::to_string(editor->RecordCount()) + " records");
    result.note = "open " + Seconds(open_seconds);
    return result;
}

}  // namespace

// Built at the first call and kept until the program ends, so the returned reference stays valid.
// The variants are the texts RunScenario expects in input.variant.
const std::vector<ScenarioKind>& Scenarios() {
    static const std::vector<ScenarioKind> kinds = {
        {"scan", {""}, Baseline::kReadTable, true},
        {"index-scan", {kCityIndex, kCompositeIndex}, Baseline::kReadIndexOrder, false},
        {"test", {""}, Baseline::kReadFamily, false},
        {"check", {""}, Baseline::kReadFamily, false},
        {"dump", {""}, Baseline::kReadTable, false},
        {"bulk", {""}, Baseline::kCopyFamily, false},
        {"edit", {"no sync", "sync"}, Baseline::kNone, false},
        {"internal-rebuild", {""}, Baseline::kCopyFamily, false},
        {"mirror-restore", {""}, Baseline::kCopyFamily, false},
        {"salvage", {""}, Baseline::kCopyFamily, false},
    };
    return kinds;
}

ScenarioResult RunScenario(const std::string& name, const ScenarioInput& input) {
    if (name == "scan") return ReadEveryField(input.table, "", input.rows);
    if (name == "index-scan") return ReadEveryField(input.table, input.variant, input.rows);
    if (name == "test") {
        TTable table(nullptr);
        table.SetDatabaseName(Folder(input.table));
        table.SetTableName(FileName(input.table));
        DIdurizaor guard(nullptr);
        DIdurizaorTestAccess access(guard);
        // The objects are set up before the clock starts; the time is that of TestTable alone.
        const Stopwatch watch;
        const bool passed = access.TestTable(&table, "bench");
        ScenarioResult result;
        result.seconds = watch.Seconds();
        Expect(passed, "the table failed its test");
        return result;
    }
    if (name == "check") {
        const Stopwatch watch;
        const px::IntegrityReport report = px::CheckIntegrity(input.table);
        ScenarioResult result;
        result.seconds = watch.Seconds();
        // front() of an empty list is undefined, and this text is built for a good report too,
        // hence the inner test of ok().
        Expect(report.ok(), std::to_string(report.problems.size()) + " problems found, the first: " +
                                (report.ok() ? "" : report.problems.front().ToString()));
        // Without this a check that stopped early but met no problem would count as a pass.
        Expect(report.records_checked == input.rows,
               std::to_string(report.records_checked) + " records checked");
        return result;
    }
    if (name == "dump") return RunTool(input, {"dump", "--rows", input.table});
    if (name == "bulk") {
        // The destination is created before the clock starts, so the time is that of the batch
        // move.
        px::CreateTable(input.work, "BULK", Description(input.rows));
        TTable source(nullptr), destination(nullptr);
        source.SetDatabaseName(Folder(input.table));
        source.SetTableName(FileName(input.table));
        destination.SetDatabaseName(input.work);
        destination.SetTableName("BULK.DB");
        const Stopwatch watch;
        const TBatchMoveResult moved = destination.BatchMove(source, batAppend);
        ScenarioResult result;
        result.seconds = watch.Seconds();
        // Both are needed: the count shows that every row was moved, the second test that none was
        // refused for its key.
        Expect(static_cast<uint64_t>(moved.moved) == input.rows && moved.key_violations == 0,
               std::to_string(moved.moved) + " rows moved");
        return result;
    }
    if (name == "edit") return Edit(input);
    if (name == "internal-rebuild") return Repair(input, false);
    if (name == "mirror-restore") return Repair(input, true);
    if (name == "salvage") {
        // A record count in the header that the blocks do not hold: the
        // engine refuses the table, the rebuild finds the blocks by position.
        const std::string source = input.work + "/damaged";
        CopyFamily(input.table, source);
        const std::string db = source + "/" + FileName(input.table);
        // Changes one byte, in the copy; the cached table stays whole for the other scenarios.
        Damage(db, 7, 1);
        ScenarioResult result = RunTool(input, {"salvage", db, "--out", input.work + "/out"});
        // Opened after the tool has ended, to check its output; this is not part of the reported
        // time.
        const std::unique_ptr<px::Table> rebuilt =
            px::Table::Open(input.work + "/out/" + FileName(input.table));
        Expect(rebuilt->Info().record_count == input.rows,
               "the salvaged table holds " + std::to_string(rebuilt->Info().record_count) + " rows");
        return result;
    }
    throw std::runtime_error("no scenario " + name);
}

}  // namespace diduriza::bench
