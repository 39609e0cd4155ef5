/*
 * Turns a toolkit message request into a modal Qt box and turns the pressed button back into the
 * toolkit's modal result. Building the box and reading its answer are separate steps, so both need
 * the same request: the button list and the button mapping are applied once to fill the box and
 * again to look up the answer. No state is kept between calls.
 */
#include "demo/qt_message_service.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>

namespace {

QMessageBox::StandardButton QtButton(TMsgDlgBtn button) {
    switch (button) {
        case mbYes: return QMessageBox::Yes;
        case mbNo: return QMessageBox::No;
        case mbOK: return QMessageBox::Ok;
        case mbCancel: return QMessageBox::Cancel;
        case mbAbort: return QMessageBox::Abort;
        case mbRetry: return QMessageBox::Retry;
        case mbIgnore: return QMessageBox::Ignore;
        // Shares Qt's button with mbYesToAll, so the way back can't be a plain inverse of this
        // switch; ModalResultOfPressed searches the request's own buttons instead.
        case mbAll: return QMessageBox::YesToAll;
        case mbNoToAll: return QMessageBox::NoToAll;
        case mbYesToAll: return QMessageBox::YesToAll;
        case mbHelp: return QMessageBox::Help;
    }
    return QMessageBox::Ok;
}

// Qt gives Yes and No their accelerators, not these: the box's other buttons
// get the letters the system's own boxes underline.
const char* Caption(TMsgDlgBtn button) {
    switch (button) {
        case mbAbort: return "&Abort";
        case mbRetry: return "&Retry";
        case mbIgnore: return "&Ignore";
        default: return nullptr;
    }
}

QMessageBox::Icon QtIcon(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return QMessageBox::Warning;
        case mtError: return QMessageBox::Critical;
        case mtInformation: return QMessageBox::Information;
        case mtConfirmation: return QMessageBox::Question;
        case mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

std::vector<TMsgDlgBtn> ButtonsOf(const MessageBoxRequest& request) {
    std::vector<TMsgDlgBtn> buttons = request.buttons.List();
    // A request without buttons counts as one offering OK, both when the box is filled and when
    // its answer is looked up.
    if (buttons.empty()) buttons.push_back(mbOK);
    return buttons;
}

}  // namespace

namespace diduriza::demo {

QString BoxText(const std::string& text) {
    QString drawn;
    // The UTF-8 byte count is an upper bound on the UTF-16 units appended below.
    drawn.reserve(static_cast<qsizetype>(text.size()));
    const QString given = QString::fromStdString(text);
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QChar c = given[i];
        if (c == '\n' || c == '\r') {
            const QChar other = c == '\n' ? QChar('\r') : QChar('\n');
            // Only the opposite character is swallowed, so "\n\n" stays two breaks, and "a\n\r\nb"
            // becomes "a\n\nb": the first pair gives one break, the last "\n" another.
            if (i + 1 < given.size() && given[i + 1] == other) ++i;
            drawn += '\n';
        } else {
            drawn += c;
        }
    }
    return drawn;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const MessageBoxRequest& request, QWidget* parent) {
    // A non-null parent also deletes its children, so the returned pointer must release the box
    // before the parent goes.
    auto box = std::make_unique<QMessageBox>(QtIcon(request.type),
                                             QString::fromStdString(request.caption),
                                             BoxText(request.text), QMessageBox::NoButton, parent);
    for (TMsgDlgBtn button : ButtonsOf(request)) {
        QPushButton* added = box->addButton(QtButton(button));
        // A null caption leaves Qt's own text on the button.
        if (const char* caption = Caption(button)) added->setText(QString::fromUtf8(caption));
    }
    return box;
}

int ModalResultOfPressed(const MessageBoxRequest& request, const QMessageBox& box,
                         QAbstractButton* button) {
    if (button == nullptr) return mrCancel;
    const QMessageBox::StandardButton which = box.standardButton(button);
    for (TMsgDlgBtn offered : ButtonsOf(request)) {
        if (QtButton(offered) == which) return ModalResultOf(offered);
    }
    return mrCancel;
}

}  // namespace diduriza::demo

int QtMessageService::Show(const MessageBoxRequest& request) {
    const std::unique_ptr<QMessageBox> box =
        diduriza::demo::MakeMessageBox(request, QApplication::activeWindow());
    // A box wants the normal cursor even in the middle of long work.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box->exec();
    QApplication::restoreOverrideCursor();
    // The box must still exist here, because the clicked button belongs to it.
    return diduriza::demo::ModalResultOfPressed(request, *box, box->clickedButton());
}
