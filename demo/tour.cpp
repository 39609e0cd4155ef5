#include "demo/tour.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <memory>
#include <functional>
#include <vector>

#include "demo/frm_demo_main.h"
#include "demo/qt_message_service.h"
#include "demo/sample_data.h"
#include "damage/damage.h"
#include "demo/table_model.h"
#include "paradox/lock/lock_manager.h"
#include "toolkit/message_service.h"
#include "toolkit/table.h"

namespace diduriza::demo {
namespace {

// Says Yes where a box offers it, else OK, as a user who agrees to
// everything would: each box is first shown on top of the window and a
// screenshot taken of both, then answered. Keeps what the boxes said.
class AgreeingMessages : public MessageService {
  public:
    AgreeingMessages(TfrmDemoMain& window, std::string directory)
        : window_(window), directory_(std::move(directory)) {}

    int Show(const MessageBoxRequest& request) override {
        shown.push_back(request.text);
        // The lock box has neither: Ignore skips the repair rather than wait.
        const int answer = request.buttons.Contains(mbYes)                             ? mrYes
                           : request.buttons.Contains(mbOK) || request.buttons.Empty() ? mrOk
                           : request.buttons.Contains(mbIgnore)                        ? mrIgnore
                                                                                       : mrCancel;
        const std::unique_ptr<QMessageBox> box = MakeMessageBox(request, &window_);
        box->show();
        QApplication::processEvents();
        shots.push_back(Screenshot(*box));
        box->close();
        return answer;
    }

    // Names the screenshots of the boxes of step number.
    void StartStep(int number) {
        step_ = number;
        shown.clear();
        shots.clear();
    }

    std::vector<std::string> shown;
    std::vector<std::string> shots;  // one a box, in the order shown

  private:
    // The window with the box drawn over its middle, as the screen shows it.
    std::string Screenshot(QMessageBox& box) {
        QPixmap shot = window_.grab();
        const QPixmap drawn = box.grab();
        QPainter painter(&shot);
        const QPoint at((shot.width() - drawn.width()) / 2, (shot.height() - drawn.height()) / 2);
        painter.drawPixmap(at, drawn);
        painter.setPen(QPen(Qt::black));
        painter.drawRect(QRect(at, drawn.size()).adjusted(-1, -1, 0, 0));
        painter.end();
        char file[48];
        std::snprintf(file, sizeof file, "%02d-tour-box-%zu.png", step_, shots.size() + 1);
        const std::string path = directory_ + "/" + file;
        shot.save(QString::fromStdString(path));
        return path;
    }

    TfrmDemoMain& window_;
    std::string directory_;
    int step_ = 0;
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

// Another user of the table: a lock session of its own, as another program
// on the network would hold, keeping the table to itself while it stays.
class OtherUser {
  public:
    explicit OtherUser(const TfrmDemoMain& window)
        : directory_(damage::AliasDirectory(window.tblProtected->DatabaseName())),
          table_(window.tblProtected->TableName()) {}
    void Arrive() { locks_.AcquirePersistent(directory_, table_); }
    void Leave() { locks_.ReleasePersistent(directory_, table_); }

  private:
    px::LockManager locks_{nullptr};
    std::string directory_;
    std::string table_;
};

}  // namespace

int RunTour(TfrmDemoMain& window, const std::string& directory, std::ostream& out) {
    AgreeingMessages boxes(window, directory);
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
    const std::string rebuilt = std::string("Finished rebuild process of ") + kSampleTable +
                                " and it was successful";
    std::unique_ptr<OtherUser> other;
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
        // Another user keeps the table: the repair's lock box, answered Ignore.
        {"another user holds the table; break the primary index",
         [&] {
             // It finds the table closed here, and keeps it from then on.
             window.Run([&] { window.btnCloseTableClick(); });
             other = std::make_unique<OtherUser>(window);
             other->Arrive();
             window.Run([&] { window.PrimaryIndex1Click(); });
         },
         "Primary Index is broken!"},
        {"open: the table cannot be locked for the repair",
         [&] { window.Run([&] { window.btnOpenTableClick(); }); }, "Cannot lock the table"},
        {"the other user leaves; open and repair",
         [&] {
             other->Leave();
             other.reset();
             window.Run([&] { window.btnOpenTableClick(); });
         },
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
        boxes.StartStep(number);
        step.action();
        QApplication::processEvents();
        const bool ok = step.expected[0] == '\0' || Said(boxes.shown, step.expected);
        if (!ok) ++failures;
        char file[32];
        std::snprintf(file, sizeof file, "%02d-tour.png", number);
        const std::string path = directory + "/" + file;
        window.grab().save(QString::fromStdString(path));
        const int rows = window.tblProtected->Active() ? window.tblProtected->RecordCount() : 0;
        out << "step " << number << ": " << step.name << (ok ? "" : " [UNEXPECTED]")
            << "; rows " << rows << "; status \"" << window.StatusBar1->text().toStdString()
            << "\"";
        for (size_t i = 0; i < boxes.shown.size(); ++i)
            out << "; box \"" << boxes.shown[i] << "\" (" << boxes.shots[i] << ")";
        out << "; " << path << "\n";
    }
    return failures;
}

}  // namespace diduriza::demo
