/*
 * Routes pending messages, uncaught exceptions and message boxes to whatever the program has
 * installed. Exceptions go to OnException or, without one, through ShowException to the current
 * message service, which MessageBox uses as well. Boxes for exceptions take their caption from
 * Title, which falls back on the path ExeName reads from the system.
 */
#include "toolkit/application.h"

#include <unistd.h>

#include <climits>

#include "toolkit/dialogs.h"
#include "toolkit/exceptions.h"

TApplication Application;

void TApplication::ProcessMessages() {
    if (pump_) pump_();
}

std::function<void()> TApplication::SetMessagePump(std::function<void()> pump) {
    // The old pump is handed back so that a caller can install its own for a while and then
    // restore it.
    std::function<void()> previous = std::move(pump_);
    pump_ = std::move(pump);
    return previous;
}

void TApplication::HandleException() {
    HandleException(std::current_exception());
}

void TApplication::HandleException(std::exception_ptr error) {
    // Outside a catch block std::current_exception gives null, and the call does nothing.
    if (!error) return;
    try {
        // An exception_ptr cannot be inspected directly; rethrowing lets the catch clauses sort it
        // by type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        if (OnException) {
            OnException(e);
        } else {
            ShowException(e);
        }
    } catch (...) {
        // Objects not derived from std::exception cannot be passed to OnException, so they get the
        // box even when a handler is assigned.
        ShowException(Exception("Unknown exception"));
    }
}

void TApplication::ShowException(const std::exception& error) {
    std::string text = error.what();
    // A sentence ends with a mark; messages that lack one get a period.
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') {
        text += '.';
    }
    MessageBoxRequest request;
    request.text = text;
    request.caption = Title();
    request.type = mtError;
    request.buttons = {mbOK};
    CurrentMessageService().Show(request);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, int flags) {
    return CurrentMessageService().Show(MessageBoxRequestFor(text, caption, flags));
}

std::string TApplication::Title() const {
    if (!title_.empty()) return title_;
    std::string name = ExeName();
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    // Only the last extension goes: "app.v2.bin" gives "app.v2". A leading dot is kept, so ".tool"
    // does not become empty.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string TApplication::ExeName() const {
    char buffer[PATH_MAX];
    // readlink writes no terminating null, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}
