/*
 * Puts a toolkit message request on screen as a modal Qt box and hands the answer back as the
 * toolkit's own modal result. Show blocks until the box closes. It uses the button mapping twice:
 * once to build the box and once to find which requested button was pressed.
 */
#include "demo/qt_message_service.h"

#include <QApplication>
#include <QMessageBox>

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
        case mbAll: return QMessageBox::YesToAll;
        case mbNoToAll: return QMessageBox::NoToAll;
        case mbYesToAll: return QMessageBox::YesToAll;
        case mbHelp: return QMessageBox::Help;
    }
    return QMessageBox::Ok;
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

}  // namespace

int QtMessageService::Show(const MessageBoxRequest& request) {
    QMessageBox box(QtIcon(request.type), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    std::vector<TMsgDlgBtn> buttons = request.buttons.List();
    // An empty list becomes a lone OK; otherwise the search after the box closes would have
    // nothing to match and would end in mrCancel.
    if (buttons.empty()) buttons.push_back(mbOK);
    for (TMsgDlgBtn button : buttons) box.addButton(QtButton(button));
    // A box wants the normal cursor even in the middle of long work.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QApplication::restoreOverrideCursor();
    QAbstractButton* pressed = box.clickedButton();
    if (pressed == nullptr) return mrCancel;
    const QMessageBox::StandardButton which = box.standardButton(pressed);
    // The way back goes through the requested list, so a press on YesToAll gives the result of
    // mbAll when mbAll is what the caller asked for.
    for (TMsgDlgBtn button : buttons) {
        if (QtButton(button) == which) return ModalResultOf(button);
    }
    return mrCancel;
}
