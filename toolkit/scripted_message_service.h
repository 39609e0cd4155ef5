// The message service of tests: answers come from a queue, every box shown is
// recorded. A box with no answer queued, or an answer that is not a button of
// the box, is a fault of the test: it is recorded and raised as
// ScriptError, which no toolkit or component handler is meant to catch.
#pragma once

#include <deque>
#include <stdexcept>
#include <vector>

#include "toolkit/message_service.h"

class ScriptedMessageService : public MessageService {
  public:
    class ScriptError : public std::logic_error {
      public:
        using std::logic_error::logic_error;
    };

    // Queues the answer to the next box: a modal result such as mrYes.
    // mrCancel is always accepted (the box closed without a button).
    ScriptedMessageService& Answer(int modal_result);

    int Show(const MessageBoxRequest& request) override;

    // Every box shown, answered or not, in order.
    const std::vector<MessageBoxRequest>& Shown() const { return shown_; }
    // Boxes that found no answer queued or a queued answer they did not offer.
    int ScriptFaults() const { return script_faults_; }
    size_t PendingAnswers() const { return answers_.size(); }

  private:
    std::deque<int> answers_;
    std::vector<MessageBoxRequest> shown_;
    int script_faults_ = 0;
};
