#pragma once
// PXMyJewelController — the diamond purchase screen. What is here so far: keeping a
// purchase receipt whose confirmation failed, for the resend at the next launch.

#include <string>

#include "app/base/PXBaseViewController.h"

class PXMyJewelController : public PXBaseViewController {
  OS_CLASS(PXMyJewelController, PXBaseViewController)
 public:
  PXMyJewelController() = default;
  void setUI() override;

  // Writes Documents/"CBFCA03BF450C27B"/<new UUID>.plist: "transactionReceipt" and
  // the signed-in user's "uid" and "loginKey", atomically and readable by the owner
  // only (it holds the login key). Returns the file's path, or "" when it could not
  // be written.
  std::string saveReceipt(const std::string& transactionReceipt);
};
