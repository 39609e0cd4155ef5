// Message boxes of the window program: the toolkit's boxes shown as Qt's
// modal message boxes.
#pragma once

#include "toolkit/message_service.h"

class QtMessageService : public MessageService {
  public:
    int Show(const MessageBoxRequest& request) override;
};
