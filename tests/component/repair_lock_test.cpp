// The repair's exclusive lock against another process that holds the table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "paradox/errors.h"
#include "tests/component/repair_fixture.h"
#include "tests/paradox/lock_peer.h"

namespace diduriza::testing {
namespace {

const std::string kRefusal =
    "Error: Cannot lock the table :PEOPLE.DB for repair"
    "\n\rThis repair function requires exclusive access to this file."
    "\n\rIf you want the repair function to continue, "
    "\n\ryou should ask all other users of this program to temporarily shut down"
    "\n\rand then press the retry button."
    "\n\rOtherwise press the ignore button to skip repair and continue.";

// Answers each box through a step of the test, so that the other process can
// act between two lock requests.
class SteppedBoxes : public MessageService {
  public:
    std::vector<std::function<int()>> steps;
    std::vector<MessageBoxRequest> shown;
    int Show(const MessageBoxRequest& request) override {
        shown.push_back(request);
        if (shown.size() > steps.size()) return mrIgnore;
        return steps[shown.size() - 1]();
    }
};

class RepairLockTest : public RepairFixture {
  protected:
    void ExpectRefusalBoxes(size_t count) {
        ASSERT_EQ(stepped_.shown.size(), count);
        for (const MessageBoxRequest& box : stepped_.shown) {
            EXPECT_EQ(box.text, kRefusal);
            EXPECT_EQ(box.type, mtConfirmation);
            EXPECT_EQ(box.buttons, mbRetryIgnore);
        }
    }

    LockPeer peer_;  // another user of the table, forked before any lock here
    SteppedBoxes stepped_;
    ScopedMessageService scoped_{&stepped_};
};

TEST_F(RepairLockTest, RetryAsksAgainAndIgnoreEndsTheRepairSilently) {
    MakeFamilies(false);
    Damage(DataFile("PX"), 2, 3);
    const std::string damaged = ReadBytes(DataFile("PX"));
    ASSERT_EQ(peer_.Persist(DataDir(), "PEOPLE.DB"), px::DBIERR_NONE);
    stepped_.steps = {[] { return mrRetry; }, [] { return mrIgnore; }};
    component_->ProtectedOpen();
    ExpectRefusalBoxes(2);
    EXPECT_FALSE(component_->Result());
    EXPECT_FALSE(protected_->Active());
    // Nothing logged by the repair, and no OnEndRebuild.
    EXPECT_EQ(events_, (std::vector<std::string>{"StartTest", "StartRebuild", "EndTest"}));
    EXPECT_TRUE(LogIs({EngineRecord("trying initial table open - will try to repair now",
                                    kOpenTrail),
                       EngineRecord("Re-opening after repair attempt", kOpenTrail)}));
    EXPECT_EQ(ReadBytes(DataFile("PX")), damaged);
}

TEST_F(RepairLockTest, RetryAfterTheOtherUserLeftRepairsAndReleases) {
    MakeFamilies(false);
    Damage(DataFile("PX"), 2, 3);
    ASSERT_EQ(peer_.Persist(DataDir(), "PEOPLE.DB"), px::DBIERR_NONE);
    stepped_.steps = {[this] {
        EXPECT_EQ(peer_.Release(DataDir(), "PEOPLE.DB"), px::DBIERR_NONE);
        return mrRetry;
    }};
    component_->ProtectedOpen();
    ExpectRefusalBoxes(1);
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(events_, (std::vector<std::string>{"StartTest", "StartRebuild", "EndRebuild:true",
                                                 "EndTest"}));
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
    // The lock was given back: the other process may take it.
    EXPECT_EQ(peer_.Persist(DataDir(), "PEOPLE.DB"), px::DBIERR_NONE);
}

// The other process is kept away while the repair runs, and may have the
// table again once a repair ended by an engine error has released it.
TEST_F(RepairLockTest, RepairEndedByAnEngineErrorStillReleasesTheLock) {
    MakeFamilies(false);
    Damage(DataFile("DB"), 7, 1);
    px::DBIResult during = px::DBIERR_NONE;
    component_->SetOnStartRebuild(nullptr);
    component_->SetOnEndRebuild([&](TTable*, const bool successful) {
        events_.push_back(successful ? "EndRebuild:true" : "EndRebuild:false");
        during = peer_.Persist(DataDir(), "PEOPLE.DB");
    });
    component_->ProtectedOpen();
    EXPECT_FALSE(component_->Result());
    EXPECT_EQ(events_, (std::vector<std::string>{"StartTest", "EndRebuild:false", "EndTest"}));
    EXPECT_TRUE(stepped_.shown.empty());
    EXPECT_EQ(during, px::DBIERR_NONE);  // released before OnEndRebuild
    EXPECT_EQ(peer_.Release(DataDir(), "PEOPLE.DB"), px::DBIERR_NONE);
}

// Through an alias the lock names the alias's table.
TEST_F(RepairLockTest, AliasedTableIsLockedThroughItsAlias) {
    Session.AddStandardAlias("PEOPLEDATA", DataDir(), "PARADOX");
    MakeFamilies(false);
    protected_->SetDatabaseName("PEOPLEDATA");
    Damage(DataFile("PX"), 2, 3);
    ASSERT_EQ(peer_.Persist(DataDir(), "PEOPLE.DB"), px::DBIERR_NONE);
    stepped_.steps = {[] { return mrIgnore; }};
    component_->ProtectedOpen();
    ExpectRefusalBoxes(1);
    EXPECT_FALSE(component_->Result());
    ASSERT_EQ(peer_.Release(DataDir(), "PEOPLE.DB"), px::DBIERR_NONE);
    stepped_.steps.clear();
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(stepped_.shown.size(), 1u);
}

}  // namespace
}  // namespace diduriza::testing
