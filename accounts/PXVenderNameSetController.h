#pragma once
// PXVenderNameSetController — the name confirmation for a WeChat, QQ or Weibo
// account without a name: the sign-in dictionary is sent again with the chosen name.

#include <string>

#include "app/base/PXBaseViewController.h"

class PXVenderNameSetController : public PXBaseViewController {
  OS_CLASS(PXVenderNameSetController, PXBaseViewController)
 public:
  PXVenderNameSetController() = default;
  void setUI() override;

  void setDictM(const os::Dictionary& dict) { dictM_ = dict; }
  const os::Dictionary& dictM() const { return dictM_; }
  // Sends the sign-in again with "nickName" = the name.
  void confirmName(const std::string& name);

 private:
  os::Dictionary dictM_;
};
