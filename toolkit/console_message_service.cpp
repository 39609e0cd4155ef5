/*
 * Shows message boxes as text and turns a typed line into a modal result. Show prints the request,
 * works out the fallback answer, then prompts until a line picks one button or the input ends.
 * Callers reach a service through CurrentMessageService, which prefers the installed one to the
 * shared console one.
 */
#include "toolkit/console_message_service.h"

#include <unistd.h>

#include <iostream>
#include <string>

#include "toolkit/component.h"

namespace {

std::string Trim(const std::string& s) {
    // The carriage return is stripped too, so a line ending in CR LF, of which getline removes
    // just the LF, still matches a caption.
    size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return std::string();
    size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// The button whose caption the typed text starts (case-insensitive), when
// exactly one does; mrNone otherwise.
int ButtonTyped(const MessageBoxRequest& request, const std::string& typed) {
    std::string answer = FoldedName(Trim(typed));
    if (answer.empty()) return mrNone;
    int found = mrNone;
    for (TMsgDlgBtn button : request.buttons.List()) {
        std::string caption = FoldedName(ButtonCaption(button));
        // A full caption is tested before the prefix rule, so with captions "Yes" and "Yes to all"
        // typing "yes" picks the first, while "ye" fits both and gives mrNone.
        if (caption == answer) return ModalResultOf(button);
        if (caption.compare(0, answer.size(), answer) == 0) {
            if (found != mrNone) return mrNone;
            found = ModalResultOf(button);
        }
    }
    return found;
}

// The service a program installed; null: the console one on the standard
// streams, which is the default.
MessageService* installed = nullptr;

}  // namespace

MessageService& CurrentMessageService() {
    if (installed != nullptr) return *installed;
    return ConsoleMessageService::Standard();
}

// Returns the service that was installed before, or null for the console default, so that a caller
// can put it back later. The pointer is kept but never deleted here, so the service must outlive
// its installation.
MessageService* InstallMessageService(MessageService* service) {
    MessageService* previous = installed;
    installed = service;
    return previous;
}

ConsoleMessageService::ConsoleMessageService(std::istream& in, std::ostream& out, bool interactive,
                                             int default_answer)
    : in_(in), out_(out), interactive_(interactive), default_answer_(default_answer) {}

ConsoleMessageService& ConsoleMessageService::Standard() {
    static ConsoleMessageService service(std::cin, std::cerr, isatty(STDIN_FILENO) == 1);
    return service;
}

int ConsoleMessageService::DefaultFor(const MessageBoxRequest& request) const {
    std::vector<TMsgDlgBtn> buttons = request.buttons.List();
    // The configured default counts when the box offers it. Otherwise the first cautious button
    // present wins: Abort, Retry and Ignore without a default give Abort, since Cancel and No are
    // missing. A box with none of the cautious buttons takes its first one.
    for (TMsgDlgBtn button : buttons) {
        if (ModalResultOf(button) == default_answer_) return default_answer_;
    }
    for (TMsgDlgBtn cautious : {mbCancel, mbNo, mbAbort, mbIgnore, mbOK}) {
        if (request.buttons.Contains(cautious)) return ModalResultOf(cautious);
    }
    return buttons.empty() ? mrOk : ModalResultOf(buttons.front());
}

int ConsoleMessageService::Show(const MessageBoxRequest& request) {
    if (!request.caption.empty()) out_ << "[" << request.caption << "] ";
    out_ << request.text << "\n";
    std::vector<TMsgDlgBtn> buttons = request.buttons.List();
    std::string choices;
    for (TMsgDlgBtn button : buttons) {
        if (!choices.empty()) choices += " / ";
        choices += ButtonCaption(button);
    }
    // A lone OK leaves nothing to choose, so the box returns without reading input, even on a
    // terminal.
    if (buttons.size() == 1 && request.buttons.Contains(mbOK)) {
        out_.flush();
        return mrOk;
    }
    int fallback = DefaultFor(request);
    // An empty, unknown or ambiguous line gives mrNone and prompts again. A failed read leaves the
    // loop for the fallback, which keeps a closed input from prompting for ever.
    while (interactive_) {
        out_ << choices << "? " << std::flush;
        std::string line;
        if (!std::getline(in_, line)) break;
        int answer = ButtonTyped(request, line);
        if (answer != mrNone) return answer;
    }
    // No answer can be read: say which one the box takes.
    out_ << choices << ": ";
    for (TMsgDlgBtn button : buttons) {
        if (ModalResultOf(button) == fallback) out_ << ButtonCaption(button);
    }
    out_ << "\n" << std::flush;
    return fallback;
}
