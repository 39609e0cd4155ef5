// The demonstration window driven as a user would, offscreen, with the boxes
// answered from a script.
#ifdef DIDURIZA_DEMO_TESTS

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "component/DIduriza.h"
#include "demo/about_box.h"
#include "damage/damage.h"
#include "demo/frm_demo_main.h"
#include "demo/sample_data.h"
#include "demo/table_model.h"
#include "demo/tour.h"
#include "tests/support/temp_dir.h"
#include "toolkit/scripted_message_service.h"
#include "toolkit/session.h"
#include "toolkit/table.h"

namespace {

namespace fs = std::filesystem;
using diduriza::testing::TempDir;
using diduriza::demo::kBackupAlias;
using diduriza::demo::kSampleAlias;
using diduriza::demo::kSampleTable;
using diduriza::demo::kSampleRows;

// Builds the one QApplication on the first call and hands the same one to later fixtures, since Qt
// allows a single instance per process. It is never deleted. argc, name and argv are static
// because QApplication keeps references to them for as long as it lives.
QApplication& App() {
    static int argc = 1;
    static char name[] = "demo_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Qt reads the platform name while the QApplication is being constructed, so the variable
        // has to be set before the next line.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Reads count bytes from offset. The result is count bytes long in any case: what a short or
// missing file cannot supply stays NUL, so a comparison with expected bytes fails rather than
// reading out of range.
std::string Bytes(const std::string& path, long offset, int count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::string bytes(static_cast<size_t>(count), '\0');
    in.read(bytes.data(), count);
    return bytes;
}

// Gives each test its own window, sample data, alias file and message script, all kept under a
// temporary folder. Tests queue the answers before the action that shows the boxes, then look at
// the texts shown. The destructor checks that the script came out even.
class DemoWindowTest : public ::testing::Test {
  protected:
    // The order matters: the QApplication must exist before any widget, and the data folder and
    // alias file must be redirected before EnsureSampleData writes and the window reads the
    // aliases.
    DemoWindowTest() : answering_(&boxes_) {
        App();
        // TableFile builds its paths from this same folder, so the two have to be changed
        // together.
        setenv("XDG_DATA_HOME", dir_.file("data").c_str(), 1);
        Session.SetConfigFile(dir_.file("aliases.ini"));
        diduriza::demo::EnsureSampleData();
        window_ = std::make_unique<TfrmDemoMain>();
        about_ = std::make_unique<TAboutBox>(window_.get());
        AboutBox = about_.get();
        window_->show();
        // Called directly, so the start-up work has run at least once whatever activation the
        // platform delivers for show(). Tests therefore count list entries relative to what they
        // find, not against a fixed number.
        window_->FormActivate();
    }
    // The global pointer is cleared before its box goes, and the box goes before the window it was
    // given at construction: a Qt parent deletes its children, so the other order would delete the
    // box twice. The script is checked last, which also covers boxes shown during teardown.
    ~DemoWindowTest() override {
        AboutBox = nullptr;
        about_.reset();
        window_.reset();
        EXPECT_EQ(boxes_.ScriptFaults(), 0);
        // An answer left over means an expected box did not appear, so a test fails here even if
        // its own checks passed.
        EXPECT_EQ(boxes_.PendingAnswers(), 0u);
    }

    // Picks an entry as a user would. setCurrentIndex does not emit activated, which Qt reserves
    // for user choices, so the signal is emitted by hand. With duplicate entries the first is
    // taken. A missing text fails the test but returns from this helper alone; the calling test
    // goes on.
    static void Choose(QComboBox* list, const char* text) {
        const int at = list->findText(QString::fromUtf8(text));
        ASSERT_GE(at, 0) << text;
        list->setCurrentIndex(at);
        emit list->activated(at);
    }
    void ChooseSample() {
        Choose(w().comboBoxSetProtAlias, kSampleAlias);
        Choose(w().ComboBoxSetProtTable, kSampleTable);
        Choose(w().comboBoxSetBackupAlias, kBackupAlias);
        Choose(w().ComboBoxSetBackupTable, kSampleTable);
    }
    // The protect button is a toggle, so this must run once per test: a second call would switch
    // protection off again.
    void ProtectAndOpen() {
        ChooseSample();
        QTest::mouseClick(w().btnProtectTable, Qt::LeftButton);
        QTest::mouseClick(w().btnOpenTable, Qt::LeftButton);
    }
    // The extension carries its dot and is in upper case, as the sample's files are named; the
    // file system may tell cases apart.
    std::string TableFile(const char* extension) const {
        return dir_.file("data") + "/diduriza/demo/tables/CUSTOMER" + extension;
    }
    // The texts of the boxes shown since the last call.
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (size_t i = seen_; i < boxes_.Shown().size(); ++i) texts.push_back(boxes_.Shown()[i].text);
        // Moving the mark makes each box reported once. Tests that read boxes_.Shown() directly
        // still see the whole list from the start of the test.
        seen_ = boxes_.Shown().size();
        return texts;
    }
    TfrmDemoMain& w() { return *window_; }
    int GridRows() { return w().GridModel()->rowCount(); }

    TempDir dir_;
    // Declared before answering_, which is given its address, so that it is destroyed after it.
    ScriptedMessageService boxes_;
    ScopedMessageService answering_;
    std::unique_ptr<TfrmDemoMain> window_;
    std::unique_ptr<TAboutBox> about_;
    size_t seen_ = 0;
};

int Occurrences(const QComboBox* list, const char* text) {
    int n = 0;
    for (int i = 0; i < list->count(); ++i) n += list->itemText(i) == QString::fromUtf8(text);
    return n;
}

TEST_F(DemoWindowTest, StartUpShowsCaptionsVersionAndAliasesOnEveryActivation) {
    EXPECT_EQ(w().windowTitle(), "Table Protection Test");
    EXPECT_EQ(w().Panel4->text(), "Thank you for using DIdurizaor version 2.4");
    EXPECT_EQ(w().btnProtectTable->text(), "&Protect");
    EXPECT_EQ(w().btnOpenTable->text(), "&Open");
    EXPECT_EQ(w().btnCloseTable->text(), "&Close");
    EXPECT_EQ(w().btnBreak->text(), "&Break");
    EXPECT_EQ(w().btnIndex->text(), "&Index");
    EXPECT_EQ(w().BitBtn1->text(), "&Exit");
    EXPECT_EQ(w().btnProtectTable->size(), QSize(80, 23));
    EXPECT_EQ(w().BitBtn1->size(), QSize(75, 25));
    EXPECT_EQ(w().comboBoxSetProtAlias->width(), 136);
    EXPECT_EQ(w().Edit1->text(), "Errorlog.txt");
    EXPECT_EQ(w().Edit1->maxLength(), 12);
    EXPECT_EQ(w().Edit2->maxLength(), 12);
    EXPECT_EQ(w().Edit2->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(w().On1->isEnabled());
    EXPECT_FALSE(w().Off1->isEnabled());
    for (const QCheckBox* box : {static_cast<QCheckBox*>(w().TUinstalled),
                                 static_cast<QCheckBox*>(w().TUtest),
                                 static_cast<QCheckBox*>(w().TUrepair)}) {
        EXPECT_EQ(box->checkState(), Qt::Unchecked) << box->text().toStdString();
    }
    // Named from the root: a library rebuild changes the current folder.
    EXPECT_EQ(w().Guarantor1->ErrorLogFile(), (std::filesystem::current_path() / "Errorlog.txt").string());
    EXPECT_EQ(w().Guarantor1->Driver(), "STANDARD");
    EXPECT_EQ(w().Guarantor1->ProtectedTable(), w().tblProtected);
    EXPECT_EQ(w().Guarantor1->StructureBackUp(), w().tblStructureBackup);
    EXPECT_EQ(w().Guarantor1->DataMirrorTable(), nullptr);

    // The count depends on how many activations have already happened, so it is taken as the base
    // for the checks below.
    const int before = Occurrences(w().comboBoxSetProtAlias, kSampleAlias);
    EXPECT_GE(before, 1);
    EXPECT_EQ(Occurrences(w().comboBoxSetBackupAlias, kBackupAlias), before);
    // Another activation appends every name once more, next to its twin.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&w(), &activate);
    EXPECT_EQ(Occurrences(w().comboBoxSetProtAlias, kSampleAlias), before + 1);
    EXPECT_EQ(Occurrences(w().comboBoxSetBackupAlias, kSampleAlias), before + 1);
    // findText gives the first match and equal names stand together, so the old entries fill at to
    // at + before - 1 and the new one is at + before. With one entry at 4 before, its twin is at
    // 5.
    const int at = w().comboBoxSetProtAlias->findText(kSampleAlias);
    EXPECT_EQ(w().comboBoxSetProtAlias->itemText(at + before), kSampleAlias);
}

TEST_F(DemoWindowTest, ProtectedOpenShowsTheRowsAndEnablesTheNavigator) {
    ProtectAndOpen();
    EXPECT_EQ(w().btnProtectTable->text(), "&UnProtect");
    EXPECT_FALSE(w().On1->isEnabled());
    EXPECT_TRUE(w().Off1->isEnabled());
    EXPECT_TRUE(w().tblProtected->Active());
    EXPECT_EQ(w().StatusBar1->text(), "Table protected with the component");
    EXPECT_TRUE(w().DBNavigator1->isEnabled());
    EXPECT_EQ(w().GridDataSource(), w().DataSource1.get());
    EXPECT_EQ(w().DBGrid1->model(), w().GridModel());
    EXPECT_EQ(GridRows(), kSampleRows);
    const QModelIndex first = w().GridModel()->index(0, 0);
    EXPECT_EQ(w().GridModel()->data(first, Qt::DisplayRole).toString(), "1001");
    EXPECT_EQ(w().GridModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
    // The model keeps rows in a bounded number of blocks, so showing the whole table must not push
    // the cache past that limit.
    EXPECT_LE(w().GridModel()->CachedBlocks(), TTableModel::kMaxBlocks);
    EXPECT_TRUE(Boxes().empty());

    // The secondary index orders by name.
    w().Changeindextosecondary1Click();
    EXPECT_EQ(w().tblProtected->IndexName(), "t");
    EXPECT_EQ(w().GridModel()->data(w().GridModel()->index(0, 1), Qt::DisplayRole).toString(),
              "Abbott 16");

    // The button now reads "&UnProtect", so the same click that turned protection on turns it off,
    // here with the table still open.
    QTest::mouseClick(w().btnProtectTable, Qt::LeftButton);
    EXPECT_EQ(w().StatusBar1->text(), "Table Protection is Off");
    EXPECT_EQ(w().btnProtectTable->text(), "&Protect");
}

TEST_F(DemoWindowTest, ProtectedOpenWithoutATableLeavesTheGridDetached) {
    QTest::mouseClick(w().btnProtectTable, Qt::LeftButton);
    boxes_.Answer(mrOk);  // the standard error box
    QTest::mouseClick(w().btnOpenTable, Qt::LeftButton);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].type, mtError);
    EXPECT_EQ(w().GridDataSource(), nullptr);
    EXPECT_FALSE(w().DBNavigator1->isEnabled());
    // The text set before the attempt stays, because the failed open never reaches the one that
    // reports success.
    EXPECT_EQ(w().StatusBar1->text(), "Opening the table in protected mode...");
    // Close on a closed table says nothing.
    QTest::mouseClick(w().btnCloseTable, Qt::LeftButton);
    EXPECT_EQ(boxes_.Shown().size(), 1u);
}

// One way of damaging the sample: the menu command to run, whether it asks first, which bytes of
// which file must then be exclamation marks, the exact text of the closing box, and the action
// that makes the component meet the damage.
struct DamageCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    void (TfrmDemoMain::*command)();
    bool warns;
    const char* extension;
    long offset;
    int count;
    const char* message;
    void (TfrmDemoMain::*reopen)();
};

// The table command alone warns first. The secondary index is reopened through the index change,
// the other two through a plain open. The spaces around the messages are part of the comparison.
const DamageCase kDamages[] = {
    {"table", &TfrmDemoMain::Button2Click, true, ".DB", 7, 1, "    Table .db file is broken!       ",
     &TfrmDemoMain::btnOpenTableClick},
    {"primary", &TfrmDemoMain::PrimaryIndex1Click, false, ".PX", 2, 3,
     "     Primary Index is broken!       ", &TfrmDemoMain::btnOpenTableClick},
    {"secondary", &TfrmDemoMain::SecondaryIndex1Click, false, ".XG0", 1, 7,
     "     Secondary Index is broken!       ", &TfrmDemoMain::Changeindextosecondary1Click},
};

class DemoDamageTest : public DemoWindowTest, public ::testing::WithParamInterface<DamageCase> {
  protected:
    // Runs the damage command and checks its effect. The answers are queued in the order of the
    // boxes: Yes to the warning, if there is one, then OK to the message. The primary case, for
    // example, shows one box and leaves "!!!" in bytes 2 to 4 of the .PX file.
    void Break() {
        const DamageCase& c = GetParam();
        if (c.warns) boxes_.Answer(mrYes);
        boxes_.Answer(mrOk);
        w().Run([&] { (w().*c.command)(); });
        std::vector<std::string> shown = Boxes();
        ASSERT_EQ(shown.size(), c.warns ? 2u : 1u);
        EXPECT_EQ(shown.back(), c.message);
        EXPECT_EQ(Bytes(TableFile(c.extension), c.offset, c.count), std::string(c.count, '!'));
        // The command leaves the table closed, so the reopen that follows has to read the damaged
        // file.
        EXPECT_FALSE(w().tblProtected->Active());
    }
};

TEST_P(DemoDamageTest, RebuildAnsweredYesRepairsEveryRow) {
    // The .db file is rebuilt by the verify-and-rebuild library.
    w().TUinstalled->setCheckState(Qt::Checked);
    // Set after TUinstalled, because unchecking that box clears this option in the component.
    w().TUrepair->setCheckState(Qt::Checked);
    ProtectAndOpen();
    Break();
    // Yes to the question whether to rebuild, then OK to the box that reports the outcome.
    boxes_.Answer(mrYes).Answer(mrOk);
    w().Run([&] { (w().*GetParam().reopen)(); });
    const std::vector<std::string> shown = Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::string("Preparing to start rebuild process of ") + kSampleTable +
                            ".  Do you want to go ahead with the rebuild process ?");
    EXPECT_EQ(shown[1], std::string("Finished rebuild process of ") + kSampleTable +
                            " and it was successful");
    // The reopen action may leave the table closed after a repair. Whichever way it went, the
    // table must now be open without one more box, which shows that no damage is still found.
    if (!w().tblProtected->Active()) w().btnOpenTableClick();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(GridRows(), kSampleRows);
    EXPECT_EQ(w().tblProtected->RecordCount(), kSampleRows);
    // The rebuild made the table's folder current; the log stays one file,
    // where it was named, with the whole repair in it.
    std::ifstream log(w().Guarantor1->ErrorLogFile(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The spelling is that of the component's own log text, so it must not be corrected here
    // alone.
    EXPECT_NE(logged.find("successully repaired"), std::string::npos) << logged;
    EXPECT_FALSE(fs::exists(fs::path(TableFile(".DB")).parent_path() / "Errorlog.txt"));
}

TEST_P(DemoDamageTest, RebuildAnsweredNoShowsNoOutcome) {
    ProtectAndOpen();
    Break();
    boxes_.Answer(mrNo);
    w().Run([&] { (w().*GetParam().reopen)(); });
    const std::vector<std::string> shown = Boxes();
    // Break has already read its own boxes, so the first one here is the rebuild question. Further
    // boxes may follow the refusal; what matters is that none of them reports a finished rebuild.
    ASSERT_GE(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Preparing to start rebuild process"), std::string::npos);
    for (const std::string& text : shown) {
        EXPECT_EQ(text.find("Finished rebuild process"), std::string::npos) << text;
    }
}

// The fault shows up when data is written, not when the file is opened, so a command that checked
// the open alone would wrongly announce the file as broken.
TEST_P(DemoDamageTest, AFileThatCannotBeWrittenGivesTheErrorBoxNotBroken) {
    ChooseSample();
    const DamageCase& c = GetParam();
    const std::string path = TableFile(c.extension);
    // /dev/full takes the open but refuses every byte.
    fs::remove(path);
    // create_symlink fails if the name exists, hence the removal just before.
    fs::create_symlink("/dev/full", path);
    if (c.warns) boxes_.Answer(mrYes);
    boxes_.Answer(mrOk);
    w().Run([&] { (w().*c.command)(); });
    const std::vector<MessageBoxRequest>& shown = boxes_.Shown();
    ASSERT_EQ(shown.size(), c.warns ? 2u : 1u);
    EXPECT_EQ(shown.back().type, mtError);
    EXPECT_NE(shown.back().text.find("could not be changed"), std::string::npos) << shown.back().text;
    EXPECT_NE(shown.back().text.find(path), std::string::npos);
    EXPECT_EQ(shown.back().text.find("broken"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Commands, DemoDamageTest, ::testing::ValuesIn(kDamages),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DemoWindowTest, ReadOnlyTableFileGivesTheErrorBox) {
    // Root may write a file whatever its permission bits say, so the error expected below would
    // not occur.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    ChooseSample();
    // Replaces all permission bits, leaving read for the owner. The open for writing then fails
    // with the system's "Permission denied".
    fs::permissions(TableFile(".PX"), fs::perms::owner_read);
    boxes_.Answer(mrOk);
    w().PrimaryIndex1Click();
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].type, mtError);
    EXPECT_NE(boxes_.Shown()[0].text.find("Permission denied"), std::string::npos);
}

TEST_F(DemoWindowTest, CancelInTheWarningChangesNothing) {
    ProtectAndOpen();
    // The first 64 bytes include byte 7, the one this command overwrites when it is confirmed.
    const std::string before = Bytes(TableFile(".DB"), 0, 64);
    boxes_.Answer(mrCancel);
    w().Button2Click();
    EXPECT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].type, mtWarning);
    EXPECT_TRUE(w().tblProtected->Active());
    EXPECT_EQ(Bytes(TableFile(".DB"), 0, 64), before);
}

TEST_F(DemoWindowTest, AMissingFileClosesTheTableSilently) {
    ProtectAndOpen();
    // On POSIX systems a file's name can be removed while the table is open. No answer is queued,
    // as the command is expected to close the table and show nothing.
    fs::remove(TableFile(".XG0"));
    w().SecondaryIndex1Click();
    EXPECT_TRUE(boxes_.Shown().empty());
    EXPECT_FALSE(w().tblProtected->Active());
}

TEST_F(DemoWindowTest, ChoosingAnAliasWhileTheTableIsOpenIsRefused) {
    ChooseSample();
    w().btnOpenTableClick();
    const QString chosen = w().ComboBoxSetProtTable->currentText();
    boxes_.Answer(mrOk);
    // Choose has already moved the list itself by the time the refusal comes, so the checks below
    // look at the table's DatabaseName and at the table list, which must not have been refilled.
    Choose(w().comboBoxSetProtAlias, kBackupAlias);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].type, mtError);
    EXPECT_EQ(w().tblProtected->DatabaseName(), kSampleAlias);
    EXPECT_EQ(w().ComboBoxSetProtTable->currentText(), chosen);
    EXPECT_TRUE(w().tblProtected->Active());
}

TEST_F(DemoWindowTest, AliasDirectoryKeepsLongPathsWholeAndOneSlash) {
    // A folder name of 70 characters makes the whole path longer still. The folder is not created
    // here: the alias is looked up without the directory having to exist.
    const std::string long_path = dir_.file(std::string(70, 'd'));
    Session.AddStandardAlias("LONGPATH", long_path, "PARADOX");
    EXPECT_EQ(diduriza::damage::AliasDirectory("LONGPATH"), long_path + "/");
    Session.AddStandardAlias("SLASHED", dir_.path() + "/", "PARADOX");
    // The alias already ends in a slash, so none may be added; the case before it needed one.
    EXPECT_EQ(diduriza::damage::AliasDirectory("SLASHED"), dir_.path() + "/");
    EXPECT_ANY_THROW(diduriza::damage::AliasDirectory("NO_SUCH_ALIAS"));
}

TEST_F(DemoWindowTest, EditsThroughTheGridAndNavigatorArePosted) {
    ChooseSample();
    w().btnOpenTableClick();
    TTableModel& model = *w().GridModel();
    ASSERT_TRUE(model.setData(model.index(2, 1), "Zed Edited", Qt::EditRole));
    // Setting a cell through the model is enough to put the table into edit state; nothing is
    // written until Post.
    EXPECT_EQ(w().tblProtected->State(), dsEdit);
    QTest::mouseClick(w().DBNavigator1->ButtonOf(TDBNavigator::nbPost), Qt::LeftButton);
    EXPECT_EQ(w().tblProtected->State(), dsBrowse);

    QTest::mouseClick(w().DBNavigator1->ButtonOf(TDBNavigator::nbInsert), Qt::LeftButton);
    EXPECT_EQ(model.rowCount(), kSampleRows + 1);
    // Until it is posted, the new record is the last row of the model, at index kSampleRows,
    // wherever its key will sort.
    ASSERT_TRUE(model.setData(model.index(kSampleRows, 0), "999", Qt::EditRole));
    ASSERT_TRUE(model.setData(model.index(kSampleRows, 1), "Newcomer", Qt::EditRole));
    QTest::mouseClick(w().DBNavigator1->ButtonOf(TDBNavigator::nbPost), Qt::LeftButton);

    // An edit cancelled leaves the record as it was.
    ASSERT_TRUE(model.setData(model.index(5, 1), "Never kept", Qt::EditRole));
    QTest::mouseClick(w().DBNavigator1->ButtonOf(TDBNavigator::nbCancel), Qt::LeftButton);

    w().btnCloseTableClick();
    EXPECT_FALSE(w().tblProtected->Active());
    // Closing and opening again makes the checks read what was stored, not what the grid still
    // held.
    w().btnOpenTableClick();
    EXPECT_EQ(w().tblProtected->RecordCount(), kSampleRows + 1);
    // 999 sorts first by the key.
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), "Newcomer");
    // Edited as row 2; the posted 999 now sorts ahead of it, so it has moved to row 3.
    EXPECT_EQ(model.data(model.index(3, 1), Qt::DisplayRole).toString(), "Zed Edited");
    EXPECT_NE(model.data(model.index(6, 1), Qt::DisplayRole).toString(), "Never kept");

    boxes_.Answer(mrOk);  // "Delete record?"
    QTest::mouseClick(w().DBNavigator1->ButtonOf(TDBNavigator::nbFirst), Qt::LeftButton);
    // nbFirst has moved to the record with key 999, so the newcomer is deleted and the count
    // returns to kSampleRows.
    QTest::mouseClick(w().DBNavigator1->ButtonOf(TDBNavigator::nbDelete), Qt::LeftButton);
    EXPECT_EQ(w().tblProtected->RecordCount(), kSampleRows);
    QTest::mouseClick(w().DBNavigator1->ButtonOf(TDBNavigator::nbLast), Qt::LeftButton);
    // RecNo counts from 1, so the last record's number equals the record count.
    EXPECT_EQ(w().tblProtected->RecNo(), kSampleRows);
    QTest::mouseClick(w().DBNavigator1->ButtonOf(TDBNavigator::nbPrior), Qt::LeftButton);
    EXPECT_EQ(w().tblProtected->RecNo(), kSampleRows - 1);
    QTest::mouseClick(w().DBNavigator1->ButtonOf(TDBNavigator::nbRefresh), Qt::LeftButton);
    EXPECT_EQ(w().tblProtected->RecNo(), kSampleRows - 1);
    // With no edit pending there is nothing to post.
    EXPECT_FALSE(w().DBNavigator1->ButtonOf(TDBNavigator::nbPost)->isEnabled());
}

TEST_F(DemoWindowTest, TUtilityBoxesChainIntoTheComponentsOptions) {
    DIdurizaor& guarantor = *w().Guarantor1;
    QTest::mouseClick(w().TUinstalled, Qt::LeftButton);
    EXPECT_TRUE(guarantor.TUtilDLLinstalled());
    QTest::mouseClick(w().TUtest, Qt::LeftButton);
    QTest::mouseClick(w().TUrepair, Qt::LeftButton);
    EXPECT_TRUE(guarantor.UseTUtilForTest());
    EXPECT_TRUE(guarantor.UseTUtilForRepair());
    // Unchecking grays both options, which clears them in the component.
    QTest::mouseClick(w().TUinstalled, Qt::LeftButton);
    EXPECT_FALSE(guarantor.TUtilDLLinstalled());
    EXPECT_EQ(w().TUtest->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(w().TUrepair->checkState(), Qt::PartiallyChecked);
    // Gray is a check state here, not a disabled box, so the user can still click it.
    EXPECT_TRUE(w().TUtest->isEnabled());
    EXPECT_FALSE(guarantor.UseTUtilForTest());
    EXPECT_FALSE(guarantor.UseTUtilForRepair());
    // Checked again: both shown unchecked, as the component now holds them.
    QTest::mouseClick(w().TUinstalled, Qt::LeftButton);
    EXPECT_EQ(w().TUtest->checkState(), Qt::Unchecked);
    EXPECT_EQ(w().TUrepair->checkState(), Qt::Unchecked);
    // A click on a grayed box checks it.
    QTest::mouseClick(w().TUinstalled, Qt::LeftButton);
    QTest::mouseClick(w().TUtest, Qt::LeftButton);
    EXPECT_EQ(w().TUtest->checkState(), Qt::Checked);
    // The option reaches the component although TUinstalled is unchecked at this point.
    EXPECT_TRUE(guarantor.UseTUtilForTest());

    w().Edit1->setText("other.log");
    // A bare file name is completed with the folder current when it is typed, so a later change of
    // folder does not move the log.
    EXPECT_EQ(guarantor.ErrorLogFile(), (std::filesystem::current_path() / "other.log").string());
    w().Edit2->setText("secret");
    EXPECT_EQ(guarantor.Password(), "secret");
}

TEST_F(DemoWindowTest, PopupMenusOpenUnderTheirButtons) {
    // The expected point is in screen coordinates: window frame, plus panel, plus button, plus
    // three button heights down. A button 25 high, for instance, has its menu 75 below its own
    // offset.
    const QPoint at = w().PopupPoint(w().btnBreak);
    const QRect frame = w().frameGeometry();
    EXPECT_EQ(at.x(), frame.left() + w().Panel1->x() + w().btnBreak->x());
    EXPECT_EQ(at.y(), frame.top() + w().Panel1->y() + w().btnBreak->y() + 3 * w().btnBreak->height());
    ASSERT_EQ(w().PopupMenu1->actions().size(), 3);
    EXPECT_EQ(w().PopupMenu1->actions()[0]->text(), "&Table File");
    EXPECT_EQ(w().PopupMenu2->actions()[1]->text(), "Activate &Secondary Index");
    QTest::mouseClick(w().btnIndex, Qt::LeftButton);
    // The click returns with the menu still up, so it can be examined here and has to be hidden by
    // hand.
    EXPECT_TRUE(w().PopupMenu2->isVisible());
    w().PopupMenu2->hide();
}

TEST_F(DemoWindowTest, AboutBoxShowsItsTextsAndClosesWithOk) {
    EXPECT_EQ(AboutBox->windowTitle(), "About");
    EXPECT_EQ(AboutBox->size(), QSize(299, 252));
    QStringList texts;
    // The labels are collected by type, at any depth, so the check does not depend on their order
    // or object names.
    for (const QLabel* label : AboutBox->findChildren<QLabel*>()) texts << label->text();
    for (const char* text : {"Product Name", "DIduriza Component", "Version", "2.0"}) {
        EXPECT_TRUE(texts.contains(text)) << text;
    }
    // The box as a reviewer sees it.
    QTimer::singleShot(0, [] {
        QDir().mkpath(DIDURIZA_SCREENSHOT_DIR);
        AboutBox->grab().save(DIDURIZA_SCREENSHOT_DIR "/about.png");
        AboutBox->OKButton->click();
    });
    EXPECT_EQ(AboutBox->exec(), QDialog::Accepted);
}

TEST_F(DemoWindowTest, TourRunsEveryStepAndLeavesScreenshots) {
    const std::string shots = DIDURIZA_SCREENSHOT_DIR;
    std::ostringstream lines;
    // A result of 0 means the tour succeeded; its transcript is printed if it did not.
    EXPECT_EQ(diduriza::demo::RunTour(w(), shots, lines), 0) << lines.str();
    EXPECT_NE(lines.str().find("and it was successful"), std::string::npos);
    for (const char* shot : {"/01-tour.png", "/05-tour.png", "/07-tour.png", "/11-tour.png"}) {
        // file_size throws for a missing file, which also fails the test; the lower bound catches
        // an image that was created but left nearly empty.
        EXPECT_GT(fs::file_size(shots + shot), 1000u) << shot;
    }
    std::cout << lines.str();
}

}  // namespace

#endif  // DIDURIZA_DEMO_TESTS
