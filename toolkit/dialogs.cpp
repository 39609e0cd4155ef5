/*
 * Turns the toolkit's two styles of message-box call into one MessageBoxRequest. MessageDlg fills
 * it from a type and a button set and shows it through the current service, while
 * MessageBoxRequestFor decodes combined integer flags and leaves the showing to its caller.
 */
#include "toolkit/dialogs.h"

#include "toolkit/application.h"

namespace {

TMsgDlgButtons ButtonsForFlags(int flags) {
    // The low four bits choose the buttons and the next four the icon, so 0x24 splits into 0x04,
    // Yes and No, and 0x20, the question icon.
    switch (flags & 0x0F) {
        case MB_OKCANCEL:
            return mbOKCancel;
        case MB_ABORTRETRYIGNORE:
            return mbAbortRetryIgnore;
        case MB_YESNOCANCEL:
            return mbYesNoCancel;
        case MB_YESNO:
            return mbYesNo;
        case MB_RETRYCANCEL:
            return {mbRetry, mbCancel};
        default:
            return {mbOK};
    }
}

TMsgDlgType TypeForFlags(int flags) {
    switch (flags & 0xF0) {
        case MB_ICONHAND:
            return mtError;
        case MB_ICONQUESTION:
            return mtConfirmation;
        case MB_ICONEXCLAMATION:
            return mtWarning;
        case MB_ICONASTERISK:
            return mtInformation;
        // No icon bits, or an unknown pattern, gives the plain type.
        default:
            return mtCustom;
    }
}

}  // namespace

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
               int /*help_context*/) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = type == mtCustom ? Application.Title() : DialogTypeCaption(type);
    request.type = type;
    // An empty set becomes OK, so the box always has a button to answer with.
    request.buttons = buttons.Empty() ? TMsgDlgButtons{mbOK} : buttons;
    return CurrentMessageService().Show(request);
}

void ShowMessage(const std::string& text) {
    MessageDlg(text, mtCustom, {mbOK});
}

MessageBoxRequest MessageBoxRequestFor(const std::string& text, const std::string& caption,
                                       int flags) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption;
    request.type = TypeForFlags(flags);
    request.buttons = ButtonsForFlags(flags);
    return request;
}
