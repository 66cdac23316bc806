#pragma once
// PXBaseViewController — the base of plain screens: the page background "#f0f0f0",
// the white back arrow as the left bar item, the set-up order (setUI, then
// addNotificationObserver, from viewDidLoad), a tap on the empty background that
// hides the keyboard, the swipe-back kept working under the custom back button, one
// log line with the class name per appearance, and the clean-up when freed
// (notification observations removed, pending requests of the older client path
// detached).

#include <memory>
#include <string>

#include "os/ui/GestureRecognizer.h"
#include "os/ui/ViewController.h"

namespace PXBaseScreen {
// The steps every base screen's setUI starts with: background, back button, the
// right item's title attributes. `back` is what the back button does.
void applyCommonLook(os::ui::ViewController& screen, std::function<void()> back);
// Makes the screen the delegate of its navigation controller's swipe-back recogniser.
void takeSwipeBack(os::ui::ViewController& screen, const std::weak_ptr<os::ui::GestureRecognizerDelegate>& delegate);
// The screen's class name, for the appearance log line.
std::string screenName(const os::Object& screen);
// Notification observations and older-path requests of a screen being freed.
void cleanUp(const os::Object* screen);
}  // namespace PXBaseScreen

class PXBaseViewController : public os::ui::ViewController, public os::ui::GestureRecognizerDelegate {
  OS_CLASS(PXBaseViewController, os::ui::ViewController)
 public:
  PXBaseViewController() = default;
  ~PXBaseViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Hook: subclasses call the base first, then build their views.
  virtual void setUI();
  // Hook: subclasses register their notification observers here.
  virtual void addNotificationObserver() {}
  // The root view ends editing (force): the keyboard hides.
  virtual void hidenKeyboard();
  // The back button: pop with animation.
  virtual void navigationBackItemClick();

  bool gestureRecognizer_shouldReceiveTouch(os::ui::GestureRecognizer& recognizer, os::ui::Touch& touch) override;

  // The background tap recogniser added by viewDidLoad.
  std::shared_ptr<os::ui::TapGestureRecognizer> backgroundTapRecognizer() const { return tap_; }

 private:
  std::shared_ptr<os::ui::TapGestureRecognizer> tap_;
};
