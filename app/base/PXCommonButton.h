#pragma once
// The application's buttons:
//   styled buttons (PXCommonButton, PXCommonBigButton, PXCommonButton_Green_Shadow,
//   PXCommonButton_Green_NoShadow, PXCommonButton_Yellow, PXCommonButton_Light):
//   their whole look is stretchable background pictures per state and title colours
//   buttons that place picture and title themselves (PXVerticalButton,
//   PXLeftImageButton, PXCheckBtn, UserButton), SwitchButton (never highlighted),
//   PXHideButton (a flag for its screen)
//   PXSwitch, a home-made on/off switch with a titled knob
//   PXImage, animated pictures that play once
//   PXListModel, a name and a count

#include <cstdint>
#include <memory>
#include <string>

#include "os/ui/Button.h"
#include "os/ui/Control.h"
#include "os/ui/ImageView.h"

// The styled family: setButton sets the pictures and colours.
class PXStyledButton : public os::ui::Button {
  OS_CLASS(PXStyledButton, os::ui::Button)
 public:
  struct Look {
    const char* normal;
    const char* highlighted;
    const char* disabled;
    std::optional<os::gfx::Color> normalColor, highlightedColor, disabledColor;
    double bottomInset = 0;
  };
  PXStyledButton() = default;
  PXStyledButton(const os::Rect& frame, Look look);
  void awakeFromNib() override { setButton(); }
  void setButton();

 protected:
  Look look_{};
};

#define PX_STYLED_BUTTON(Name)                                  \
  class Name : public PXStyledButton {                          \
    OS_CLASS(Name, PXStyledButton)                              \
   public:                                                      \
    Name() : Name(os::Rect{}) {}                                \
    explicit Name(const os::Rect& frame);                       \
  };
PX_STYLED_BUTTON(PXCommonButton)
PX_STYLED_BUTTON(PXCommonBigButton)
PX_STYLED_BUTTON(PXCommonButton_Green_Shadow)
PX_STYLED_BUTTON(PXCommonButton_Green_NoShadow)
PX_STYLED_BUTTON(PXCommonButton_Yellow)
PX_STYLED_BUTTON(PXCommonButton_Light)
#undef PX_STYLED_BUTTON

// Picture above title, 60 x 76.
class PXVerticalButton : public os::ui::Button {
  OS_CLASS(PXVerticalButton, os::ui::Button)
 public:
  PXVerticalButton() : PXVerticalButton(os::Rect{}) {}
  // The frame is forced to (0, 0, 60, 76).
  explicit PXVerticalButton(const os::Rect& frame);
  void awakeFromNib() override { setup(); }
  void setup();
  void layoutSubviews() override;
};

// Title left, picture right.
class PXLeftImageButton : public os::ui::Button {
  OS_CLASS(PXLeftImageButton, os::ui::Button)
 public:
  using Button::Button;
  void layoutSubviews() override;
};

// Title and picture centred as a pair, the picture on the right.
class PXCheckBtn : public os::ui::Button {
  OS_CLASS(PXCheckBtn, os::ui::Button)
 public:
  using Button::Button;
  void layoutSubviews() override;
};

// Picture left, title right of it, centred on the picture.
class UserButton : public os::ui::Button {
  OS_CLASS(UserButton, os::ui::Button)
 public:
  using Button::Button;
  void layoutSubviews() override;
};

// A button that never shows a highlighted state.
class SwitchButton : public os::ui::Button {
  OS_CLASS(SwitchButton, os::ui::Button)
 public:
  using Button::Button;
  void setHighlighted(bool) override {}
};

class PXHideButton : public os::ui::Button {
  OS_CLASS(PXHideButton, os::ui::Button)
 public:
  using Button::Button;
  std::int64_t isShow = 0;
};

class PXSwitch : public os::ui::Control {
  OS_CLASS(PXSwitch, os::ui::Control)
 public:
  static constexpr double kWidth = 48, kHeight = 30;
  static constexpr double kAnimationDuration = 0.1;
  PXSwitch() : PXSwitch(os::Rect{}) {}
  // The origin is kept; the size is always 48 x 30.
  explicit PXSwitch(const os::Rect& frame);

  bool isOn() const { return on_; }
  // Moves the knob (animated) and sends no value-changed event.
  void setOn(bool on);
  const std::string& title() const { return title_; }
  void setTitle(const std::string& t);
  std::optional<os::gfx::Color> tintColorValue;  // stored only
  std::shared_ptr<SwitchButton> btn;
  // The knob's tap: toggles and sends the value-changed event.
  void switchValueChange();

  void didMoveToWindow() override;

 private:
  bool on_ = false;
  std::string title_;
  bool wired_ = false;
};

struct PXImage {
  // How many times an animated picture made with it plays.
  static constexpr int loopCount() { return 1; }
  // Plays an animated picture once in the view, stopping on its last frame (a still
  // picture is just shown).
  static void playOnce(os::ui::ImageView& view, const os::gfx::ImageRef& image);
};

class PXListModel : public os::Object {
  OS_CLASS(PXListModel, os::Object)
 public:
  os::Value name;  // a text
  std::int64_t count = 0;
};
