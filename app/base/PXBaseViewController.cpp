/*
 * Keeps the steps shared by base screens as free functions and runs them at fixed moments of a
 * plain screen's life: the look when the view loads, the swipe-back at each appearance, the
 * clean-up on destruction. They take the screen as an argument, so the table screens, which have
 * another base class, use them too. The screen is also the delegate of its own background tap, and
 * decides there which touches may hide the keyboard.
 */
#include "app/base/PXBaseViewController.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "app/net/PXHttpRequest.h"
#include "app/utils/PXAppUtils.h"
#include "os/core/Log.h"
#include "os/runloop/Bind.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/Button.h"
#include "os/ui/NavigationController.h"

using namespace os::ui;

OS_REGISTER(PXBaseViewController) {
  c.method("setUI", 0, [](PXBaseViewController& s, const os::Args&) {
    s.setUI();
    return os::Value();
  });
  // The same name is given with the tap's target in viewDidLoad.
  c.method("hidenKeyboard", 0, [](PXBaseViewController& s, const os::Args&) {
    s.hidenKeyboard();
    return os::Value();
  });
  c.method("navigationBackItemClick", 0, [](PXBaseViewController& s, const os::Args&) {
    s.navigationBackItemClick();
    return os::Value();
  });
}

namespace PXBaseScreen {

void applyCommonLook(ViewController& screen, std::function<void()> back) {
  screen.view()->setBackgroundColor(PXAppUtils::colorWithHexString("#f0f0f0"));
  auto button = std::make_shared<Button>(makeRect(-40, 0, 10, 18));
  button->setImage_forState(os::gfx::Image::named("btn_back_white_10_normal"), ControlStateNormal);
  // The callback is copied into the button's action because it is used long after this function
  // returns. An empty one makes the button do nothing.
  button->addAction_forControlEvents([back](Control&, Event*) {
    if (back) back();
  }, ControlEventTouchUpInside);
  auto item = screen.navigationItem();
  // A right item made before this step gets the screens' title look; one made later
  // keeps its own.
  BarButtonItemRef right = item->rightBarButtonItem();
  item->setLeftBarButtonItem(BarButtonItem::withCustomView(button));
  if (right) {
    right->setTitleTextAttributes_forState(TextAttributes::withFontAndColor(Font::systemFont(16), Color::white()),
                                           ControlStateNormal);
  }
}

void takeSwipeBack(ViewController& screen, const std::weak_ptr<GestureRecognizerDelegate>& delegate) {
  // The recogniser belongs to the navigation controller and is shared by its screens, so each
  // screen has to claim it again when it appears. A screen outside a navigation controller is
  // skipped.
  if (auto nav = screen.navigationController()) nav->interactivePopGestureRecognizer()->setDelegate(delegate);
}

std::string screenName(const os::Object& screen) {
  // The C++ class of the screen (registered or not), as the platform's class name.
  int status = 0;
  // typeid gives the object's actual class, so a call from the base class still names the
  // subclass. The raw name "20PXBaseViewController", for example, becomes "PXBaseViewController".
  char* name = abi::__cxa_demangle(typeid(screen).name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : screen.className();
  // The demangler allocates its result with malloc, so it is released with free, after the text
  // has been copied. Null is accepted.
  std::free(name);
  return out;
}

void cleanUp(const os::Object* screen) {
  os::NotificationCenter::defaultCenter().removeObserver(screen);
  PXHttpRequest::instance()->clearRequestDelegate(screen);
}

}  // namespace PXBaseScreen

// A subclass's members are already destroyed when this runs, so what they hold must be released in
// the subclass's own destructor.
PXBaseViewController::~PXBaseViewController() { PXBaseScreen::cleanUp(this); }

void PXBaseViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Subclass code in setUI and addNotificationObserver runs before the tap exists, so
  // backgroundTapRecognizer() is still null there.
  setUI();
  addNotificationObserver();
  tap_ = std::make_shared<TapGestureRecognizer>();
  // The screen holds the recogniser, so its action refers back weakly.
  tap_->addTarget_action(shared_from_this(), os::bindWeak(this, [](PXBaseViewController& s, GestureRecognizer&) {
    s.hidenKeyboard();
  }), "hidenKeyboard");
  // Buttons and rows under the finger still get their touches.
  tap_->setCancelsTouchesInView(false);
  tap_->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(
      std::static_pointer_cast<PXBaseViewController>(shared_from_this())));
  view()->addGestureRecognizer(tap_);
}

void PXBaseViewController::setUI() {
  PXBaseScreen::applyCommonLook(*this, os::bindWeak(this, &PXBaseViewController::navigationBackItemClick));
}

void PXBaseViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  os::log(PXBaseScreen::screenName(*this));
  PXBaseScreen::takeSwipeBack(*this, std::static_pointer_cast<GestureRecognizerDelegate>(
                                         std::static_pointer_cast<PXBaseViewController>(shared_from_this())));
}

void PXBaseViewController::hidenKeyboard() { view()->endEditing(true); }

void PXBaseViewController::navigationBackItemClick() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

bool PXBaseViewController::gestureRecognizer_shouldReceiveTouch(GestureRecognizer& recognizer, Touch& touch) {
  // This answers for both the background tap and the swipe-back. A touch on the root view itself
  // is accepted for either; a touch on a subview is refused to tap recognisers only, so tapping a
  // text field does not end editing while a swipe can still begin there.
  if (touch.view() == viewIfLoaded()) return true;
  return dynamic_cast<TapGestureRecognizer*>(&recognizer) == nullptr;
}
