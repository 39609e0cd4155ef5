// Modal message boxes as a service the program installs: a scripted one in
// tests, a console one in the command-line tool, a window one in the demo.
// Everything that shows a box (MessageDlg, ShowMessage, Application) goes
// through the installed service.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// In the order the buttons appear in a box.
enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};

// A set of buttons; mbYesNo << mbCancel adds one.
class TMsgDlgButtons {
  public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
        for (TMsgDlgBtn button : buttons) bits_ |= Bit(button);
    }

    constexpr TMsgDlgButtons operator<<(TMsgDlgBtn button) const {
        TMsgDlgButtons result = *this;
        result.bits_ |= Bit(button);
        return result;
    }
    constexpr bool Contains(TMsgDlgBtn button) const { return (bits_ & Bit(button)) != 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool operator==(const TMsgDlgButtons&) const = default;
    // The buttons in box order.
    std::vector<TMsgDlgBtn> List() const;

  private:
    static constexpr uint32_t Bit(TMsgDlgBtn button) { return uint32_t{1} << button; }
    uint32_t bits_ = 0;
};

inline constexpr TMsgDlgButtons mbYesNo{mbYes, mbNo};
inline constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline constexpr TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};
inline constexpr TMsgDlgButtons mbRetryIgnore{mbRetry, mbIgnore};

// The result of a modal box: the button pressed. A box closed without a
// button (Escape, the close box, end of input) answers mrCancel.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrAll = 8;
inline constexpr int mrNoToAll = 9;
inline constexpr int mrYesToAll = 10;

int ModalResultOf(TMsgDlgBtn button);
// "Yes", "No", "OK", "Cancel", ... as the button's caption reads.
const char* ButtonCaption(TMsgDlgBtn button);
// "Warning", "Error", "Information", "Confirmation", "" for mtCustom.
const char* DialogTypeCaption(TMsgDlgType type);

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    TMsgDlgType type = mtCustom;
    TMsgDlgButtons buttons;
};

class MessageService {
  public:
    virtual ~MessageService() = default;
    // Shows one modal box and returns the modal result of the pressed button.
    virtual int Show(const MessageBoxRequest& request) = 0;
};

// The service boxes go to now; never null. Until a program installs one,
// boxes go to a console service on the standard streams.
MessageService& CurrentMessageService();
// Installs service (null: back to the console default) and returns the one
// it replaces (null when that was the default).
MessageService* InstallMessageService(MessageService* service);

// Installs a service for a scope and puts the previous one back.
class ScopedMessageService {
  public:
    explicit ScopedMessageService(MessageService* service)
        : previous_(InstallMessageService(service)) {}
    ~ScopedMessageService() { InstallMessageService(previous_); }
    ScopedMessageService(const ScopedMessageService&) = delete;
    ScopedMessageService& operator=(const ScopedMessageService&) = delete;

  private:
    MessageService* previous_;
};
