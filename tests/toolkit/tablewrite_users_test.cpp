// Several users of one table at once, each a process of its own (forked
// before it touches the table, so its locks are its own as another
// program's would be): record locks between Edits, and writers that all
// commit while readers read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "paradox/integrity.h"
#include "toolkit/dbi_errors.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tests/support/temp_dir.h"
#include "tests/toolkit/tablewrite_fixture.h"

namespace {

using diduriza::testing::AppendPeople;
using diduriza::testing::CreatePeople;
using diduriza::testing::RowsOf;
using diduriza::testing::TempDir;

// A child process that runs work, then tells the parent through a pipe and
// waits for its word (or its death) before it ends.
class Child {
  public:
    explicit Child(const std::function<void()>& work) {
        int to_parent[2], to_child[2];
        if (pipe(to_parent) != 0 || pipe(to_child) != 0) std::abort();
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            close(to_parent[0]);
            close(to_child[1]);
            char answer = 'x';
            try {
                work();
                answer = 'k';
            } catch (...) {
            }
            if (write(to_parent[1], &answer, 1) != 1) _exit(2);
            char go;
            (void)read(to_child[0], &go, 1);
            _exit(answer == 'k' ? 0 : 1);
        }
        close(to_parent[1]);
        close(to_child[0]);
        from_ = to_parent[0];
        to_ = to_child[1];
    }
    ~Child() {
        if (pid_ > 0) Finish();
        close(from_);
        close(to_);
    }
    // True when the work got through.
    bool Ready() {
        char answer = 0;
        return read(from_, &answer, 1) == 1 && answer == 'k';
    }
    void Finish() {
        const char go = 'g';
        (void)write(to_, &go, 1);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int from_ = -1;
    int to_ = -1;
};

// The engine error an action raises, with its first context line.
struct Raised {
    DBIResult code = DBIERR_NONE;
    std::string context;
};
Raised RaisedBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDBEngineError& error) {
        return {error.Errors(0).ErrorCode(),
                error.ErrorCount() > 1 ? error.Errors(1).Message() : std::string()};
    }
    return {};
}

class UsersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TTable table(nullptr);
        CreatePeople(table, dir_.path(), "PEOPLE");
        table.Open();
        AppendPeople(table, {{1, "Ann"}, {2, "Bob"}, {3, "Cid"}});
    }
    std::string Path() const { return dir_.path() + "/PEOPLE"; }

    TempDir dir_;
};

TEST_F(UsersTest, AnEditedRecordIsLockedAgainstOtherUsersAndOtherRecordsStayEditable) {
    Child other([&] {
        static TTable table(nullptr);  // kept open, its record locked, until the parent's word
        table.SetTableName(Path());
        table.Open();
        table.First();  // 1 Ann
        table.Edit();
    });
    ASSERT_TRUE(other.Ready());
    TTable table(nullptr);
    table.SetTableName(Path());
    table.Open();
    table.First();
    const std::string db = dir_.path() + "/PEOPLE.DB";
    for (const std::function<void()>& action :
         std::vector<std::function<void()>>{[&] { table.Edit(); }, [&] { table.Delete(); }}) {
        const Raised raised = RaisedBy(action);
        EXPECT_EQ(raised.code, DBIERR_LOCKED);
        EXPECT_EQ(raised.context, "Table: " + db);
        EXPECT_EQ(table.State(), dsBrowse);
    }
    table.Next();  // 2 Bob
    table.Edit();
    table.FieldByName("Name").SetAsString("Bea");
    table.Post();
    // The holder dies: its record lock goes with it.
    other.Kill();
    table.First();
    table.Edit();
    table.FieldByName("Name").SetAsString("Amy");
    table.Post();
    EXPECT_EQ(RowsOf(table), (std::vector<std::string>{"1\tAmy", "2\tBea", "3\tCid"}));
}

TEST_F(UsersTest, AnOpenTableReadsAnotherUsersChangeAndStaysOnItsRecord) {
    TTable reader(nullptr);
    reader.SetReadOnly(true);
    reader.SetTableName(Path());
    reader.Open();
    reader.First();
    reader.Next();  // 2 Bob
    Child writer([&] {
        TTable table(nullptr);
        table.SetTableName(Path());
        table.Open();
        table.First();
        table.Delete();  // 1 Ann: Bob moves up
        AppendPeople(table, {{4, "Dan"}});
    });
    ASSERT_TRUE(writer.Ready());
    writer.Finish();
    // The cursor goes on in one version of the table, never a mix...
    reader.Next();
    EXPECT_EQ(reader.FieldByName("Name").AsString(), "Cid");
    // ...and a new pass reads the other's change.
    EXPECT_EQ(RowsOf(reader), (std::vector<std::string>{"2\tBob", "3\tCid", "4\tDan"}));
    reader.Last();
    EXPECT_EQ(reader.FieldByName("Name").AsString(), "Dan");
}

TEST_F(UsersTest, ReadersDoNotKeepAWriterOutAndWritersOfSeveralProcessesAllCommit) {
    constexpr int kWriters = 4;
    constexpr int kRowsEach = 20;
    // A reader with the table open all along, as a browsing window is.
    Child reader([&] {
        static TTable table(nullptr);
        table.SetReadOnly(true);
        table.SetTableName(Path());
        table.Open();
    });
    ASSERT_TRUE(reader.Ready());
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 1;
            try {
                // A loaded machine may slow the others' changes down.
                Session.SetLockWaitTime(60000);
                TTable table(nullptr);
                table.SetTableName(Path());
                table.Open();
                for (int i = 0; i < kRowsEach; ++i) {
                    const int id = 100 * (w + 1) + i;
                    AppendPeople(table, {{id, "w" + std::to_string(id)}});
                    if (i % 5 == 4) {  // and now and then an edit of an own row
                        table.Edit();
                        table.FieldByName("Name").SetAsString("e" + std::to_string(id));
                        table.Post();
                    }
                }
                status = 0;
            } catch (...) {
            }
            _exit(status);
        }
        writers.push_back(pid);
    }
    // Meanwhile this process reads the table over and over: every picture
    // it opens is whole (no half change, no row torn).
    std::vector<int> statuses(writers.size(), -1);
    bool writing = true;
    while (writing) {
        TTable table(nullptr);
        table.SetReadOnly(true);
        table.SetTableName(Path());
        table.Open();
        for (const std::string& row : RowsOf(table)) {
            const std::string id = row.substr(0, row.find('\t'));
            const std::string name = row.substr(row.find('\t') + 1);
            if (std::stoi(id) >= 100) {
                EXPECT_TRUE(name == "w" + id || name == "e" + id) << row;
            }
        }
        writing = false;
        for (size_t w = 0; w < writers.size(); ++w) {
            if (statuses[w] == -1 && waitpid(writers[w], &statuses[w], WNOHANG) == 0) {
                statuses[w] = -1;
                writing = true;
            }
        }
    }
    for (const int status : statuses) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    reader.Finish();
    TTable table(nullptr);
    table.SetTableName(Path());
    table.Open();
    EXPECT_EQ(table.RecordCount(), 3 + kWriters * kRowsEach);
    EXPECT_TRUE(diduriza::px::CheckIntegrity(dir_.path() + "/PEOPLE.DB").problems.empty());
}

}  // namespace
