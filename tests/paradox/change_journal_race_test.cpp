// A whole-table change's journal draft that another process's recovery takes
// between its creation and its lock (and removes as a dead writer's torn
// draft) is made again: the change goes on, never failing on its journal.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "paradox/family/change_journal.h"
#include "paradox/family/journal_format.h"
#include "system/env.h"
#include "system/path.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

// Plays the recovery of another process: the first time a draft is created,
// it takes the draft's lock from a descriptor of its own, removes the draft
// and holds the lock a while longer, as a recovery settling it would.
class RecoveryRacingEnv : public sys::EnvWrapper {
  public:
    using EnvWrapper::EnvWrapper;

    sys::Status Open(const std::string& path, sys::OpenMode mode,
                     std::unique_ptr<sys::File>* file) override {
        sys::Status s = target()->Open(path, mode, file);
        std::string folder, name, token;
        sys::SplitPath(path, &folder, &name);
        if (!s.ok() || mode != sys::OpenMode::kCreateNew || raced_ ||
            ParseJournalFileName(name, &token) != JournalName::kDraft) {
            return s;
        }
        raced_ = true;
        if (!target()->Open(path, sys::OpenMode::kReadWrite, &recovery_).ok() ||
            !recovery_->Lock(0, 1, /*exclusive=*/true).ok() || !target()->Delete(path).ok()) {
            ADD_FAILURE() << "the race could not be played";
        }
        return s;
    }
    bool raced() const { return raced_; }

  private:
    bool raced_ = false;
    std::unique_ptr<sys::File> recovery_;
};

TEST(ChangeJournalRace, ADraftARecoveryTookBeforeItsLockIsMadeAgain) {
    testing::TempDir dir;
    RecoveryRacingEnv env(sys::Env::Default());
    ChangePlan plan;
    plan.tables = {"CUSTOMER"};
    ChangeJournal journal(&env, dir.path(), "42", plan);
    ASSERT_TRUE(env.raced());
    const std::string draft = dir.file(JournalDraftFileName("42"));
    ASSERT_TRUE(env.Exists(draft));
    // The draft now there is the writer's, locked by it.
    std::unique_ptr<sys::File> other;
    ASSERT_TRUE(env.Open(draft, sys::OpenMode::kReadWrite, &other).ok());
    EXPECT_EQ(other->Lock(0, 1, /*exclusive=*/true).code(), sys::StatusCode::kLocked);
    journal.Apply();
    journal.Settle();
    EXPECT_FALSE(env.Exists(dir.file(JournalFileName("42"))));
}

}  // namespace
}  // namespace diduriza::px
