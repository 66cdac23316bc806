/*
 * Gives view controllers keyboard observation, tap-to-close and navigation bar control, and
 * provides a base controller that tracks its own appearance stage. The static helpers work on
 * plain platform objects: whatever they must remember is attached as an associated value, so no
 * subclass is needed. KRViewController stores the wanted bar state and applies it when set, on
 * load and before each appearance. The remaining helpers rearrange a navigation stack, resize a
 * tab bar and lay a coloured view behind a navigation bar's content.
 */
#include "framework/screen/KRViewController.h"

#include <algorithm>

#include "framework/categories/KRDictionary.h"
#include "framework/runtime/KRShareClass.h"
#include "framework/screen/SysPrefences.h"
#include "framework/ui/KRUIText.h"
#include "os/runloop/Bind.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/Constraints.h"
#include "os/ui/Keyboard.h"

using namespace os::ui;

OS_REGISTER(KRViewController) {
  c.property("navigationBarState", &KRViewController::navigationBarState);
  c.property("viewState", &KRViewController::viewState);
}

namespace {

// The keyboard notification names a controller observes.
class KRKeyboardNameSet : public os::Object {
 public:
  std::vector<std::string> names;
};

// The tap view of endEditingWhenTapView (the controller's view owns it).
class KRTapViewRef : public os::Object {
 public:
  std::weak_ptr<View> view;
};

// Only the addresses of these three variables matter, as unique keys for associated values; their
// contents are not used.
char kNameSetKey;
char kTapViewKey;
char kOverlayKey;

// Ties one flag bit to the notification it asks for and the selector that notification is sent to.
struct FlagName {
  unsigned flag;
  const char* name;
  const char* selector;
};
// The order the flags are looked at.
const FlagName kFlags[] = {
    {KRKeyboardWillChangeFrame, Keyboard::kWillChangeFrameNotification, "keyboardWillChangeFrame"},
    {KRKeyboardWillShow, Keyboard::kWillShowNotification, "keyboardWillShowNotification"},
    {KRKeyboardDidShow, Keyboard::kDidShowNotification, "keyboardDidShowNotification"},
    {KRKeyboardWillHide, Keyboard::kWillHideNotification, "keyboardWillHideNotification"},
    {KRKeyboardDidHide, Keyboard::kDidHideNotification, "keyboardDidHideNotification"},
};

// Null while the controller has no recorded observations.
std::shared_ptr<KRKeyboardNameSet> nameSet(const os::Object& vc) {
  return vc.associatedValue(&kNameSetKey).as<KRKeyboardNameSet>();
}

}  // namespace

// ---------------------------------------------------------------- keyboard observation

void KRUIViewController::listenKeyboardEventWithFlag(ViewController& self, unsigned flags) {
  auto set = nameSet(self);
  if (!set) {
    set = std::make_shared<KRKeyboardNameSet>();
    self.setAssociatedValue(&kNameSetKey, os::Value(set));
    // When the controller is freed, its observations of the names left go too. The
    // callback holds the set, and the controller only as an address.
    const os::Object* who = &self;
    addDeallocBlock(self, [set, who] {
      for (auto& n : set->names) os::NotificationCenter::defaultCenter().removeObserver_name_object(who, n);
    });
  }
  auto ref = self.shared_from_this();
  for (auto& f : kFlags) {
    if (!(flags & f.flag)) continue;
    // A name already in the set is skipped, so calls add up: listening for show and later for show
    // and hide adds only hide, and show is not delivered twice.
    if (std::find(set->names.begin(), set->names.end(), f.name) != set->names.end()) continue;
    os::NotificationCenter::defaultCenter().addObserver_selector_name_object(ref, f.selector, f.name);
    set->names.push_back(f.name);
  }
}

void KRUIViewController::stopListenKeyboardEvent(ViewController& self) {
  auto set = nameSet(self);
  if (!set) return;
  while (!set->names.empty()) {
    os::NotificationCenter::defaultCenter().removeObserver_name_object(&self, set->names.back());
    // The dealloc callback shares this set, so emptying it leaves that callback nothing to remove.
    // Listening again later starts a fresh set with a callback of its own.
    set->names.pop_back();
  }
  self.setAssociatedValue(&kNameSetKey, os::Value());
}

std::vector<std::string> KRUIViewController::listenedKeyboardEvents(const ViewController& self) {
  auto set = nameSet(self);
  return set ? set->names : std::vector<std::string>{};
}

// ---------------------------------------------------------------- tap to close

std::shared_ptr<View> KRUIViewController::tapView(const ViewController& self) {
  auto r = self.associatedValue(&kTapViewKey).as<KRTapViewRef>();
  return r ? r->view.lock() : nullptr;
}

void KRUIViewController::endEditingWhenTapView(ViewController& self) {
  // The stored reference marks the setup as done, so a repeated call adds no second tap view.
  if (self.associatedValue(&kTapViewKey)) return;
  auto tap = std::make_shared<View>();
  auto ref = std::make_shared<KRTapViewRef>();
  ref->view = tap;
  self.setAssociatedValue(&kTapViewKey, os::Value(ref));
  ViewRef root = self.view();
  // Index 0 places the tap view behind the other subviews, so controls still receive their touches
  // and only taps on free space land here. It must be in the hierarchy before it is constrained to
  // the root.
  root->insertSubview_atIndex(tap, 0);
  tap->mas_makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(root); });
  auto recognizer = std::make_shared<TapGestureRecognizer>();
  recognizer->addTarget_action(self.shared_from_this(), [](GestureRecognizer& g) { tapToCloseKeyboard(&g); },
                               "tapToCloseKeyboard:");
  tap->addGestureRecognizer(recognizer);
}

void KRUIViewController::tapToCloseKeyboard(GestureRecognizer*) { SysPrefences::closeKeyboard(); }

// ---------------------------------------------------------------- navigation bar

void KRUIViewController::sysnvc_setBackgroudImageWithColor(ViewController& self, const os::gfx::Color& color) {
  os::Size size;
  if (auto nav = self.navigationController()) size = nav->navigationBar()->frame().size;
  // This changes the appearance shared by the class, not just this controller's bar. The
  // controller only supplies the size for the image.
  auto& a = NavigationBar::appearance();
  a.backgroundImage = KRImage::generateImageWithColor_size(color, size);
  a.translucent = false;
}

void KRUIViewController::sysnvc_setNavigationBarHidden(ViewController& self, bool hidden) {
  sysnvc_setNavigationBarHidden_animated(self, hidden, false);
}

void KRUIViewController::sysnvc_setNavigationBarHidden_animated(ViewController& self, bool hidden, bool animated) {
  auto nav = self.navigationController();
  if (!nav) return;
  auto bar = nav->navigationBar();
  double y = hidden ? kHiddenBarY : 0;
  double alpha = hidden ? 0 : 1;
  // Moves the bar and fades its subviews without telling the navigation controller, so the same
  // step serves both the animated and the immediate path.
  auto apply = [bar, y, alpha] {
    bar->setY(y);
    for (auto& s : bar->subviews()) s->setAlpha(alpha);
  };
  if (animated) {
    // A controller freed meanwhile has no navigation controller to tell.
    View::animateWithDuration(kBarAnimationDuration, apply, os::bindWeak(&self, [hidden](ViewController& vc, bool) {
      // The hidden state is set only once the animation ends, so the bar stays on screen while it
      // slides and fades.
      if (auto n = vc.navigationController()) n->setNavigationBarHidden(hidden);
    }));
    return;
  }
  apply();
  nav->setNavigationBarHidden(hidden);
}

// ---------------------------------------------------------------- KRViewController

KRViewController::~KRViewController() {
  // The colour overlay sits on a bar that other controllers share, so it is taken off when this
  // one goes.
  if (auto nav = navigationController()) KRNavigationBarColoring::reset(*nav->navigationBar());
}

void KRViewController::applyBarState() {
  // 0 means no choice was made and the bar is left as it is; 1 shows it, 2 hides it.
  if (navigationBarState == 0) return;
  if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(navigationBarState == 2, false);
}

void KRViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  viewState = 1;
  applyBarState();
}

void KRViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  viewState = 2;
  // Applied again here because another controller on the same stack may have changed the shared
  // bar since loading.
  applyBarState();
}

void KRViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  viewState = 3;
}

void KRViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  viewState = 4;
}

void KRViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  viewState = 5;
}

void KRViewController::setNavigationBarHidden(bool hidden) {
  // The choice is stored first, so a call made before the controller joins a navigation controller
  // takes effect at a later load or appearance.
  navigationBarState = hidden ? 2 : 1;
  applyBarState();
}

std::string KRViewController::description() const {
  // The walk over properties ends at os::Object, keeping the text to what the controller classes
  // declare.
  os::Value props = propertiesWithEndClass(*this, &os::Object::staticClassInfo());
  std::string dict = props.isDictionary() && !props.dict().empty() ? KRDictionary::description(props.dict()) : "";
  return "<" + className() + ": " + addressString() + "> " + dict;
}

// ---------------------------------------------------------------- navigation and tab bar

void KRUINavigationController::pushViewController_popLastViewControllers_animated(NavigationController& self,
                                                                                   const ViewControllerRef& vc,
                                                                                   std::size_t n, bool animated) {
  std::vector<ViewControllerRef> stack = self.viewControllers();
  // With the stack A, B, C and n = 2, pushing D gives A, D. If n is larger than the stack, nothing
  // is removed and D is just added.
  if (stack.size() >= n) stack.erase(stack.end() - static_cast<long>(n), stack.end());
  stack.push_back(vc);
  // The whole stack is set in one step, so the removed controllers are not popped one by one.
  self.setViewControllers_animated(std::move(stack), animated);
}

void KRUINavigationController::pushViewController_animation(NavigationController& self, const ViewControllerRef& vc,
                                                            const AnimationRef& animation) {
  if (animation) self.view()->layer().addAnimation(animation);
  // Pushed without the standard animation, so the one added to the layer is the only transition;
  // with a null animation the change is immediate.
  self.pushViewController_animated(vc, false);
}

void KRUITabBarController::setTabBarHeight(TabBarController& self, double height) {
  auto bar = self.tabBar();
  os::Rect f = bar->frame();
  f.size.height = height;
  bar->setFrame(f);
  // The first subview of the controller's view takes the very value given (how it
  // should follow a new bar height is not settled; the value is applied as it is).
  auto& subs = self.view()->subviews();
  if (!subs.empty()) subs.front()->setHeight(height);
}

// ---------------------------------------------------------------- bar colouring

std::shared_ptr<View> KRNavigationBarColoring::overlay(const NavigationBar& bar) {
  return bar.associatedValue(&kOverlayKey).as<View>();
}

void KRNavigationBarColoring::setOverlayColor(NavigationBar& bar, const os::gfx::Color& color) {
  auto v = overlay(bar);
  if (!v) {
    v = std::make_shared<View>();
    // The overlay is decoration only and must not take touches meant for the bar's items.
    v->setUserInteractionEnabled(false);
    bar.setAssociatedValue(&kOverlayKey, os::Value(v));
  }
  double up = bar.frame().origin.y;
  // Stretches the overlay upwards to the top of the bar's parent. A bar at y = 20 with height 44
  // gets an overlay at y = -20 with height 64, covering the strip above it too. The frame is
  // computed again on each call, so a moved bar is followed only when a colour is set.
  v->setFrame(makeRect(0, -up, bar.width(), bar.height() + up));
  v->setBackgroundColor(color);
  // Inserted on repeat calls as well, which puts an existing overlay back behind the bar's other
  // subviews.
  bar.insertSubview_atIndex(v, 0);
}

void KRNavigationBarColoring::reset(NavigationBar& bar) {
  bar.setBackgroundImage(nullptr);
  // The overlay is found through the associated value, so it has to leave the bar before that
  // value is cleared. A later setOverlayColor then builds a new one.
  if (auto v = overlay(bar)) v->removeFromSuperview();
  bar.setAssociatedValue(&kOverlayKey, os::Value());
}
