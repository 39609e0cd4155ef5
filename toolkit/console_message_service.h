// The message service of the command-line tool: a box is printed, and the
// answer read from the input when it is a terminal; otherwise, and at the end
// of input, the box takes a default answer without waiting.
#pragma once

#include <istream>
#include <ostream>

#include "toolkit/message_service.h"

class ConsoleMessageService : public MessageService {
  public:
    // default_answer: the modal result taken when no answer can be read. If
    // the box does not offer it (or it is mrNone), the box takes the answer
    // that goes no further: Cancel, No, Abort, Ignore, OK, in that order of
    // preference; so an unattended run never consents to a repair nor
    // retries for ever, unless the program chose that default.
    ConsoleMessageService(std::istream& in, std::ostream& out, bool interactive,
                          int default_answer = mrNone);

    // On stdin and stderr, interactive when stdin is a terminal.
    static ConsoleMessageService& Standard();

    void SetDefaultAnswer(int modal_result) { default_answer_ = modal_result; }

    int Show(const MessageBoxRequest& request) override;

  private:
    int DefaultFor(const MessageBoxRequest& request) const;

    std::istream& in_;
    std::ostream& out_;
    bool interactive_;
    int default_answer_;
};
