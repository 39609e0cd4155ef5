// The trails of the index removal and of the file copy inside a repair: an
// engine error at that step (from the message pump, as an application's
// handler that meets a locked table raises it) is logged with the whole
// "X called by Y called by ..." chain, and the repair goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "paradox/errors.h"
#include "toolkit/exceptions.h"
#include "tests/component/repair_fixture.h"

namespace diduriza::testing {
namespace {

class RepairTrailTest : public RepairFixture {
  protected:
    // The pump raises one engine error, at its first call once `now` holds.
    void FailPumpOnceWhen(std::function<bool()> now) {
        Application.SetMessagePump([this, now = std::move(now)] {
            if (thrown_ || !now()) return;
            thrown_ = true;
            throw EDBEngineError(px::DBIERR_FILELOCKED);
        });
    }

    bool thrown_ = false;
};

TEST_F(RepairTrailTest, FailuresOfTheIndexRemovalAndTheCopyNameTheirWholeTrail) {
    struct Case {
        const char* name;
        bool index_change;  // met by ChangeIndex on a damaged secondary index
        bool during_copy;   // else during the index removal
        std::string info;
    };
    const Case cases[] = {
        {"index removal, open", false, false, "Index deletes failed"},
        {"index removal, index change", true, false, "Index deletes failed"},
        {"copy, open", false, true, "copy table failed"},
        {"copy, index change", true, true, "copy table failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        thrown_ = false;
        MakeFamilies(false);
        const std::string structure = ReadBytes(BackupDir() + "/PEOPLE.DB");
        if (c.during_copy) {
            // The data file is the structure's only once the copy has put it there.
            FailPumpOnceWhen([&] { return ReadBytes(DataFile("DB")) == structure; });
        } else {
            // Only the removal takes the primary index away.
            FailPumpOnceWhen([&] { return !std::filesystem::exists(DataFile("PX")); });
        }
        const std::string repair_trail = c.index_change ? kRepairSetTrail : kRepairOpenTrail;
        const std::string step_trail =
            c.during_copy ? "CopyTableAPI called by CopyTable called by " + repair_trail
                          : "DeleteIndexes called by " + repair_trail;
        std::vector<Logged> expected;
        if (c.index_change) {
            Damage(DataFile("XG0"), 1, 7);
            component_->SetNewIndexName("NameCI");
            component_->ChangeIndex();
            expected.push_back(
                EngineRecord("Initial setting of indexname - will now try repair", kSetTrail));
        } else {
            Damage(DataFile("PX"), 2, 3);
            component_->ProtectedOpen();
            expected.push_back(
                EngineRecord("trying initial table open - will try to repair now", kOpenTrail));
        }
        EXPECT_TRUE(thrown_);
        expected.push_back(EngineRecord(c.info, step_trail));
        expected.push_back(RepairNote(ConfirmedNote(), repair_trail));
        EXPECT_TRUE(LogIs(expected));
        EXPECT_TRUE(component_->Result());
        if (protected_->Active()) protected_->Close();
        EXPECT_EQ(Rows(protected_), Expected(1, kRows));
    }
}

}  // namespace
}  // namespace diduriza::testing
