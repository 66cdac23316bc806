/*
 * Edits the nickname and writes it into the registerInfo shared with the screen that opened this
 * one. The length limit is kept in two places: the delegate method turns down edits that reach
 * past the limit, and textChanged cuts whatever still comes out too long. Saving stores the name,
 * runs the callback and then pops the screen, in that order.
 */
#include "accounts/signin/PXSetNicknameController.h"

#include "app/text/PXTextViewController.h"
#include "app/utils/PXAppUtils.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

// "textChanged" is called by the notification observer and "saveNickname" by the button, both
// through these names.
OS_REGISTER(PXSetNicknameController) {
  c.method("textChanged", 0, [](PXSetNicknameController& s, const os::Args&) {
    s.textChanged();
    return os::Value();
  });
  c.method("saveNickname", 0, [](PXSetNicknameController& s, const os::Args&) {
    s.saveNickname();
    return os::Value();
  });
}

void PXSetNicknameController::setUI() {
  PXBaseViewController::setUI();
  setTitle("设置昵称");
  auto v = view();
  double w = v->width();
  nicknameTextField = std::make_shared<TextField>(makeRect(0, 80, w, 44));
  nicknameTextField->setBackgroundColor(Color::white());
  nicknameTextField->setFont(Font::systemFont(15));
  nicknameTextField->setPlaceholder("请输入昵称");
  nicknameTextField->setLeftView(std::make_shared<View>(makeRect(0, 0, 15, 44)));
  nicknameTextField->setLeftViewMode(TextFieldViewMode::Always);
  nicknameTextField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self<PXSetNicknameController>()));
  v->addSubview(nicknameTextField);
  wordsNumberLabel = std::make_shared<Label>(makeRect(0, 128, w - 10, 20));
  wordsNumberLabel->setTextAlignment(TextAlignment::Right);
  wordsNumberLabel->setFont(Font::systemFont(12));
  wordsNumberLabel->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  v->addSubview(wordsNumberLabel);
  saveButton = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(30, 172, w - 60, 60));
  saveButton->setTitle_forState("保存", ControlStateNormal);
  saveButton->setEnabled(false);
  saveButton->addTarget_action_forControlEvents(shared_from_this(), "saveNickname", ControlEventTouchUpInside);
  v->addSubview(saveButton);
  // Each visit creates a new controller, so a name saved earlier is put back into the field from
  // registerInfo.
  if (registerInfo && registerInfo->name) nicknameTextField->setText(*registerInfo->name);
}

void PXSetNicknameController::viewDidAppear(bool animated) {
  PXBaseViewController::viewDidAppear(animated);
  // The keyboard is raised once the view is on screen, not while it is being built.
  nicknameTextField->becomeFirstResponder();
}

void PXSetNicknameController::addNotificationObserver() {
  os::NotificationCenter::defaultCenter().addObserver_selector_name_object(shared_from_this(), "textChanged",
                                                                           TextField::kTextDidChangeNotification);
}

void PXSetNicknameController::textChanged() {
  // The button follows the raw length, even while an input method is still composing.
  saveButton->setEnabled(nicknameTextField->textLength() > 0);
  // Marked text is unfinished input, such as pinyin not yet turned into characters. Cutting it
  // would disturb the composition, so the limit and the counter wait until it is committed.
  if (nicknameTextField->markedTextRange()) return;
  std::string text = nicknameTextField->text();
  std::string cut = PXCutTextToMaxCount(text, kNameLimit);
  // The field is written only when the cut changed something, and the counter below then reads the
  // length after the cut.
  if (cut != text) nicknameTextField->setText(cut);
  wordsNumberLabel->setText(std::to_string(nicknameTextField->textLength()) + "/16");
}

bool PXSetNicknameController::textField_shouldChangeCharactersInRange_replacementString(TextField& field,
                                                                                      TextRange16 range,
                                                                                      const std::string& string) {
  // An empty replacement is a deletion and has to pass, or text at the limit could not be
  // shortened.
  if (field.markedTextRange() || string.empty()) return true;
  // Tests where the replaced range ends, not how long the result will be. A long paste at location
  // 0 with nothing selected gives 0 + 0 and passes; textChanged then trims it.
  return range.location + range.length <= kNameLimit;
}

void PXSetNicknameController::saveNickname() {
  view()->endEditing(true);
  // The name has to be set before the callback, which reads it from registerInfo and does nothing
  // when it is missing.
  if (registerInfo) registerInfo->name = nicknameTextField->text();
  if (callback) callback();
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
