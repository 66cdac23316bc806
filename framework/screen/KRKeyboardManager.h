#pragma once
// KRKeyboardManager — the one shared observer of the keyboard's will-show,
// will-change-frame and will-hide notifications, forwarding each, unchanged, to a
// single weak delegate when the delegate answers the operation of the same name
// (keyboardWillShowNotification, keyboardWillChangeFrameNotification,
// keyboardWillHideNotification). Every view controller answers the show and hide
// operations (empty defaults); another delegate registers the ones it answers.

#include <memory>

#include "os/core/Object.h"
#include "os/system/NotificationCenter.h"

class KRKeyboardManager : public os::Object {
  OS_CLASS(KRKeyboardManager, os::Object)
 public:
  // Made on first use, observing from then on; never released.
  static std::shared_ptr<KRKeyboardManager> shared();
  KRKeyboardManager() = default;
  ~KRKeyboardManager() override;

  std::shared_ptr<os::Object> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<os::Object>& d) { delegate_ = d; }
  void setKeyboardDelegate(const std::shared_ptr<os::Object>& d) { setDelegate(d); }
  // Clears the delegate only when it is that very object.
  void removeKeyboardDelegate(const os::Object* d);

  void addKeyboardNotify();
  void removeKeyboardNotify();

  void keyboardWillShowNotification(const os::Notification& note) { forward("keyboardWillShowNotification", note); }
  void keyboardWillChangeFrameNotification(const os::Notification& note) {
    forward("keyboardWillChangeFrameNotification", note);
  }
  void keyboardWillHideNotification(const os::Notification& note) { forward("keyboardWillHideNotification", note); }

 private:
  void forward(const char* selector, const os::Notification& note);
  std::weak_ptr<os::Object> delegate_;
};
