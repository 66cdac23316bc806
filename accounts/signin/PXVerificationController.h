#pragma once
// PXVerificationController — the picture-code step of the phone sign-in: the server
// asked for a code (717) and sent the address of a picture showing it. The step
// shows the picture, takes the code and sends the very request of the sign-in screen
// again with "loginCode" added. Any refusal here is shown and the step stays.

#include <memory>
#include <string>

#include "app/base/PXBaseViewController.h"
#include "app/base/PXCommonButton.h"
#include "os/ui/ImageView.h"
#include "os/ui/TextField.h"

class PXVerificationController : public PXBaseViewController {
  OS_CLASS(PXVerificationController, PXBaseViewController)
 public:
  PXVerificationController() = default;

  // The sign-in request that was sent (shared: the step adds its keys to it).
  os::Dictionary loginDict;
  void setLoginDict(const os::Dictionary& d) { loginDict = d; }
  std::string loginCodeUrl;
  void setLoginCodeUrl(const std::string& url) { loginCodeUrl = url; }

  std::shared_ptr<os::ui::ImageView> codeImageView;
  std::shared_ptr<os::ui::TextField> codeTextField;
  std::shared_ptr<PXCommonButton_Green_Shadow> nextStepButton;

  void setUI() override;
  void addNotificationObserver() override;
  void textChanged();
  void registerButtonClick();
  // Sends the code with the first attempt's request.
  void nextStep();
};
