#pragma once
// PXMessageController — the conversation-list screen. The main module creates one
// each time it is built and hands it to the messaging client, which passes new
// private messages to it.

#include "os/ui/ViewController.h"

class PXMessageController : public os::ui::ViewController {
  OS_CLASS(PXMessageController, os::ui::ViewController)
 public:
  PXMessageController() = default;
};
