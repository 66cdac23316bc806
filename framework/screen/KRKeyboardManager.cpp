/*
 * Passes three keyboard notifications on to whichever object is currently the delegate. The shared
 * instance subscribes itself when first requested, and the three handlers all end in forward,
 * which picks the route. Delegates adopting the protocol class get a direct virtual call, while
 * others are reached by operation name. The delegate is held weakly, so a freed one simply stops
 * receiving.
 */
#include "framework/screen/KRKeyboardManager.h"

#include "os/runloop/Bind.h"
#include "os/ui/Keyboard.h"

OS_REGISTER(KRKeyboardManager) {}

std::shared_ptr<KRKeyboardManager> KRKeyboardManager::shared() {
  static std::shared_ptr<KRKeyboardManager> instance = [] {
    // Observers are added after make_shared because addKeyboardNotify calls shared_from_this,
    // which needs an owning pointer and so cannot run in the constructor.
    auto m = std::make_shared<KRKeyboardManager>();
    m->addKeyboardNotify();
    return m;
  }();
  return instance;
}

KRKeyboardManager::~KRKeyboardManager() { os::NotificationCenter::defaultCenter().removeObserver(this); }

void KRKeyboardManager::removeKeyboardDelegate(const os::Object* d) {
  // The comparison lets an outgoing screen deregister late without dropping the delegate that has
  // since replaced it.
  if (delegate_.lock().get() == d) delegate_.reset();
}

void KRKeyboardManager::addKeyboardNotify() {
  auto& center = os::NotificationCenter::defaultCenter();
  center.addObserver(shared_from_this(), os::ui::Keyboard::kWillShowNotification,
                     os::bindWeak(this, &KRKeyboardManager::keyboardWillShowNotification));
  center.addObserver(shared_from_this(), os::ui::Keyboard::kWillChangeFrameNotification,
                     os::bindWeak(this, &KRKeyboardManager::keyboardWillChangeFrameNotification));
  center.addObserver(shared_from_this(), os::ui::Keyboard::kWillHideNotification,
                     os::bindWeak(this, &KRKeyboardManager::keyboardWillHideNotification));
}

void KRKeyboardManager::removeKeyboardNotify() {
  auto& center = os::NotificationCenter::defaultCenter();
  center.removeObserver_name_object(this, os::ui::Keyboard::kWillShowNotification);
  center.removeObserver_name_object(this, os::ui::Keyboard::kWillChangeFrameNotification);
  center.removeObserver_name_object(this, os::ui::Keyboard::kWillHideNotification);
}

void KRKeyboardManager::forward(const char* selector, const os::Notification& note) {
  // The locked pointer keeps the delegate alive until the call returns.
  auto d = delegate_.lock();
  if (!d) return;
  if (auto* adopted = dynamic_cast<KRKeyboardManagerDelegate*>(d.get())) {
    std::string_view name = selector;
    if (name == "keyboardWillShowNotification") adopted->keyboardWillShowNotification(note);
    else if (name == "keyboardWillChangeFrameNotification") adopted->keyboardWillChangeFrameNotification(note);
    else if (name == "keyboardWillHideNotification") adopted->keyboardWillHideNotification(note);
    // Returning here means an adopting delegate is never also called by name.
    return;
  }
  if (!d->respondsToSelector(selector)) return;
  // The notification exactly as posted, user info included.
  auto ref = std::const_pointer_cast<os::Object>(note.shared_from_this());
  d->performSelector(selector, {os::Value(ref)});
}
