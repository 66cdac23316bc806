#pragma once
// PXChatControllerDelegate — what a chat's opener may hear of it. The room overlay
// takes this part; the chat itself never calls it.

#include <string>

class PXChatController;

class PXChatControllerDelegate {
 public:
  virtual ~PXChatControllerDelegate() = default;
  virtual void enterOtherHomePage_uid(PXChatController& chat, const std::string& uid) = 0;
};
