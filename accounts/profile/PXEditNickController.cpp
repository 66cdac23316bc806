/*
 * Runs one text screen for two profile fields. setUI picks the save action from titleStr, so the
 * opener has to set titleStr, nick and placeholderStr before it runs. textDidChanged keeps
 * userSettedNick equal to the field, and save compares it with nick to decide between simply
 * closing and sending a request. The reply closes the screen and hands the text back.
 */
#include "accounts/profile/PXEditNickController.h"

#include "app/net/Api.h"
#include "accounts/PXOrderedParams.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "framework/ui/KRUIText.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

// The save button names its action by string, so both methods are registered under exactly the
// names used in setUI.
OS_REGISTER(PXEditNickController) {
  c.method("updateNick", 0, [](PXEditNickController& s, const os::Args&) {
    s.updateNick();
    return os::Value();
  });
  c.method("updateCareer", 0, [](PXEditNickController& s, const os::Args&) {
    s.updateCareer();
    return os::Value();
  });
}

namespace {
// Caps what is shown, not the text: a length of 5 gives "5/16" and 17 gives "16/16".
std::string counter(std::size_t length) { return length > 16 ? "16/16" : std::to_string(length) + "/16"; }
}  // namespace

void PXEditNickController::setUI() {
  PXTextFieldController::setUI();
  setTitle(titleStr);
  double w = view()->width();
  saveBtn = std::make_shared<PXCommonButton_Green_Shadow>(makeRect((w - 315) / 2, 172, 315, 60));
  saveBtn->setTitle_forState("保存", ControlStateNormal);
  // The title selects the action by exact comparison; any other title leaves the button without
  // one.
  if (titleStr == kNickTitle)
    saveBtn->addTarget_action_forControlEvents(shared_from_this(), "updateNick", ControlEventTouchUpInside);
  else if (titleStr == kCareerTitle)
    saveBtn->addTarget_action_forControlEvents(shared_from_this(), "updateCareer", ControlEventTouchUpInside);
  view()->addSubview(saveBtn);
  textField->setFrame(makeRect(0, 80, w, 44));
  textField->setLeftView(std::make_shared<View>(makeRect(0, 0, 12, 44)));
  textField->setLeftViewMode(TextFieldViewMode::Always);
  textField->setPlaceholder(placeholderStr);
  textField->setInputAccessoryView(std::make_shared<View>(makeRect(0, 0, w, 0)));
  maxCount = 16;
  textField->setText(nick);
  // Starts equal to nick, so saving an untouched field closes the screen without a request.
  userSettedNick = nick;
  if (textField->textLength() == 0) {
    KRTextField::setPlaceholderColor(*textField, PXAppUtils::colorWithHexString("#cccccc"));
    countLabel->setText("0/16");
  } else {
    countLabel->setText(counter(textField->textLength()));
  }
}

void PXEditNickController::viewWillAppear(bool animated) {
  PXTextFieldController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false);
  textField->becomeFirstResponder();
}

void PXEditNickController::textDidChanged() {
  countLabel->setText(counter(textField->textLength()));
  userSettedNick = textField->text();
}

void PXEditNickController::updateNick() { save(1, "name"); }
void PXEditNickController::updateCareer() { save(9, "job"); }

void PXEditNickController::save(int type, const char* field) {
  textField->resignFirstResponder();
  // Unchanged text skips updateNickBlock as well, since the opener already shows it.
  if (userSettedNick == nick) {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    return;
  }
  auto user = PXUserInfoManager::instance();
  UIViewControllerToast::showMessageManualHide("正在保存");
  // Copied for the reply: what gets stored and handed back is the text that was sent, even if the
  // field changes meanwhile.
  std::string text = userSettedNick;
  os::Dictionary params =
      PXOrderedParams::make({{"uid", PXUserInfoManager::currentUid()}, {"type", type}, {field, text}});
  api::post("user.update", params, weakSelf<PXEditNickController>(),
            [text, type](const std::shared_ptr<PXEditNickController>& self, const api::Reply& r) {
              UIViewControllerToast::hideHUD();
              // Both refusals return before the pop, so the screen stays open with the typed text
              // and saving can be tried again.
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // The career is not kept on the signed-in user's record.
              if (type == 1)
                if (auto user = PXUserInfoManager::instance()) user->userInfo->name = text;
              if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
              if (self->updateNickBlock) self->updateNickBlock(text);
            });
}
