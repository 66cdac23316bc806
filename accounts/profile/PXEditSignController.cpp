/*
 * Lets the signed-in user edit a short signature and sends it to the server. setUI fills the text
 * view, counter and button from sign, which must therefore be set before the view loads. Each edit
 * runs through textDidChanged, which keeps the latest text in userSettedSign and marks it as
 * edited; updateNick then either just leaves or posts that text.
 */
#include "accounts/profile/PXEditSignController.h"

#include "app/net/Api.h"
#include "accounts/PXOrderedParams.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "os/core/Text.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

// The save button finds its action by this string, so the name here and the one given to addTarget
// in setUI must stay the same.
OS_REGISTER(PXEditSignController) {
  c.method("updateNick", 0, [](PXEditSignController& s, const os::Args&) {
    s.updateNick();
    return os::Value();
  });
}

void PXEditSignController::setUI() {
  PXTextViewController::setUI();
  setTitle("编辑签名");
  placeholder->setText("请设置签名");
  double w = view()->width();
  saveBtn = std::make_shared<PXCommonButton_Green_Shadow>(makeRect((w - 315) / 2, 172, 315, 60));
  saveBtn->setTitle_forState("保存", ControlStateNormal);
  saveBtn->addTarget_action_forControlEvents(shared_from_this(), "updateNick", ControlEventTouchUpInside);
  view()->addSubview(saveBtn);
  textView->setFrame(makeRect(0, 80, w, 58));
  countLabel->setFrame(makeRect(0, 80 + 58 + 8, w - 12, 20));
  maxCount = kLimit;
  textView->setText(sign);
  userSettedSign = sign;
  textView->setInputAccessoryView(std::make_shared<View>(makeRect(0, 0, w, 0)));
  // Counted in UTF-16 units, so an emoji outside the basic plane takes two. A stored signature of
  // 20 units opens as "16/16", one of 5 as "5/16".
  std::size_t length = os::text::utf16Length(sign);
  countLabel->setText(length == 0 ? "0/16" : length > 16 ? "16/16" : std::to_string(length) + "/16");
  checkSaveButtonState();
}

void PXEditSignController::viewWillAppear(bool animated) {
  PXTextViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false);
  textView->becomeFirstResponder();
}

void PXEditSignController::checkSaveButtonState() { placeholder->setHidden(textView->textLength() > 0); }

void PXEditSignController::textDidChanged() {
  countLabel->setText(std::to_string(textView->textLength()) + "/16");
  userSettedSign = textView->text();
  edited_ = true;
  checkSaveButtonState();
}

void PXEditSignController::updateNick() {
  textView->resignFirstResponder();
  auto nav = navigationController();
  if (!edited_) {
    if (nav) nav->popViewControllerAnimated(true);
    return;
  }
  auto user = PXUserInfoManager::instance();
  UIViewControllerToast::showMessageManualHide("正在保存");
  // The reply handler captures this copy, so what is stored and handed on is exactly the text that
  // was sent.
  std::string text = userSettedSign;
  os::Dictionary params =
      PXOrderedParams::make({{"uid", PXUserInfoManager::currentUid()}, {"type", 3}, {"about", text}});
  api::post("user.update", params, weakSelf<PXEditSignController>(),
            [text](const std::shared_ptr<PXEditSignController>& self, const api::Reply& r) {
              UIViewControllerToast::hideHUD();
              // Both failure paths leave the screen open with edited_ still set, so another tap on
              // the button sends the text again.
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              if (auto user = PXUserInfoManager::instance()) user->userInfo->about = text;
              if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
              if (self->updateSignBlock) self->updateSignBlock(text);
            });
}
