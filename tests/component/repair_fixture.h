// Real table families for the repair tests: a protected table made by our
// engine (a key, a secondary index of each kind, memos kept in the .MB file,
// an optional password) with its empty structure backup and a data mirror in
// folders of their own; the events in the order raised; the log checked line
// by line.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "system/win/library_loader.h"
#include "toolkit/exceptions.h"
#include "toolkit/message_service.h"
#include "toolkit/scripted_message_service.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tests/component/component_fixture.h"

namespace diduriza::testing {

inline const std::string kOpenTrail = "OpenTable called by ProtectedOpen";
inline const std::string kRepairOpenTrail = "RepairTable called by " + kOpenTrail;
inline const std::string kTestOpenTrail = "TestTable called by " + kRepairOpenTrail;
inline const std::string kSetTrail = "SetIndex called by ChangeIndex";
inline const std::string kRepairSetTrail = "RepairTable called by " + kSetTrail;
inline const std::string kTestSetTrail = "TestTable called by " + kRepairSetTrail;

// One record expected in the log: an engine error record (every entry with
// this Other Info and trail) or a repair note.
struct Logged {
    bool engine_error;
    std::string info;
    std::string trail;
    bool tutility = false;  // a TUtility error record (its code and text not checked)
};
inline Logged EngineRecord(std::string info, std::string trail) {
    return {true, std::move(info), std::move(trail)};
}
inline Logged TUtilityRecord(std::string info, std::string trail) {
    return {false, std::move(info), std::move(trail), true};
}
inline Logged RepairNote(std::string info, std::string trail) {
    return {false, std::move(info), std::move(trail)};
}

// Overwrites count bytes from offset on with "!", as the demonstration's damage commands do.
inline void Damage(const std::string& path, long offset, int count) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr) << path;
    std::fseek(file, offset, SEEK_SET);
    for (int i = 0; i < count; ++i) std::fputc('!', file);
    std::fclose(file);
}

// The three ways a damaged table is repaired: the verify-and-rebuild library
// (the real one), a copy of the data mirror, or the internal rebuild.
struct RepairWay {
    const char* name;
    bool tutility;
    bool mirror;
};
inline const RepairWay kRepairWays[] = {
    {"TUtility", true, false}, {"mirror", false, true}, {"internal", false, false}};

// The name of a parameterised test of a way.
inline std::string WayName(const ::testing::TestParamInfo<RepairWay>& param) {
    return param.param.name;
}

// Every lock refusal is answered Ignore (a fault or a kill may leave one).
class IgnoringBoxes : public MessageService {
  public:
    int Show(const MessageBoxRequest&) override { return mrIgnore; }
};

class RepairFixture : public ComponentFixture {
  protected:
    static constexpr int kRows = 30;
    static constexpr char kTable[] = "PEOPLE.DB";

    RepairFixture() : scoped_boxes_(&boxes_) {
        Session.SetConfigFile(dir_.file("aliases.ini"));
        for (const std::string& folder : {DataDir(), BackupDir(), MirrorDir()}) {
            std::filesystem::create_directory(folder);
        }
        protected_ = MakeTable(DataDir(), kTable);
        backup_ = MakeTable(BackupDir(), kTable);
        component_->SetProtectedTable(protected_);
        component_->SetStructureBackUp(backup_);
        component_->SetOnStartTest([this](TTable* table) {
            EXPECT_EQ(table, protected_);
            events_.push_back("StartTest");
        });
        component_->SetOnEndTest([this](TTable* table) {
            EXPECT_EQ(table, protected_);
            events_.push_back("EndTest");
        });
        component_->SetOnStartRebuild([this](TTable* table, bool& go_on) {
            EXPECT_EQ(table, protected_);
            EXPECT_TRUE(go_on);
            events_.push_back("StartRebuild");
            go_on = consent_;
        });
        component_->SetOnEndRebuild([this](TTable* table, const bool successful) {
            EXPECT_EQ(table, protected_);
            events_.push_back(successful ? "EndRebuild:true" : "EndRebuild:false");
        });
    }
    ~RepairFixture() override {
        // The library's rebuild makes the table's folder the current one.
        std::filesystem::current_path(previous_directory_);
        Session.RemoveAllPasswords();
        // Nothing left unanswered or shown unscripted.
        EXPECT_EQ(boxes_.ScriptFaults(), 0);
    }

    std::string DataDir() const { return dir_.file("data"); }
    std::string BackupDir() const { return dir_.file("backup"); }
    std::string MirrorDir() const { return dir_.file("mirror"); }
    std::string DataFile(const std::string& extension) const {
        return DataDir() + "/PEOPLE." + extension;
    }

    // The family: Id the key, Name with a maintained single-field index
    // (.Xnn/.Ynn) and a case-insensitive one (.XG0/.YG0), Notes in the .MB.
    static void Create(TTable* table, const std::string& password = "",
                       bool secondary_indexes = true) {
        table->FieldDefs().Clear();
        table->FieldDefs().Add("Id", ftInteger);
        table->FieldDefs().Add("Name", ftString, 20);
        table->FieldDefs().Add("Notes", ftMemo, 20);
        table->IndexDefs().Clear();
        table->IndexDefs().Add("", "Id", {ixPrimary});
        if (secondary_indexes) {
            table->IndexDefs().Add("NameCI", "Name", {ixCaseInsensitive});
            table->IndexDefs().Add("Name", "Name", {});
        }
        table->SetPassword(password);
        table->CreateTable();
    }
    static std::string Notes(int id) { return "note " + std::to_string(id) + std::string(120, 'n'); }
    static void Fill(TTable* table, int first, int last, const std::string& password = "") {
        if (!password.empty()) Session.AddPassword(password);
        table->Open();
        for (int id = first; id <= last; ++id) {
            table->Append();
            table->FieldByName("Id").SetAsInteger(id);
            table->FieldByName("Name").SetAsString("Name " + std::to_string(100 - id));
            table->FieldByName("Notes").SetAsString(Notes(id));
            table->Post();
        }
        table->Close();
        if (!password.empty()) Session.RemovePassword(password);
    }
    // The expected rows of Fill, in key order.
    static std::vector<std::string> Expected(int first, int last) {
        std::vector<std::string> rows;
        for (int id = first; id <= last; ++id) {
            rows.push_back(std::to_string(id) + "|Name " + std::to_string(100 - id) + "|" +
                           Notes(id));
        }
        return rows;
    }
    // The rows of a closed table, in key order; the table is left closed.
    static std::vector<std::string> Rows(TTable* table, const std::string& password = "") {
        if (!password.empty()) Session.AddPassword(password);
        std::vector<std::string> rows;
        table->SetIndexName("");
        table->Open();
        for (table->First(); !table->Eof(); table->Next()) {
            rows.push_back(table->FieldByName("Id").AsString() + "|" +
                           table->FieldByName("Name").AsString() + "|" +
                           table->FieldByName("Notes").AsString());
        }
        table->Close();
        if (!password.empty()) Session.RemovePassword(password);
        return rows;
    }

    // The protected table with kRows rows, its empty structure backup and,
    // when asked, a mirror holding the same rows.
    void MakeFamilies(bool mirror, const std::string& password = "") {
        Create(protected_, password);
        Fill(protected_, 1, kRows, password);
        Create(backup_, password);
        if (mirror) {
            mirror_ = MakeTable(MirrorDir(), kTable);
            for (const std::string& name : FolderNames(DataDir())) {
                std::filesystem::copy_file(DataDir() + "/" + name, MirrorDir() + "/" + name);
            }
            component_->SetDataMirrorTable(mirror_);
        }
    }

    // Empty folders, no log and no events, for the next case of a test.
    void StartOver() {
        for (const std::string& folder : {DataDir(), BackupDir(), MirrorDir()}) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directory(folder);
        }
        std::filesystem::remove(LogPath());
        events_.clear();
    }

    // Every line of the log, against the records expected in order.
    ::testing::AssertionResult LogIs(const std::vector<Logged>& expected) const {
        const std::vector<std::string> lines = LogLines();
        size_t at = 0;
        const auto next = [&](const std::string& want, bool prefix) -> ::testing::AssertionResult {
            if (at >= lines.size()) {
                return ::testing::AssertionFailure() << "log ends before line " << at + 1 << " \""
                                                     << want << "\"";
            }
            const std::string& line = lines[at++];
            if (prefix ? line.rfind(want, 0) == 0 : line == want) {
                return ::testing::AssertionSuccess();
            }
            return ::testing::AssertionFailure() << "log line " << at << ": \"" << line
                                                 << "\", expected \"" << want << "\"";
        };
        // A text of several lines (broken by "\n\r") takes as many log lines.
        const auto text = [&](const std::string& want) -> ::testing::AssertionResult {
            size_t from = 0;
            for (size_t nl; (nl = want.find('\n', from)) != std::string::npos; from = nl + 1) {
                if (auto r = next(want.substr(from, nl - from), false); !r) return r;
            }
            return next(want.substr(from), false);
        };
        for (const Logged& record : expected) {
            const std::string frame = record.engine_error || record.tutility ? std::string(42, '*')
                                                                             : std::string(23, '_');
            if (auto r = next(frame, false); !r) return r;
            if (record.tutility) {
                for (const char* key : {"Error integer value: ", "Error String: "}) {
                    if (auto r = next(key, true); !r) return r;
                }
                if (auto r = text("Other Info: " + record.info); !r) return r;
                if (auto r = next("Calling procedure: " + record.trail, false); !r) return r;
                if (auto r = next("Log Date and time: ", true); !r) return r;
            } else if (record.engine_error) {
                if (auto r = next("Number of Errors: ", true); !r) return r;
                const int entries = std::stoi(lines[at - 1].substr(18));
                if (entries < 1) return ::testing::AssertionFailure() << "no entries";
                for (int e = 0; e < entries; ++e) {
                    for (const char* key : {"Message: ", "Category: ", "SubCode: ", "NativeError: "}) {
                        if (auto r = next(key, true); !r) return r;
                    }
                    if (auto r = text("Other Info: " + record.info); !r) return r;
                    if (auto r = next("Calling procedure: " + record.trail, false); !r) return r;
                    if (auto r = next("Log Date and time: ", true); !r) return r;
                    if (auto r = next("", false); !r) return r;
                }
            } else {
                if (auto r = text("Info: " + record.info); !r) return r;
                if (auto r = next("Calling procedure: " + record.trail, false); !r) return r;
                if (auto r = next("Log Date and time: ", true); !r) return r;
            }
            if (auto r = next(frame, false); !r) return r;
        }
        if (at != lines.size()) {
            return ::testing::AssertionFailure() << lines.size() - at << " more lines, from \""
                                                 << lines[at] << "\"";
        }
        return ::testing::AssertionSuccess();
    }

    // The verify-and-rebuild library itself (libtutil32.so beside the test
    // program), not a stand-in another test left loaded.
    static void UseRealLibrary() {
        diduriza::win::SetModuleFolder("");
        TUtilDLL_handle = 0;
    }

    // A copy of the three folders as they are now, and the folders put back
    // from it (and the log removed) for the next run of a loop.
    void SaveFamilies() {
        for (const char* folder : {"data", "backup", "mirror"}) {
            std::filesystem::copy(dir_.file(folder), dir_.file(std::string("saved-") + folder),
                                  std::filesystem::copy_options::recursive);
        }
    }
    void RestoreFamilies() {
        for (const char* folder : {"data", "backup", "mirror"}) {
            std::filesystem::remove_all(dir_.file(folder));
            std::filesystem::copy(dir_.file(std::string("saved-") + folder), dir_.file(folder),
                                  std::filesystem::copy_options::recursive);
        }
        std::filesystem::remove(LogPath());
        std::filesystem::current_path(previous_directory_);
    }

    // A component and tables of one run alone (a failed test empties names,
    // the library's session stays with its component), set up for a way.
    struct Run {
        TComponent form{nullptr};
        DIdurizaor* component = new DIdurizaor(&form);
        TTable* table = nullptr;
        bool rebuilt = false;  // OnEndRebuild reported success

        Run(const RepairFixture& fixture, const RepairWay& way) {
            component->SetErrorLogFile(fixture.LogPath());
            table = Table(fixture.DataDir());
            component->SetProtectedTable(table);
            component->SetStructureBackUp(Table(fixture.BackupDir()));
            if (way.mirror) component->SetDataMirrorTable(Table(fixture.MirrorDir()));
            component->SetTUtilDLLinstalled(way.tutility);
            component->SetUseTUtilForRepair(way.tutility);
            component->SetOnEndRebuild(
                [this](TTable*, const bool successful) { rebuilt = successful; });
        }
        TTable* Table(const std::string& directory) {
            auto* t = new TTable(&form);
            t->SetDatabaseName(directory);
            t->SetTableName(kTable);
            return t;
        }
    };

    // The rows (as Rows gives them) a table family holds, read from its data
    // and blob files alone (its indexes may be the damaged part); none when
    // it cannot be read.
    std::set<std::string> RowsIn(const std::string& directory, const std::string& base) const {
        const std::string scratch = dir_.file("scratch");
        std::filesystem::remove_all(scratch);
        std::filesystem::create_directory(scratch);
        for (const char* extension : {".DB", ".MB"}) {
            if (std::filesystem::exists(directory + "/" + base + extension)) {
                std::filesystem::copy_file(directory + "/" + base + extension,
                                           scratch + "/" + base + extension);
            }
        }
        TTable table(nullptr);
        table.SetDatabaseName(scratch);
        table.SetTableName(base + ".DB");
        try {
            const std::vector<std::string> rows = Rows(&table);
            return {rows.begin(), rows.end()};
        } catch (const Exception&) {
            return {};
        }
    }
    // Fails when a row of the table before the repair, whole, is neither in
    // the table nor in FIX_BAK.DB nor in a family kept beside it.
    ::testing::AssertionResult NoRowLost() const {
        std::set<std::string> kept = RowsIn(DataDir(), "PEOPLE");
        for (const std::string& name : FolderNames(DataDir())) {
            if (name.rfind("FIX_BAK", 0) == 0 && name.size() > 3 &&
                name.substr(name.size() - 3) == ".DB") {
                const std::set<std::string> saved =
                    RowsIn(DataDir(), name.substr(0, name.size() - 3));
                kept.insert(saved.begin(), saved.end());
            }
        }
        for (const std::string& row : Expected(1, kRows)) {
            if (kept.count(row) == 0) {
                return ::testing::AssertionFailure()
                       << "row " << row.substr(0, row.find('|')) << " lost; " << kept.size()
                       << " rows kept";
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::string ConfirmedNote() const {
        return "Testing confirmed that the table " + std::string(kTable) + " was successully repaired";
    }

    ScriptedMessageService boxes_;
    ScopedMessageService scoped_boxes_;
    TTable* protected_ = nullptr;
    TTable* backup_ = nullptr;
    TTable* mirror_ = nullptr;
    std::vector<std::string> events_;
    bool consent_ = true;
    std::filesystem::path previous_directory_ = std::filesystem::current_path();
};

// A test run for each way of repair, every lock refusal answered Ignore.
class RepairWayFixture : public RepairFixture, public ::testing::WithParamInterface<RepairWay> {
  protected:
    IgnoringBoxes ignoring_;
    ScopedMessageService ignore_{&ignoring_};
};

}  // namespace diduriza::testing
