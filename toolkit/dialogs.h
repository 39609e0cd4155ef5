// The toolkit's message-box calls, over the installed MessageService.
#pragma once

#include <string>

#include "toolkit/message_service.h"

// A box captioned by its type ("Confirmation", ...; the application title
// for mtCustom); returns the modal result of the pressed button.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
               int help_context = 0);

// A plain box with an OK button, captioned with the application title.
void ShowMessage(const std::string& text);

// The button sets and icons of Application.MessageBox, and its answers (the
// same numbers as the modal results).
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_OKCANCEL = 0x01;
inline constexpr int MB_ABORTRETRYIGNORE = 0x02;
inline constexpr int MB_YESNOCANCEL = 0x03;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_RETRYCANCEL = 0x05;
inline constexpr int MB_ICONHAND = 0x10;
inline constexpr int MB_ICONERROR = MB_ICONHAND;
inline constexpr int MB_ICONSTOP = MB_ICONHAND;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONEXCLAMATION = 0x30;
inline constexpr int MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr int MB_ICONASTERISK = 0x40;
inline constexpr int MB_ICONINFORMATION = MB_ICONASTERISK;

inline constexpr int IDOK = mrOk;
inline constexpr int IDCANCEL = mrCancel;
inline constexpr int IDABORT = mrAbort;
inline constexpr int IDRETRY = mrRetry;
inline constexpr int IDIGNORE = mrIgnore;
inline constexpr int IDYES = mrYes;
inline constexpr int IDNO = mrNo;

// The request a MessageBox call with these flags makes. Flags naming no
// known button set give an OK box.
MessageBoxRequest MessageBoxRequestFor(const std::string& text, const std::string& caption,
                                       int flags);
