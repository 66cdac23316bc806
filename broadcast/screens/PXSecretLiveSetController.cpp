/*
 * Lets the anchor set a password, an entry fee and the push switch of a private live. setUI fills
 * the controls from liveInfo, and completeSecretSet writes them back before it leaves the screen;
 * leaving by the back item writes nothing. The text limits are kept in two steps: an edit is
 * checked before it happens, and the resulting text is cut afterwards. liveSetComplete tells the
 * opener that the screen is done.
 */
#include "broadcast/screens/PXSecretLiveSetController.h"

#include <cstdlib>

#include "app/base/PXCommonButton.h"
#include "app/text/PXTextViewController.h"
#include "app/utils/PXAppUtils.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Label.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

// The button and the notification center reach these methods by name, so the strings must match
// those passed in setUI and addNotificationObserver.
OS_REGISTER(PXSecretLiveSetController) {
  c.method("textFieldTextDidChange", 1, [](PXSecretLiveSetController& s, const os::Args& a) {
    if (!a.empty())
      if (auto note = std::dynamic_pointer_cast<os::Notification>(a[0].object())) s.textFieldTextDidChange(*note);
    return os::Value();
  });
  c.method("completeSecretSet", 0, [](PXSecretLiveSetController& s, const os::Args&) {
    s.completeSecretSet();
    return os::Value();
  });
}

namespace secret_live_set {

// One row: a title on the left, the control on the right.
std::shared_ptr<View> row(double y, double width, const std::string& title) {
  auto r = std::make_shared<View>(makeRect(0, y, width, 50));
  r->setBackgroundColor(Color::white());
  auto label = std::make_shared<Label>(makeRect(15, 0, 90, 50));
  label->setFont(Font::systemFont(15));
  label->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  label->setText(title);
  r->addSubview(label);
  return r;
}

// The field starts where the 90-wide title ends (15 + 90 = 105) and leaves 15 on the right: at
// width 375 it is 255 wide and ends at 360.
std::shared_ptr<TextField> field(double width, const std::string& placeholder, KeyboardType keyboard) {
  auto f = std::make_shared<TextField>(makeRect(105, 0, width - 120, 50));
  f->setFont(Font::systemFont(15));
  f->setPlaceholder(placeholder);
  f->setKeyboardType(keyboard);
  f->setClearButtonMode(TextFieldViewMode::WhileEditing);
  return f;
}

}  // namespace secret_live_set

void PXSecretLiveSetController::setUI() {
  PXBaseViewController::setUI();
  setTitle("私密播");
  using namespace secret_live_set;
  double w = view()->width();
  auto weakDelegate = std::static_pointer_cast<TextFieldDelegate>(self<PXSecretLiveSetController>());

  auto pwdRow = row(80, w, "密码");
  auto password = field(w, "最多10位密码", KeyboardType::ASCIICapable);
  password->setDelegate(weakDelegate);
  pwdRow->addSubview(password);
  view()->addSubview(pwdRow);

  auto feeRow = row(131, w, "门票(钻石)");
  auto money = field(w, "观看需支付的钻石", KeyboardType::NumberPad);
  money->setDelegate(weakDelegate);
  feeRow->addSubview(money);
  view()->addSubview(feeRow);

  auto pushRow = row(192, w, "推送给粉丝");
  auto push = std::make_shared<Switch>(makeRect(w - 66, 10, 51, 31));
  pushRow->addSubview(push);
  view()->addSubview(pushRow);

  auto complete = std::make_shared<PXCommonButton_Green_NoShadow>(makeRect(30, 272, w - 60, 44));
  complete->setTitle_forState("完成", ControlStateNormal);
  complete->addTarget_action_forControlEvents(shared_from_this(), "completeSecretSet", ControlEventTouchUpInside);
  view()->addSubview(complete);

  // The fields and the switch are later read through lock(), so these members do not keep them
  // alive; the rows they were added to do.
  passwordField = password;
  moneyField = money;
  pushSwitch = push;
  completeButton = complete;
  if (liveInfo) {
    password->setText(liveInfo->pwdText());
    // A fee of 0 leaves the field blank so that its placeholder shows, and completeSecretSet reads
    // a blank field back as 0.
    money->setText(liveInfo->fee > 0 ? std::to_string(liveInfo->fee) : std::string());
    push->setOn(liveInfo->isPush != 0);
  }
}

void PXSecretLiveSetController::addNotificationObserver() {
  os::NotificationCenter::defaultCenter().addObserver_selector_name_object(shared_from_this(), "textFieldTextDidChange",
                                                                           TextField::kTextDidChangeNotification);
}

std::size_t PXSecretLiveSetController::limitOf(const TextField& field) const {
  // Any field other than the fee field gets the password limit.
  return moneyField.lock().get() == &field ? kFeeLimit : kPasswordLimit;
}

bool PXSecretLiveSetController::textField_shouldChangeCharactersInRange_replacementString(TextField& field,
                                                                                        TextRange16 range,
                                                                                        const std::string& string) {
  // Text still being composed by an input method passes and is cut once it is settled; an empty
  // string is a deletion, which must work even at the limit.
  if (field.markedTextRange() || string.empty()) return true;
  // This looks at where the replaced range ends, not at the resulting length. With a limit of 10,
  // an insertion at position 8 passes however long it is, and textFieldTextDidChange then cuts the
  // text.
  if (range.location + range.length > limitOf(field)) return false;
  return string != " ";
}

void PXSecretLiveSetController::textFieldTextDidChange(const os::Notification& notification) {
  auto field = std::dynamic_pointer_cast<TextField>(notification.object().object());
  if (!field || field->markedTextRange()) return;
  // The observer is registered for the notification's name alone, so changes in other screens'
  // fields arrive here too and must be left untouched.
  if (field != passwordField.lock() && field != moneyField.lock()) return;
  std::string text = field->text();
  std::string cut = PXCutTextToMaxCount(text, static_cast<std::int64_t>(limitOf(*field)));
  if (cut != text) field->setText(cut);
}

void PXSecretLiveSetController::completeSecretSet() {
  if (liveInfo) {
    if (auto f = passwordField.lock()) liveInfo->pwd = f->text();
    // The fee is the text's leading whole number; none is 0.
    if (auto f = moneyField.lock()) liveInfo->fee = std::strtoll(f->text().c_str(), nullptr, 10);
    if (auto s = pushSwitch.lock()) liveInfo->isPush = s->isOn() ? 1 : 0;
  }
  // Comes last because it runs liveSetComplete, by which time liveInfo must hold the new values.
  navigationBackItemClick();
}

void PXSecretLiveSetController::navigationBackItemClick() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
  if (liveSetComplete) liveSetComplete();
}

void PXSecretLiveSetController::viewWillDisappear(bool animated) {
  PXBaseViewController::viewWillDisappear(animated);
  // Covers departures that bypass navigationBackItemClick. After that method the block can run a
  // second time, so it has to bear repeated calls.
  if (liveSetComplete) liveSetComplete();
}
