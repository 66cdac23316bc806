/*
 * Lays out the phone, code and password fields with their buttons, and keeps the buttons and field
 * lengths in step with what is typed. Each text change arrives through the notification centre at
 * textChange, which sets both buttons and then cuts the field that changed. The subclass answers
 * the button taps with getValidCode and nextStep, and calls startCountdown once a code is on its
 * way. From then on the timer drives timerAction, and while it is valid the code button stays
 * disabled whatever is typed.
 */
#include "accounts/signin/PXPhoneCodeController.h"

#include <cstdint>
#include <cstdlib>

#include "app/PXAppRoutes.h"
#include "app/utils/PXAppUtils.h"
#include "app/text/PXTextViewController.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

// The buttons reach their actions by these names, so they must match the strings given to
// addTarget in setUI. The calls are virtual, which is how a tap on a button made here runs the
// subclass's getValidCode or nextStep.
OS_REGISTER(PXPhoneCodeController) {
  c.method("textChange", 1, [](PXPhoneCodeController& s, const os::Args& a) {
    if (!a.empty()) {
      if (auto note = std::dynamic_pointer_cast<os::Notification>(a[0].object())) s.textChange(*note);
    }
    return os::Value();
  });
  c.method("getValidCode", 0, [](PXPhoneCodeController& s, const os::Args&) {
    s.getValidCode();
    return os::Value();
  });
  c.method("nextStep", 0, [](PXPhoneCodeController& s, const os::Args&) {
    s.nextStep();
    return os::Value();
  });
  c.method("timerAction", 0, [](PXPhoneCodeController& s, const os::Args&) {
    s.timerAction();
    return os::Value();
  });
}

namespace {

// The empty left view indents the text by 15, in line with the hairlines; a positive rightInset
// keeps text out of that much of the right end.
std::shared_ptr<TextField> row(double y, double width, const std::string& placeholder, double rightInset) {
  auto field = std::make_shared<TextField>(makeRect(0, y, width, 44));
  field->setBackgroundColor(Color::white());
  field->setFont(Font::systemFont(15));
  field->setPlaceholder(placeholder);
  auto margin = std::make_shared<View>(makeRect(0, 0, 15, 44));
  field->setLeftView(margin);
  field->setLeftViewMode(TextFieldViewMode::Always);
  if (rightInset > 0) {
    field->setRightView(std::make_shared<View>(makeRect(0, 0, rightInset, 44)));
    field->setRightViewMode(TextFieldViewMode::Always);
  }
  return field;
}

std::shared_ptr<View> hairline(double y, double width) {
  auto line = std::make_shared<View>(makeRect(15, y, width - 15, 1));
  line->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  return line;
}

}  // namespace

// The hairlines are made in setUI, so setUI must have run by the time the base call returns. They
// are created 1 high and thinned to 0.5 here, which fills the gap between the fields: 124 to
// 124.5, and 168.5 to 169.
void PXPhoneCodeController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  line_01_height = 0.5;
  line_02_height = 0.5;
  line01->setHeight(line_01_height);
  line02->setHeight(line_02_height);
}

void PXPhoneCodeController::setUI() {
  PXBaseViewController::setUI();
  auto v = view();
  double w = v->width();
  phoneNumberTextField = row(80, w, "请输入手机号", 0);
  phoneNumberTextField->setKeyboardType(KeyboardType::NumberPad);
  line01 = hairline(124, w);
  // The inset of 105 keeps the typed code clear of the button, whose left edge is 100 from the
  // right.
  validCodeTextField = row(124.5, w, "请输入验证码", 105);
  validCodeTextField->setKeyboardType(KeyboardType::NumberPad);
  line02 = hairline(168.5, w);
  passwordTextField = row(169, w, "请输入6-12位密码", 0);
  passwordTextField->setSecureTextEntry(true);
  for (auto& f : {phoneNumberTextField, validCodeTextField, passwordTextField}) v->addSubview(f);
  v->addSubview(line01);
  v->addSubview(line02);

  // The button is centred on the code row: 131.5 plus half of 30 is 146.5, the middle of 124.5 to
  // 168.5. It is added after the field so that it lies above it.
  getValidCodeButton = std::make_shared<Button>(makeRect(w - 100, 131.5, 90, 30));
  getValidCodeButton->setTitle_forState("获取验证码", ControlStateNormal);
  getValidCodeButton->setTitleColor_forState(PXAppUtils::colorWithHexString("#0eaa22"), ControlStateNormal);
  getValidCodeButton->setTitleColor_forState(PXAppUtils::colorWithHexString("#cccccc"), ControlStateDisabled);
  getValidCodeButton->titleLabel()->setFont(Font::systemFont(14));
  getValidCodeButton->layer().setCornerRadius(4);
  getValidCodeButton->layer().setBorderWidth(0.5);
  getValidCodeButton->layer().setBorderColor(PXAppUtils::colorWithHexString("#dbdbdb"));
  getValidCodeButton->addTarget_action_forControlEvents(shared_from_this(), "getValidCode", ControlEventTouchUpInside);
  v->addSubview(getValidCodeButton);

  nextStepButton = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(30, 243, w - 60, 60));
  nextStepButton->setTitle_forState("下一步", ControlStateNormal);
  nextStepButton->addTarget_action_forControlEvents(shared_from_this(), "nextStep", ControlEventTouchUpInside);
  v->addSubview(nextStepButton);
}

void PXPhoneCodeController::addNotificationObserver() {
  // The weak binding keeps the handler itself from holding the screen alive.
  os::NotificationCenter::defaultCenter().addObserver(shared_from_this(), TextField::kTextDidChangeNotification,
                                                      os::bindWeak(this, &PXPhoneCodeController::textChange));
}

void PXPhoneCodeController::textChange(const os::Notification& note) {
  nextStepButton->setEnabled(phoneNumberTextField->textLength() > 0 && validCodeTextField->textLength() > 0 &&
                             passwordTextField->textLength() > 0);
  // Without the countdown test, typing in any field would enable the button again while the
  // seconds still run.
  getValidCodeButton->setEnabled(phoneNumberTextField->textLength() > 0 && !countdownRunning());
  // The notification may come from any text field, so the sender is compared by identity and only
  // this screen's own fields are cut.
  os::ObjectRef sender = note.object().isObject() ? note.object().object() : nullptr;
  if (sender && sender.get() == passwordTextField.get()) passwordDidChange();
  else if (sender && sender.get() == phoneNumberTextField.get() && limitsPhoneField()) phoneDidChange();
}

void PXPhoneCodeController::passwordDidChange() {
  // Marked text is still being composed; cutting it now would disturb the input method.
  if (passwordTextField->markedTextRange()) return;
  std::string text = passwordTextField->text();
  std::string cut = PXCutTextToMaxCount(text, kPasswordLimit);
  // Writing back only when something was cut leaves the field alone during ordinary typing.
  if (cut != text) passwordTextField->setText(cut);
}

void PXPhoneCodeController::phoneDidChange() {
  if (phoneNumberTextField->markedTextRange()) return;
  std::string text = phoneNumberTextField->text();
  std::string cut = PXCutTextToMaxCount(text, kPhoneLimit);
  if (cut != text) phoneNumberTextField->setText(cut);
}

// Tests where the replaced range ends, not how long the result will be. Pasting 20 characters into
// an empty phone field ends at 0 and is let through; phoneDidChange then cuts the text to 11.
// Deletions have an empty replacement and always pass, so an overlong text can still be shortened.
bool PXPhoneCodeController::textField_shouldChangeCharactersInRange_replacementString(TextField& field,
                                                                                    TextRange16 range,
                                                                                    const std::string& string) {
  if (field.markedTextRange() || string.empty()) return true;
  std::size_t end = range.location + range.length;
  if (&field == passwordTextField.get()) return end <= kPasswordLimit;
  if (&field == phoneNumberTextField.get() && limitsPhoneField()) return end <= kPhoneLimit;
  return true;
}

void PXPhoneCodeController::startCountdown() {
  countDown = kCountdownStart;
  getValidCodeButton->setEnabled(false);
  // A second code request would otherwise leave two timers lowering the same countDown.
  if (timer) timer->invalidate();
  // The timer holds the screen (as the platform's timer holds its target) until it
  // invalidates itself.
  auto self = std::static_pointer_cast<PXPhoneCodeController>(shared_from_this());
  timer = os::RunLoop::main().scheduleTimer(kCountdownInterval, true, [self](os::Timer&) { self->timerAction(); });
}

void PXPhoneCodeController::timerAction() {
  // countDown holds the number the next tick shows, so 0 is still displayed and -1 marks the end.
  if (countDown < 0) {
    if (timer) timer->invalidate();
    getValidCodeButton->setTitle_forState("发送", ControlStateNormal);
    getValidCodeButton->setEnabled(true);
    return;
  }
  getValidCodeButton->setTitle_forState(std::to_string(countDown) + "s", ControlStateNormal);
  --countDown;
}

// Text without digits gives 0, and reading stops at the first other character: " 12a3" gives 12
// and "-7" gives -7.
std::int64_t PXPhoneCodeController::integerValueOf(const std::string& text) {
  // Leading blanks, a sign and the digits that follow; anything else ends it.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before multiplying, so value * 10 + 9 can't overflow; a number too long is clamped to
    // the end of the range on its side.
    if (value > (INT64_MAX - 9) / 10) return negative ? INT64_MIN : INT64_MAX;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}
