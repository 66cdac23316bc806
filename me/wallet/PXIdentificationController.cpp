/*
 * Takes a name, an ID number and a phone number and, once they pass, stores a mark for the user on
 * the device. Each edit decides anew whether the commit button is enabled; pressing it checks the
 * phone first and the ID number second, and the first mismatch ends the commit with a message
 * before anything is stored. The name only has to be non-empty.
 */
#include "me/wallet/PXIdentificationController.h"

#include <regex>

#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"
#include "os/system/UserDefaults.h"

using namespace os::ui;

OS_REGISTER(PXIdentificationController) {}

// One matching pattern is enough. Each describes a whole number of eleven digits beginning with 1,
// so ten digits, a space or a country prefix make it fail. The patterns are static and so compiled
// only once, on the first call.
bool PXIdentificationController::validatePhone(const std::string& phone) {
  static const std::regex patterns[] = {
      std::regex(R"(^1(3[0-9]|5[0-35-9]|8[025-9])\d{8}$)"), std::regex(R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)"),
      std::regex(R"(^1(3[0-2]|5[256]|8[56])\d{8}$)"), std::regex(R"(^1((33|53|8[09])[0-9]|349)\d{7}$)")};
  for (auto& p : patterns)
    if (std::regex_match(phone, p)) return true;
  return false;
}

bool PXIdentificationController::validateIDnumber(const std::string& idNumber) {
  // Accepts 15 digits, or 17 digits followed by a digit or a capital X; a small x does not match.
  // Only the form is tested, no check digit is computed.
  static const std::regex pattern(R"((^\d{15}$)|(^\d{17}([0-9]|X)$))");
  return std::regex_match(idNumber, pattern);
}

void PXIdentificationController::setUI() {
  PXBaseViewController::setUI();
  setTitle("实名信息");
  auto v = view();
  double w = v->bounds().width();
  v->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  std::weak_ptr<PXIdentificationController> weak = weakSelf<PXIdentificationController>();
  // Builds one input row. It captures by reference, which works because it is called only inside
  // setUI; the handler it installs outlives that call and therefore uses the weak pointer. The
  // rows are 44 high and 45 apart, so the first ends at 124, the next starts at 125, and the grey
  // page shows between them as a thin line.
  auto field = [&](double y, const std::string& placeholder, KeyboardType type) {
    auto f = std::make_shared<TextField>(makeRect(0, y, w, 44));
    f->setBackgroundColor(Color::white());
    // The rows run edge to edge; their text starts 12 points in, as the screens' rows do.
    f->setLeftView(std::make_shared<View>(makeRect(0, 0, 12, 44)));
    f->setLeftViewMode(TextFieldViewMode::Always);
    f->setPlaceholder(placeholder);
    f->setKeyboardType(type);
    f->addAction_forControlEvents(os::bindWeak(weak, [](PXIdentificationController& self, Control&, Event*) {
      self.textFieldChanged();
    }), ControlEventEditingChanged);
    v->addSubview(f);
    return f;
  };
  nameTextField = field(80, "真实姓名", KeyboardType::Default);
  IDTextField = field(125, "身份证号码", KeyboardType::ASCIICapable);
  phoneNumTextField = field(170, "手机号码", KeyboardType::NumberPad);
  commitBtn = std::make_shared<Button>(makeRect(12, 240, w - 24, 44));
  commitBtn->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_btn_big_green_normal"), ControlStateNormal);
  commitBtn->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_btn_big_green_press"), ControlStateHighlighted);
  commitBtn->setTitle_forState("提交", ControlStateNormal);
  // The fields start empty, so the button starts disabled; textFieldChanged runs only after an
  // edit.
  commitBtn->setEnabled(false);
  commitBtn->addAction_forControlEvents(os::bindWeak(weak, [](PXIdentificationController& self, Control&, Event*) {
    self.clickCommitBtn();
  }), ControlEventTouchUpInside);
  v->addSubview(commitBtn);
  auto tap = std::make_shared<TapGestureRecognizer>();
  // It leaves the touches to the views under it, so a tapped field still takes the
  // keyboard (the tap ends the editing first, then the field begins its own).
  tap->setCancelsTouchesInView(false);
  tap->addAction(os::bindWeak(weak, [](PXIdentificationController& self, GestureRecognizer&) {
    self.view()->endEditing(true);
  }));
  v->addGestureRecognizer(tap);
}

void PXIdentificationController::textFieldChanged() {
  // Only emptiness counts here, and clearing one field disables the button again. The form of the
  // numbers is left to clickCommitBtn.
  commitBtn->setEnabled(!nameTextField->text().empty() && !IDTextField->text().empty() &&
                        !phoneNumTextField->text().empty());
}

void PXIdentificationController::clickCommitBtn() {
  if (!validatePhone(phoneNumTextField->text())) return UIViewControllerToast::showMessage("请填写正确的手机号码");
  if (!validateIDnumber(IDTextField->text())) return UIViewControllerToast::showMessage("请填写正确的身份证号码");
  commitUserIdentification();
}

void PXIdentificationController::commitUserIdentification() {
  isPushBindWeixin = true;
  auto& defaults = os::UserDefaults::standard();
  // The uid is part of the key, so each account on a device has a mark of its own: uid 42 is
  // stored under "k42".
  defaults.setBool_forKey(true, "k" + (PXUserInfoManager::currentUid()));
  defaults.synchronize();
}
