#pragma once
// KRKeyboardManager — the one shared observer of the keyboard's will-show,
// will-change-frame and will-hide notifications, forwarding each, unchanged (user
// info included), to a single weak delegate when the delegate answers the operation
// of the same name.
//
// A delegate answers in one of two ways: by adopting KRKeyboardManagerDelegate (its
// three operations are optional: the defaults do nothing), or by sending the
// operations by name (the runtime's respondsToSelector). Every view controller
// answers the show and hide operations by name (empty defaults); a controller that
// also wants the change of frame registers keyboardWillChangeFrameNotification.

#include <memory>

#include "os/core/Object.h"
#include "os/system/NotificationCenter.h"

// What the shared keyboard manager's delegate may answer. An adopting class is an
// os::Object (the basic object protocol) and overrides the operations it wants.
class KRKeyboardManagerDelegate {
 public:
  virtual ~KRKeyboardManagerDelegate() = default;
  virtual void keyboardWillChangeFrameNotification(const os::Notification& note) {}
  virtual void keyboardWillShowNotification(const os::Notification& note) {}
  virtual void keyboardWillHideNotification(const os::Notification& note) {}
};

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
