// Table names that a file call would read otherwise than the component:
// a NUL cuts a name short, a newline would start a log line of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "component/DIduriza.h"
#include "tests/component/repair_fixture.h"

namespace diduriza::testing {
namespace {

class RepairNamesTest : public RepairFixture {};

// "PEOPLE.DB\0x" would open PEOPLE.DB and read it as its own index: it is
// refused before any file is touched, and no repair runs, at the open and
// at the index change alike.
TEST_F(RepairNamesTest, ANulInsideTheNameIsRefusedBeforeAnyFileCall) {
    MakeFamilies(false);
    std::map<std::string, std::string> before;
    for (const std::string& name : FolderNames(DataDir())) before[name] = ReadBytes(DataDir() + "/" + name);
    protected_->SetTableName(std::string("PEOPLE.DB\0x", 11));
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "ProtectedOpen" : "ChangeIndex");
        std::filesystem::remove(LogPath());
        events_.clear();
        component_->SetResult(false);
        if (open) {
            component_->ProtectedOpen();
        } else {
            component_->SetNewIndexName("Name");
            component_->ChangeIndex();
        }
        EXPECT_FALSE(component_->Result());
        EXPECT_FALSE(protected_->Active());
        EXPECT_TRUE(LogIs({EngineRecord("Table name refused", open ? kOpenTrail : kSetTrail)}));
        EXPECT_EQ(std::count(events_.begin(), events_.end(), "StartRebuild"), 0);
    }
    std::map<std::string, std::string> after;
    for (const std::string& name : FolderNames(DataDir())) after[name] = ReadBytes(DataDir() + "/" + name);
    EXPECT_EQ(after, before);
}

// A control character is in no file name of the platform's rules: such a
// name is refused before any file call, like a NUL, and reaches the log as
// \xHH, so that no line of the log is one the component did not write.
TEST_F(RepairNamesTest, ControlCharactersOfANameCannotForgeLogLines) {
    MakeFamilies(false);
    const char* const names[] = {"NO\nInfo: forged.DB", "NO\rInfo: forged.DB",
                                 "NO\n\rInfo: forged.DB", "NO\x1b[2KInfo: forged.DB"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::filesystem::remove(LogPath());
        events_.clear();
        protected_->SetTableName(name);
        component_->ProtectedOpen();
        EXPECT_FALSE(component_->Result());
        EXPECT_TRUE(LogIs({EngineRecord("Table name refused", kOpenTrail)}));
        EXPECT_EQ(std::count(events_.begin(), events_.end(), "StartRebuild"), 0);
        const std::string log = ReadBytes(LogPath());
        // The record above is the whole log, line by line; the name is in it escaped.
        EXPECT_NE(log.find("Message: Table: NO\\x"), std::string::npos) << log;
        EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace diduriza::testing
