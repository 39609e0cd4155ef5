// A process killed (SIGKILL) in the middle of a write leaves a table that
// opens with exactly the changes finished before the kill: a change cut
// short leaves its rollback journal, which the next open rolls back, never
// a table that needs a rebuild. A child process makes a fixed run of changes through a file layer
// that kills it at its n-th write, for n = 1, 2, ... until the run gets
// through; it reports each finished change through a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "system/env.h"
#include "tests/paradox/edit_fixture.h"
#include "tests/paradox/family_fixture.h"
#include "tests/support/killing_env.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::editing;

using testing::KillingEnv;

struct Change {
    enum Kind { kInsert, kUpdate, kDelete } kind;
    ModelRow row;  // the row written; for kUpdate/kDelete row.id names the record changed
    int32_t new_id = 0;
};

// Inserts enough rows to split blocks, then updates (one moving its key) and deletes.
std::vector<Change> Script() {
    std::vector<Change> script;
    for (int32_t i = 0; i < 24; ++i) {
        script.push_back({Change::kInsert, PersonWithVariedNotes(i * 7 % 24 + 1)});
    }
    script.push_back({Change::kUpdate, PersonWithVariedNotes(3), 3});
    script.push_back({Change::kUpdate, PersonWithVariedNotes(5), 100});
    for (int32_t id : {1, 2, 4, 6, 7, 8}) {
        script.push_back({Change::kDelete, PersonWithVariedNotes(id)});
    }
    return script;
}

void Apply(const Change& c, TableEditor* editor) {
    switch (c.kind) {
        case Change::kInsert:
            editor->Insert(RowOf(c.row));
            break;
        case Change::kUpdate: {
            ModelRow r = c.row;
            r.id = c.new_id;
            r.notes = std::string(3000, 'u');
            r.serial = 1000 + c.row.id;
            editor->Update(*editor->Find(KeyOf(c.row.id)), RowOf(r));
            break;
        }
        case Change::kDelete:
            editor->Delete(*editor->Find(KeyOf(c.row.id)));
            break;
    }
}

// The rows after the first `done` changes.
std::vector<ModelRow> Expected(const std::vector<Change>& script, size_t done) {
    std::map<int32_t, ModelRow> rows;
    int32_t serial = 0;
    for (size_t i = 0; i < done; ++i) {
        const Change& c = script[i];
        if (c.kind == Change::kInsert) {
            ModelRow r = c.row;
            r.serial = ++serial;
            rows[r.id] = r;
        } else if (c.kind == Change::kUpdate) {
            ModelRow r = c.row;
            r.id = c.new_id;
            r.notes = std::string(3000, 'u');
            r.serial = 1000 + c.row.id;
            serial = std::max(serial, r.serial);
            rows.erase(c.row.id);
            rows[r.id] = r;
        } else {
            rows.erase(c.row.id);
        }
    }
    std::vector<ModelRow> out;
    for (const auto& [id, r] : rows) out.push_back(r);
    return out;
}

// Runs the script in a child killed at its n-th write; returns the number of
// changes it reported finished, and whether it got through.
size_t RunChild(const std::string& db, const std::vector<Change>& script, int kill_at,
                bool* finished) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int code = 0;
        try {
            KillingEnv env(sys::Env::Default(), kill_at, /*count_names=*/true);
            OpenOptions options;
            options.env = &env;
            auto editor = TableEditor::Open(db, options);
            for (const Change& c : script) {
                Apply(c, editor.get());
                const char done = 1;
                if (write(fds[1], &done, 1) != 1) code = 2;
            }
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    close(fds[1]);
    size_t done = 0;
    char byte;
    while (read(fds[0], &byte, 1) == 1) ++done;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    *finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(*finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        << "the child failed otherwise, status " << status;
    return done;
}

TEST(CrashKill, AKilledWriterLeavesTheCommittedRowsInATableThatOpens) {
    const std::vector<Change> script = Script();
    int rolled_back = 0, between = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        testing::TempDir dir;
        const std::string db = CreatePeople(dir.path());
        bool finished = false;
        const size_t done = RunChild(db, script, n, &finished);
        const bool journal = testing::CountNamesStartingWith(dir.path(), "~DZW") > 0;
        ASSERT_FALSE(OpenRefused(db));
        ASSERT_EQ(ReadRows(db), Expected(script, done));
        ASSERT_EQ(ProblemsOf(db), "");
        EXPECT_EQ(testing::CountNamesStartingWith(dir.path(), "~"), 0);
        ++(journal ? rolled_back : between);
        if (finished) {
            EXPECT_EQ(done, script.size());
            break;
        }
        ASSERT_LT(n, 20000);
    }
    // Kills both between changes and inside them.
    EXPECT_GT(rolled_back, 0);
    EXPECT_GT(between, 0);
}

}  // namespace
}  // namespace diduriza::px
