#pragma once
// PXVenderNameSetController — "确认昵称": a WeChat or Weibo account the server does
// not know yet (result 727) needs a nickname. Saving sends the refused sign-in
// request again with "name" (16 characters at most) and the device's push token;
// closing goes back to the landing page and sends nothing.

#include <string>

#include "app/text/PXTextViewController.h"

class PXVenderNameSetController : public PXTextFieldController {
  OS_CLASS(PXVenderNameSetController, PXTextFieldController)
 public:
  PXVenderNameSetController() = default;
  void setUI() override;

  // The refused vendor sign-in request, completed and sent again.
  os::Dictionary dictM;
  void setDictM(const os::Dictionary& dict) { dictM = dict; }

  void saveName();
  void close();
};
