/*
 * Maps message box buttons and dialog types to their results and captions, the buttons through one
 * table.
 */
#include "toolkit/message_service.h"

namespace {

struct ButtonInfo {
    TMsgDlgBtn button;
    int modal_result;
    const char* caption;
};

// In box order, indexed by TMsgDlgBtn.
constexpr ButtonInfo kButtons[] = {
    {mbYes, mrYes, "Yes"},
    {mbNo, mrNo, "No"},
    {mbOK, mrOk, "OK"},
    {mbCancel, mrCancel, "Cancel"},
    {mbAbort, mrAbort, "Abort"},
    {mbRetry, mrRetry, "Retry"},
    {mbIgnore, mrIgnore, "Ignore"},
    {mbAll, mrAll, "All"},
    {mbNoToAll, mrNoToAll, "No to All"},
    {mbYesToAll, mrYesToAll, "Yes to All"},
    {mbHelp, mrNone, "Help"},
};

}  // namespace

// Filters the table rather than the set, so the order in which buttons were added does not matter.
std::vector<TMsgDlgBtn> TMsgDlgButtons::List() const {
    std::vector<TMsgDlgBtn> list;
    for (const ButtonInfo& info : kButtons) {
        if (Contains(info.button)) list.push_back(info.button);
    }
    return list;
}

int ModalResultOf(TMsgDlgBtn button) {
    // Indexes directly, without a search or range check: row order must match the enum, and a new
    // button needs its row at the same position. mbHelp gives mrNone.
    return kButtons[button].modal_result;
}

const char* ButtonCaption(TMsgDlgBtn button) {
    return kButtons[button].caption;
}

const char* DialogTypeCaption(TMsgDlgType type) {
    switch (type) {
        case mtWarning:
            return "Warning";
        case mtError:
            return "Error";
        case mtInformation:
            return "Information";
        case mtConfirmation:
            return "Confirmation";
        case mtCustom:
            break;
    }
    // An empty caption, for mtCustom.
    return "";
}
