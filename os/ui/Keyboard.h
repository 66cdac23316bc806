#pragma once
// os::ui::Keyboard — the on-screen keyboard as the rest of the system sees it: it
// comes up when a text field or text view becomes first responder and goes down when
// the last one resigns, posting the platform's notifications on the default
// NotificationCenter (object nil; the user info holds the begin and end frames as
// boxed rectangles in screen coordinates, the animation duration and curve):
//
//   up:   UIKeyboardWillChangeFrameNotification, UIKeyboardWillShowNotification,
//         then after kAnimationDuration UIKeyboardDidChangeFrameNotification,
//         UIKeyboardDidShowNotification
//   down: the same with Hide
//
// Moving the focus from one text input to another keeps the keyboard up (only a
// change of height, from a different input accessory view, posts the change-frame
// pair). The keyboard is kHeight points high plus the focused input's accessory view.
//
// The keys (keys()) are the ones a phone shows for the focused input: letters with
// shift, the digits and punctuation page, or a digits pad for the numeric keyboard
// types; pressKeyAt is a finger on one of them, and the key types what it shows into
// the focused input (delete, return and space as their names say; shift, 123/ABC and
// the globe change the keys and the input mode).
//
// Also here: the input mode's primary language (what the user types with; "zh-Hans"
// while a simplified-Chinese input method is chosen) and the global keyboard-
// avoidance switch: while on, a focused input the keyboard would cover is lifted
// (its window's top-level view moves up by the overlap plus kAvoidanceMargin) and put
// back when the keyboard goes down.

#include <memory>
#include <string>
#include <vector>

#include "os/runloop/RunLoop.h"
#include "os/ui/View.h"

namespace os::ui {

struct KeyboardKey {
  enum class Kind { Character, Shift, Delete, Layout, Globe, Space, Return };
  Kind kind = Kind::Character;
  Rect frame;          // screen coordinates
  std::string label;   // what the key shows (the drawn symbols of shift, delete and
                       // the globe have none)
  std::string text;    // what it types
  bool dark = false;   // a key that types nothing of its own
};

class Keyboard {
 public:
  static constexpr const char* kWillShowNotification = "UIKeyboardWillShowNotification";
  static constexpr const char* kDidShowNotification = "UIKeyboardDidShowNotification";
  static constexpr const char* kWillHideNotification = "UIKeyboardWillHideNotification";
  static constexpr const char* kDidHideNotification = "UIKeyboardDidHideNotification";
  static constexpr const char* kWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
  static constexpr const char* kDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
  static constexpr const char* kFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
  static constexpr const char* kFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
  static constexpr const char* kAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
  static constexpr const char* kAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
  static constexpr double kAnimationDuration = 0.25;
  static constexpr int kAnimationCurve = 7;
  static constexpr double kHeight = 216;
  static constexpr double kAvoidanceMargin = 10;

  static Keyboard& shared();

  bool isVisible() const { return visible_; }
  // Where the keyboard is (screen coordinates); empty while it is down.
  Rect frame() const;

  // Text inputs call these.
  void inputDidBecomeFirstResponder(View& input, const ViewRef& accessory);
  void inputDidResignFirstResponder(View& input);
  // While a hand-off runs (one input becoming first responder in place of another),
  // the resigning input does not take the keyboard down.
  void beginHandOff() { ++handOff_; }
  void endHandOff() { --handOff_; }

  // The keys shown now (none while the keyboard is down).
  std::vector<KeyboardKey> keys() const;
  bool isShifted() const { return shifted_; }
  // A finger on the keyboard at `p` (screen coordinates): the key there acts on the
  // focused input. False when no key is there.
  bool pressKeyAt(Point p);

  // The input mode's primary language ("en-US" unless set).
  const std::string& primaryLanguage() const { return language_; }
  void setPrimaryLanguage(std::string language) { language_ = std::move(language); }

  bool isAvoidanceEnabled() const { return avoidance_; }
  void setAvoidanceEnabled(bool on);

  // Back to down, English, avoidance on (between tests).
  void resetForTesting();

 private:
  Keyboard() = default;
  void post(const char* name, const Rect& begin, const Rect& end);
  void postLater(const char* change, const char* name, const Rect& begin, const Rect& end);
  Rect frameFor(double height) const;
  void lift(View& input);
  void lower();

  bool visible_ = false;
  bool shifted_ = false;
  bool numbers_ = false;  // the digits and punctuation page of the letters keyboard
  double height_ = 0;
  int handOff_ = 0;
  std::string language_ = "en-US";
  bool avoidance_ = true;
  std::weak_ptr<View> lifted_;
  AffineTransform liftedFrom_;
  TimerRef didTimer_;
};

}  // namespace os::ui
