/*
 * Drives the demo window through a fixed list of steps, run in order by one loop. A message
 * service installed for the whole run answers the boxes and records their texts, and a step passes
 * when one of those texts contains what it expects. The steps depend on each other: tables are
 * chosen before protection goes on, and each damage step is followed by the step expected to
 * report its rebuild.
 */
#include "demo/tour.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <functional>
#include <vector>

#include "demo/frm_demo_main.h"
#include "demo/sample_data.h"
#include "demo/table_model.h"
#include "toolkit/message_service.h"
#include "toolkit/table.h"

namespace diduriza::demo {
namespace {

// Says Yes where a box offers it, else OK, and keeps what the boxes said.
class AgreeingMessages : public MessageService {
  public:
    // Yes is tested before OK, so a box offering both gets mrYes. An empty button set counts as
    // OK, and a box with neither button gets mrCancel.
    int Show(const MessageBoxRequest& request) override {
        shown.push_back(request.text);
        if (request.buttons.Contains(mbYes)) return mrYes;
        if (request.buttons.Contains(mbOK) || request.buttons.Empty()) return mrOk;
        return mrCancel;
    }
    std::vector<std::string> shown;
};

// Setting the index from code does not raise activated, which Qt emits for a user's choice, so it
// is emitted by hand. A text not in the list gives -1, which clears the selection and emits
// nothing.
void Choose(QComboBox* list, const char* text) {
    const int at = list->findText(QString::fromUtf8(text));
    list->setCurrentIndex(at);
    if (at >= 0) emit list->activated(at);
}

bool Said(const std::vector<std::string>& boxes, const std::string& part) {
    for (const std::string& text : boxes) {
        if (text.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

int RunTour(TfrmDemoMain& window, const std::string& directory, std::ostream& out) {
    AgreeingMessages boxes;
    // Declared after boxes, so it is destroyed first and never outlives the object it points to.
    const ScopedMessageService answering(&boxes);
    QDir().mkpath(QString::fromStdString(directory));
    window.show();
    window.activateWindow();
    QApplication::processEvents();

    struct Step {
        const char* name;
        std::function<void()> action;
        // What the boxes of the step must have said ("" = nothing needed).
        const char* expected;
    };
    // Must live as long as steps, which keep its c_str() pointer rather than a copy.
    const std::string rebuilt = std::string("Finished rebuild process of ") + kSampleTable +
                                " and it was successful";
    const std::vector<Step> steps = {
        {"start-up", [&] { window.FormActivate(); }, ""},
        {"choose the sample table and its backup",
         [&] {
             Choose(window.comboBoxSetProtAlias, kSampleAlias);
             Choose(window.ComboBoxSetProtTable, kSampleTable);
             Choose(window.comboBoxSetBackupAlias, kBackupAlias);
             Choose(window.ComboBoxSetBackupTable, kSampleTable);
         },
         ""},
        // A damaged .db file is rebuilt by the verify-and-rebuild library.
        {"TUtility installed, used for repair",
         [&] {
             window.TUinstalled->setCheckState(Qt::Checked);
             window.TUrepair->setCheckState(Qt::Checked);
         },
         ""},
        {"protection on", [&] { window.btnProtectTableClick(); }, ""},
        {"protected open", [&] { window.Run([&] { window.btnOpenTableClick(); }); }, ""},
        {"break the table file", [&] { window.Run([&] { window.Button2Click(); }); },
         "Table .db file is broken!"},
        {"open and repair", [&] { window.Run([&] { window.btnOpenTableClick(); }); },
         rebuilt.c_str()},
        {"break the primary index", [&] { window.Run([&] { window.PrimaryIndex1Click(); }); },
         "Primary Index is broken!"},
        {"open and repair", [&] { window.Run([&] { window.btnOpenTableClick(); }); },
         rebuilt.c_str()},
        {"break the secondary index",
         [&] { window.Run([&] { window.SecondaryIndex1Click(); }); },
         "Secondary Index is broken!"},
        {"secondary index and repair",
         [&] { window.Run([&] { window.Changeindextosecondary1Click(); }); }, rebuilt.c_str()},
        {"protected open on the secondary index",
         [&] { window.Run([&] { window.btnOpenTableClick(); }); }, ""},
        {"back to the primary index",
         [&] { window.Run([&] { window.Changeindextoprimary1Click(); }); }, ""},
    };
    int failures = 0;
    int number = 0;
    for (const Step& step : steps) {
        ++number;
        // Several steps expect the same rebuild text, so a box left from an earlier repair would
        // otherwise satisfy a later one.
        boxes.shown.clear();
        step.action();
        // Lets pending repaints run before the window is grabbed.
        QApplication::processEvents();
        // An empty expectation passes whatever the boxes said.
        const bool ok = step.expected[0] == '\0' || Said(boxes.shown, step.expected);
        if (!ok) ++failures;
        char file[32];
        // Two digits keep the files in step order when sorted by name: step 3 gives 03-tour.png.
        std::snprintf(file, sizeof file, "%02d-tour.png", number);
        const std::string path = directory + "/" + file;
        window.grab().save(QString::fromStdString(path));
        // The count is asked of an open table only; a closed one is logged as 0 rows.
        const int rows = window.tblProtected->Active() ? window.tblProtected->RecordCount() : 0;
        out << "step " << number << ": " << step.name << (ok ? "" : " [UNEXPECTED]")
            << "; rows " << rows << "; status \"" << window.StatusBar1->text().toStdString()
            << "\"";
        for (const std::string& text : boxes.shown) out << "; box \"" << text << "\"";
        out << "; " << path << "\n";
    }
    return failures;
}

}  // namespace diduriza::demo
