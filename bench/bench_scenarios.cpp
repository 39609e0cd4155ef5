/*
 * Runs one named benchmark scenario and checks that its work was really done before the figures
 * are returned. RunScenario picks the code by name, and the list in Scenarios holds the same names
 * with their variants and baselines, so the two must agree. A scenario that changes data works on
 * a copy of the table's family in the work folder, made before the timing starts, and the final
 * counts are checked through Expect after the time is taken. Work in other processes goes through
 * RunTool, or through UpdateProcesses, which starts this program again so that RunUpdateOnce makes
 * a single change.
 */
#include "bench/bench_scenarios.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "bench/bench_measure.h"
#include "bench/bench_sqlite.h"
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
#if DIDURIZA_BENCH_TRANSACTIONS
#include "toolkit/database.h"
#endif
#include "toolkit/message_service.h"
#include "toolkit/table.h"

namespace diduriza::bench {
namespace {

namespace fs = std::filesystem;

// The caller builds the text even when ok is true, so the expression for it must be valid on
// success too; the check scenario guards its first problem for that reason.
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

// The table's family copied into the work folder for a scenario that
// changes it; returns the copy's .DB. Synced, so that the copy's write-back
// does not run under the timed changes.
std::string CopyToWork(const ScenarioInput& input) {
    CopyFamily(input.table, input.work);
    ::sync();
    return input.work + "/" + FileName(input.table);
}

// Decodes every field of every record in the table's selected order.
ScenarioResult ReadEveryField(const std::string& db, const std::string& index, uint64_t rows) {
    // The watch starts before the open, so seconds covers opening, choosing the index and the
    // scan. The note gives the opening part alone, taken before the cursor exists.
    const Stopwatch watch;
    const std::unique_ptr<px::Table> table = px::Table::Open(db);
    // An empty index name leaves the table in the order it opens with.
    if (!index.empty()) table->SelectIndex(index);
    const double open_seconds = watch.Seconds();
    const std::unique_ptr<px::Cursor> cursor = table->OpenCursor();
    RowChecksum sum;
    // Through the row view, the cursor's read path: no value built.
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) AddRow(cursor->Row(), &sum);
    ScenarioResult result;
    // Summing is part of this time, as AddRow runs inside the loop. The count check that follows
    // keeps a scan that ended early from passing as a fast one.
    result.seconds = watch.Seconds();
    Expect(sum.rows() == rows, "read " + std::to_string(sum.rows()) + " records");
    result.checksum = sum.total();
    result.note = "open " + Seconds(open_seconds);
    return result;
}

// Runs the tool; its time and peak memory are the scenario's.
ScenarioResult RunTool(const ScenarioInput& input, const std::vector<std::string>& arguments) {
    // Without capture the tool's standard output goes to /dev/null, so no time is spent here on
    // collecting it. The arguments must not be empty: the first is the tool's command and is named
    // in the error.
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
        // Texts are joined with "; ", so boxes A and B leave "A; B". Repair takes an empty string
        // to mean that no box came up.
        shown += (shown.empty() ? "" : "; ") + request.text;
        return mrCancel;
    }
    std::string shown;
};

// ProtectedOpen of a copy with a damaged .PX, TUtility off; with a data mirror when asked.
ScenarioResult Repair(const ScenarioInput& input, bool mirror) {
    // Three folders keep the damaged table, the empty structure table and the optional mirror
    // apart, since each holds a table opened under the same file name.
    const std::string data = input.work + "/data", backup = input.work + "/backup",
                      copy = input.work + "/mirror";
    CopyFamily(input.table, data);
    fs::create_directories(backup);
    // Made with no rows: it serves as the structure backup. It is opened below under the file name
    // of input.table, so kTableName has to name that same table.
    px::CreateTable(backup, kTableName, Description(input.rows));
    const std::string name = FileName(input.table);
    // Only the copy is damaged, and only after the whole family is there. The index file is found
    // by swapping the extension: T.DB gives T.PX.
    Damage(data + "/" + fs::path(name).stem().string() + ".PX", 2, 3);
    RecordedBoxes boxes;
    // Declared after boxes, so it is destroyed first and the recorder is still alive for as long
    // as it is installed.
    const ScopedMessageService scoped(&boxes);
    // The tables are declared before the guard because it is handed pointers to them; being
    // destroyed in reverse order, it goes before they do.
    TTable table(nullptr), structure(nullptr), mirror_table(nullptr);
    table.SetDatabaseName(data);
    table.SetTableName(name);
    structure.SetDatabaseName(backup);
    structure.SetTableName(name);
    DIdurizaor guard(nullptr);
    guard.SetProtectedTable(&table);
    guard.SetStructureBackUp(&structure);
    guard.SetErrorLogFile(input.work + "/errors.log");
    // Nobody is there to be asked, so the handler itself gives the consent to rebuild.
    guard.SetOnStartRebuild([](TTable*, bool& go_on) { go_on = true; });
    if (mirror) {
        // The mirror is taken from the cached table, not from the damaged copy, and before the
        // watch starts, so that making it is not counted as repair time.
        CopyFamily(input.table, copy);
        mirror_table.SetDatabaseName(copy);
        mirror_table.SetTableName(name);
        guard.SetDataMirrorTable(&mirror_table);
    }
    const Stopwatch watch;
    guard.ProtectedOpen();
    ScenarioResult result;
    result.seconds = watch.Seconds();
    // Checked before the repair's outcome, so that a failure which showed a box is reported with
    // the box's own text and not with the general message below.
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

// Passes file work on to the default Env but hands out files whose Sync succeeds at once. Edit and
// Updates install it through ScopedEnv before the editor opens, so that the files the editor opens
// come wrapped.
class NoSyncEnv final : public sys::EnvWrapper {
  public:
    NoSyncEnv() : EnvWrapper(sys::Env::Default()) {}
    sys::Status Open(const std::string& path, sys::OpenMode mode,
                     std::unique_ptr<sys::File>* file) override {
        const sys::Status status = target()->Open(path, mode, file);
        // Wrapped only on success, since after a failed open there may be no file to take over.
        // The wrapper takes ownership of the inner file and replaces it in the caller's pointer.
        if (status.ok()) *file = std::make_unique<NoSyncFile>(std::move(*file));
        return status;
    }
    sys::Status SyncDirectory(const std::string&) override { return sys::Status::Ok(); }
};

// Random inserts (new keys), updates (other non-key values, so that both
// secondary indexes move) and deletes, a third each, every one found by key.
ScenarioResult Edit(const ScenarioInput& input) {
    const std::string copy = CopyToWork(input);
    // The order of these locals matters: no_sync must outlive scoped, and the editor, declared
    // later, is destroyed while the chosen Env is still installed. The copy above is made before
    // the switch.
    NoSyncEnv no_sync;
    const bool sync = input.variant == "sync";
    const sys::ScopedEnv scoped(sync ? sys::Env::Default() : &no_sync);
    const Stopwatch open_watch;
    const std::unique_ptr<px::TableEditor> editor = px::TableEditor::Open(copy);
    const double open_seconds = open_watch.Seconds();
    // The fixed seed gives the same sequence of operations and keys in each run with the same rows
    // and edit_ops, so the "sync" and "no sync" figures compare equal work.
    std::mt19937_64 random(42);
    // One flag for each original key, 0 to rows - 1. Inserted keys lie above that range and are
    // never picked again, so they need no flag.
    std::vector<bool> gone(input.rows, false);
    const auto pick = [&] {
        // Draws again until it meets a key not yet deleted, so some original key must be left.
        // With 10,000 operations about 3,300 are deletes, and rows has to be well above that for
        // redraws to stay rare.
        for (;;) {
            const uint64_t id = random() % input.rows;
            if (!gone[id]) return id;
        }
    };
    const auto find = [&](uint64_t id) {
        // The position is looked up anew for each change and used at once, as earlier inserts and
        // deletes may have moved records.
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
                // New keys go on from the end of the original ones: with 1,000 rows the first
                // inserts get 1000, 1001, 1002, so they cannot collide with a present or a deleted
                // key.
                editor->Insert(Row(input.rows + inserted++));
                break;
            case 1: {
                const uint64_t id = pick();
                // The variant op + 1 differs at each operation, so a key drawn twice is not given
                // the same variant again.
                editor->Update(find(id), Row(id, op + 1));
                break;
            }
            default: {
                const uint64_t id = pick();
                editor->Delete(find(id));
                // Marked after the delete has succeeded; without the mark a later pick could
                // choose this key and find would throw.
                gone[id] = true;
                ++deleted;
                break;
            }
        }
    }
    ScenarioResult result;
    result.seconds = watch.Seconds();
    result.ops = input.edit_ops;
    // Updates leave the count alone: 1,000 rows with 10 inserts and 8 deletes must end as 1,002.
    const uint64_t expected = input.rows + inserted - deleted;
    Expect(editor->RecordCount() == expected,
           "the editor holds " + std::to_string(editor->RecordCount()) + " records");
    result.note = "open " + Seconds(open_seconds);
    return result;
}

// Random keys, each row given other non-key values (both secondary indexes
// move), one change at a time through the editor on a copy.
ScenarioResult Updates(const ScenarioInput& input) {
    const std::string copy = CopyToWork(input);
    NoSyncEnv no_sync;
    const sys::ScopedEnv scoped(input.variant == "sync" ? sys::Env::Default() : &no_sync);
    const std::unique_ptr<px::TableEditor> editor = px::TableEditor::Open(copy);
    std::mt19937_64 random(42);
    const Stopwatch watch;
    for (uint64_t op = 0; op < input.update_ops; ++op) {
        // Nothing is deleted here, so each key from 0 to rows - 1 stays present and can be drawn
        // again without a check. The lookup by key is part of the timed work.
        const uint64_t id = random() % input.rows;
        const std::optional<uint64_t> at =
            editor->Find({px::Value::Integer(px::FieldType::kLong, static_cast<int64_t>(id))});
        Expect(at.has_value(), "key " + std::to_string(id) + " not found");
        editor->Update(*at, Row(id, op + 1));
    }
    ScenarioResult result;
    result.seconds = watch.Seconds();
    result.ops = input.update_ops;
    return result;
}

#if DIDURIZA_BENCH_TRANSACTIONS
// Transactions of 1,000 updates by key through the toolkit's connection, each committed.
ScenarioResult Transactions(const ScenarioInput& input) {
    // The returned path is not needed: the table is reached through the connection, whose PATH is
    // the work folder. PATH is set before Open, and the table names the connection "bench".
    CopyToWork(input);
    TDatabase database(nullptr);
    database.SetDatabaseName("bench");
    database.SetDriverName("STANDARD");
    database.Params().Add("PATH=" + input.work);
    database.Open();
    TTable table(nullptr);
    table.SetDatabaseName("bench");
    table.SetTableName(FileName(input.table));
    table.Open();
    std::mt19937_64 random(42);
    // Whole transactions only, and at least one: 2,500 updates give 2 transactions, 500 still give
    // 1. For that reason ops is taken from the counter and not from update_ops.
    const uint64_t transactions = std::max<uint64_t>(1, input.update_ops / 1000);
    const Stopwatch watch;
    uint64_t op = 0;
    for (uint64_t t = 0; t < transactions; ++t) {
        database.StartTransaction();
        for (int i = 0; i < 1000; ++i, ++op) {
            const uint64_t id = random() % input.rows;
            Expect(table.FindKey({static_cast<int64_t>(id)}), "key " + std::to_string(id) + " not found");
            const std::vector<px::Value> row = Row(id, op + 1);
            // FindKey has already moved to the record that Edit opens. The indexes follow the
            // column order of Row; 0, the key, and 4 are not written.
            table.Edit();
            table.FieldByName("Name").SetAsString(row[1].text());
            table.FieldByName("City").SetAsString(row[2].text());
            table.FieldByName("Amount").SetAsCurrency(row[3].number());
            table.FieldByName("Qty").SetAsInteger(static_cast<int32_t>(row[5].integer()));
            table.FieldByName("Rate").SetAsFloat(row[6].number());
            table.FieldByName("Code").SetAsString(row[7].text());
            table.Post();
        }
        database.Commit();
    }
    ScenarioResult result;
    result.seconds = watch.Seconds();
    result.ops = op;
    return result;
}
#else
// Has the same signature as the real one, so RunScenario needs no condition of its own; the
// exception type lets a caller tell a skipped scenario from a failed one.
ScenarioResult Transactions(const ScenarioInput&) {
    throw ScenarioSkipped("the engine has no transactions in this build (TDatabase::StartTransaction)");
}
#endif

// The tool's copy (structure, rows and indexes); the copy is then opened and counted, untimed.
ScenarioResult Copy(const ScenarioInput& input) {
    const std::string copy = input.work + "/COPY.DB";
    ScenarioResult result = RunTool(input, {"copy", input.table, copy});
    const std::unique_ptr<px::Table> made = px::Table::Open(copy);
    Expect(made->Info().record_count == input.rows,
           "the copy holds " + std::to_string(made->Info().record_count) + " rows");
    // The expected number comes from the source table itself, so a change to the benchmark's
    // indexes needs no change here.
    const size_t indexes = px::Table::Open(input.table)->Indexes().size();
    Expect(made->Indexes().size() == indexes,
           "the copy has " + std::to_string(made->Indexes().size()) + " indexes of " +
               std::to_string(indexes));
    return result;
}

}  // namespace

ScenarioResult UpdateProcesses(const ScenarioInput& input, const std::vector<std::string>& arguments) {
    // A seed of its own, again fixed, so that each engine's processes are given the same keys for
    // the same rows and process_runs.
    std::mt19937_64 random(7);
    std::vector<double> times;
    ScenarioResult result;
    for (uint64_t run = 0; run < input.process_runs; ++run) {
        // The key and variant are appended to a fresh copy of the arguments. With "--update-once",
        // the engine and the path before them, the child sees the argc of 6 that RunUpdateOnce
        // demands.
        std::vector<std::string> words = arguments;
        words.push_back(std::to_string(random() % input.rows));
        words.push_back(std::to_string(run + 1));
        // On Linux this path names the running program, so the child is the same build. Its time
        // covers process start, opening, the one change and exit.
        const ChildRun child = RunChild("/proc/self/exe", words, false);
        Expect(child.exit_code == 0, "the update's process exited with " + std::to_string(child.exit_code));
        times.push_back(child.seconds);
        result.peak_kib = std::max(result.peak_kib, child.peak_kib);
    }
    std::sort(times.begin(), times.end());
    result.ops = times.size();
    // Scaled so that seconds divided by ops gives the median: with 9 runs the fifth smallest time
    // counts, and a median of 0.02 s is returned as 0.18 s. process_runs must be at least 1, or
    // there is no element to take.
    result.seconds = times[times.size() / 2] * static_cast<double>(times.size());
    return result;
}

// The exit code is all that UpdateProcesses checks: 0 for a change made, 1 for a failure, 2 for a
// wrong number of arguments. The reason goes to standard error, which RunChild passes through.
int RunUpdateOnce(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: --update-once ours|sqlite PATH ID VARIANT\n");
        return 2;
    }
    const std::string engine = argv[2], path = argv[3];
    const uint64_t id = std::strtoull(argv[4], nullptr, 10);
    const uint64_t variant = std::strtoull(argv[5], nullptr, 10);
    try {
        if (engine == "sqlite") {
            SqliteUpdateOnce(path, id, variant);
            return 0;
        }
        const std::unique_ptr<px::TableEditor> editor = px::TableEditor::Open(path);
        const std::optional<uint64_t> at =
            editor->Find({px::Value::Integer(px::FieldType::kLong, static_cast<int64_t>(id))});
        Expect(at.has_value(), "key " + std::to_string(id) + " not found");
        editor->Update(*at, Row(id, variant));
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "update-once: %s\n", failure.what());
        return 1;
    }
}

const std::vector<ScenarioKind>& Scenarios() {
    // Built once, at the first call, so the returned reference stays valid. A name added here
    // needs a branch in RunScenario or RunSqliteScenario, or its run ends with "no scenario".
    static const std::vector<ScenarioKind> kinds = {
        {"scan", {""}, Baseline::kReadTable, true},
        {"index-scan", {kCityIndex, kCompositeIndex}, Baseline::kReadIndexOrder, false},
        {"test", {""}, Baseline::kReadFamily, false},
        {"check", {""}, Baseline::kReadFamily, false},
        {"dump", {""}, Baseline::kReadTable, false},
        {"bulk", {""}, Baseline::kCopyFamily, false},
        {"edit", {"no sync", "sync"}, Baseline::kNone, false},
        {"update", {"sync", "no sync"}, Baseline::kNone, false},
        {"transaction", {""}, Baseline::kNone, false},
        {"update-process", {""}, Baseline::kNone, false},
        {"copy", {""}, Baseline::kCopyFamily, false},
        {"export", {"csv", "json", "sql"}, Baseline::kReadTable, false},
        {"internal-rebuild", {""}, Baseline::kCopyFamily, false},
        {"mirror-restore", {""}, Baseline::kCopyFamily, false},
        {"salvage", {""}, Baseline::kCopyFamily, false},
        // The peer, run beside the scenarios above on the same rows.
        {"sqlite-scan", {"", kCityIndex, kCompositeIndex}, Baseline::kNone, false},
        {"sqlite-update", {"rollback FULL", "WAL FULL", "WAL NORMAL"}, Baseline::kNone, false},
        {"sqlite-transaction", {"WAL FULL"}, Baseline::kNone, false},
        {"sqlite-update-process", {"rollback FULL"}, Baseline::kNone, false},
        {"sqlite-vacuum-into", {""}, Baseline::kNone, false},
    };
    return kinds;
}

ScenarioResult RunScenario(const std::string& name, const ScenarioInput& input) {
    if (IsSqliteScenario(name)) return RunSqliteScenario(name, input);
    if (name == "update") return Updates(input);
    if (name == "transaction") return Transactions(input);
    if (name == "update-process") {
        // The copy is made while the arguments are built, before the first child starts, and all
        // the runs change that same copy one after another.
        return UpdateProcesses(input, {"--update-once", "ours", CopyToWork(input)});
    }
    if (name == "copy") return Copy(input);
    if (name == "export") return RunTool(input, {"export", "--format", input.variant, input.table});
    if (name == "scan") return ReadEveryField(input.table, "", input.rows);
    if (name == "index-scan") return ReadEveryField(input.table, input.variant, input.rows);
    if (name == "test") {
        TTable table(nullptr);
        table.SetDatabaseName(Folder(input.table));
        table.SetTableName(FileName(input.table));
        DIdurizaor guard(nullptr);
        DIdurizaorTestAccess access(guard);
        const Stopwatch watch;
        // The table is not opened beforehand, so whatever opening the test does falls inside the
        // time.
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
        // The inner condition is needed because this text is built on success too, when there is
        // no first problem to quote.
        Expect(report.ok(), std::to_string(report.problems.size()) + " problems found, the first: " +
                                (report.ok() ? "" : report.problems.front().ToString()));
        Expect(report.records_checked == input.rows,
               std::to_string(report.records_checked) + " records checked");
        return result;
    }
    if (name == "dump") return RunTool(input, {"dump", "--rows", input.table});
    if (name == "bulk") {
        // The empty target is created before the watch starts, so the time covers moving the rows
        // and not making the table.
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
        // Both conditions count: a row refused for its key must fail the scenario even if the
        // number moved looks right.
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
        // The cached table must stay intact for other scenarios, so the damage is done to a copy.
        CopyFamily(input.table, source);
        const std::string db = source + "/" + FileName(input.table);
        Damage(db, 7, 1);
        ScenarioResult result = RunTool(input, {"salvage", db, "--out", input.work + "/out"});
        const std::unique_ptr<px::Table> rebuilt =
            px::Table::Open(input.work + "/out/" + FileName(input.table));
        // The tool's exit code alone does not show that the rows came back, so the rebuilt table
        // is opened and counted, outside the time.
        Expect(rebuilt->Info().record_count == input.rows,
               "the salvaged table holds " + std::to_string(rebuilt->Info().record_count) + " rows");
        return result;
    }
    throw std::runtime_error("no scenario " + name);
}

}  // namespace diduriza::bench
