#pragma once
// PXMessageController — the conversation-list screen. The main module creates one
// each time it is built and hands it to the messaging client, which passes new
// private messages to it.

#include "os/core/Object.h"

class PXMessageController : public os::Object {
  OS_CLASS(PXMessageController, os::Object)
 public:
  PXMessageController() = default;
};
