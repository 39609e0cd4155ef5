/*
 * Plays back the modal results queued by Answer: Show takes them in order, one per box, and
 * returns one once Offers has matched it to the box.
 */
#include "toolkit/scripted_message_service.h"

#include <string>

namespace {

bool Offers(const MessageBoxRequest& request, int modal_result) {
    if (modal_result == mrCancel) return true;
    for (TMsgDlgBtn button : request.buttons.List()) {
        if (ModalResultOf(button) == modal_result) return true;
    }
    return false;
}

}  // namespace

ScriptedMessageService& ScriptedMessageService::Answer(int modal_result) {
    answers_.push_back(modal_result);
    return *this;
}

int ScriptedMessageService::Show(const MessageBoxRequest& request) {
    // Recorded before any check, so a box that raises ScriptError is in Shown() too.
    shown_.push_back(request);
    if (answers_.empty()) {
        ++script_faults_;
        throw ScriptError("message box without a scripted answer: \"" + request.text + "\"");
    }
    int answer = answers_.front();
    // Taken off before the check, so a rejected answer does not reach the next box.
    answers_.pop_front();
    if (!Offers(request, answer)) {
        ++script_faults_;
        throw ScriptError("scripted answer " + std::to_string(answer) +
                          " is not a button of the box \"" + request.text + "\"");
    }
    return answer;
}
