// Message boxes of the window program: the toolkit's boxes shown as Qt's
// modal message boxes.
#pragma once

#include <QMessageBox>
#include <memory>

#include "toolkit/message_service.h"

class QWidget;

class QtMessageService : public MessageService {
  public:
    int Show(const MessageBoxRequest& request) override;
};

namespace diduriza::demo {

// The box of a request, not yet shown: its buttons in the request's order,
// each with an accelerator, and its text as it is meant to read (a "\n\r" or
// "\r\n" of the texts is one line break, not two).
std::unique_ptr<QMessageBox> MakeMessageBox(const MessageBoxRequest& request, QWidget* parent);

// The modal result of the request's button button of the box (mrCancel for
// none: the box was closed).
int ModalResultOfPressed(const MessageBoxRequest& request, const QMessageBox& box,
                         QAbstractButton* button);

// The line breaks of a box text as Qt draws them: each "\n\r" and "\r\n" one
// "\n", a lone "\r" a "\n".
QString BoxText(const std::string& text);

}  // namespace diduriza::demo
