/*
 * Provides the application's buttons and a sliding switch. The styled buttons differ only in the
 * look they pass to one shared constructor, which applies pictures, title colours and inset. The
 * arranging buttons let the platform lay them out first and then move the picture and title. The
 * switch stores its value, slides a knob to show it, and on a knob tap flips it and reports the
 * change. An animated picture is played so that it comes to rest on its last frame.
 */
#include "app/base/PXCommonButton.h"

#include <algorithm>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/runloop/Bind.h"

using namespace os::ui;
using os::Rect;

OS_REGISTER(PXStyledButton) {}
OS_REGISTER(PXCommonButton) {}
OS_REGISTER(PXCommonBigButton) {}
OS_REGISTER(PXCommonButton_Green_Shadow) {}
OS_REGISTER(PXCommonButton_Green_NoShadow) {}
OS_REGISTER(PXCommonButton_Yellow) {}
OS_REGISTER(PXCommonButton_Light) {}
OS_REGISTER(PXVerticalButton) {}
OS_REGISTER(PXLeftImageButton) {}
OS_REGISTER(PXCheckBtn) {}
OS_REGISTER(UserButton) {}
OS_REGISTER(SwitchButton) {}
OS_REGISTER(PXHideButton) {
  c.property("isShow", &PXHideButton::isShow);
}
OS_REGISTER(PXSwitch) {
  c.method("switchValueChange", 0, [](PXSwitch& s, const os::Args&) {
    s.switchValueChange();
    return os::Value();
  });
}
OS_REGISTER(PXListModel) {
  c.property("name", &PXListModel::name, "NSString");
  c.property("count", &PXListModel::count);
}

// ---------------------------------------------------------------- styled buttons

PXStyledButton::PXStyledButton(const Rect& frame, Look look) : Button(frame), look_(std::move(look)) { setButton(); }

// Runs inside the constructor, so it can rely on look_ but not on members of a subclass, which are
// not built yet.
void PXStyledButton::setButton() {
  // Without a normal picture the whole look is skipped, colours and inset included.
  if (!look_.normal) return;
  setBackgroundImage_forState(UIImageSlicing::slicingImageNamed(look_.normal), ControlStateNormal);
  setBackgroundImage_forState(UIImageSlicing::slicingImageNamed(look_.highlighted), ControlStateHighlighted);
  setBackgroundImage_forState(UIImageSlicing::slicingImageNamed(look_.disabled), ControlStateDisabled);
  // A colour left out keeps the button's own for that state, as with the pressed and disabled
  // titles of PXCommonButton_Green_Shadow.
  if (look_.normalColor) setTitleColor_forState(look_.normalColor, ControlStateNormal);
  if (look_.highlightedColor) setTitleColor_forState(look_.highlightedColor, ControlStateHighlighted);
  if (look_.disabledColor) setTitleColor_forState(look_.disabledColor, ControlStateDisabled);
  // The inset shortens the content area from below, which lifts a centred title by half of it: an
  // inset of 5 moves the title up 2.5 points.
  if (look_.bottomInset > 0) setContentEdgeInsets({0, 0, look_.bottomInset, 0});
}

namespace {
// The platform's predefined grey.
const Color kGrey = Color::gray();
const Color kGreen = Color::rgb255(14, 170, 34);
}  // namespace

PXCommonButton::PXCommonButton(const Rect& f)
    : PXStyledButton(f, {"bg_btn_small_green_line_normal", "bg_btn_small_green_line_press", "bg_btn_small_unable", kGreen,
                         kGrey, kGrey, 0}) {}
PXCommonBigButton::PXCommonBigButton(const Rect& f)
    : PXStyledButton(f, {"bg_btn_big_green_line_normal", "bg_btn_big_green_line_press", "bg_btn_big_green_line_unable",
                         kGreen, kGrey, kGrey, 0}) {}
PXCommonButton_Green_Shadow::PXCommonButton_Green_Shadow(const Rect& f)
    : PXStyledButton(f, {"bg_btn_big_green_normal", "bg_btn_big_green_press", "bg_btn_big_green_unable", Color::white(),
                         std::nullopt, std::nullopt, 5}) {}
PXCommonButton_Green_NoShadow::PXCommonButton_Green_NoShadow(const Rect& f)
    : PXStyledButton(f, {"bg_btn_green_noshadow_normal", "bg_btn_green_noshadow_press", "bg_btn_green_noshadow_unable",
                         std::nullopt, std::nullopt, std::nullopt, 5}) {}
PXCommonButton_Yellow::PXCommonButton_Yellow(const Rect& f)
    : PXStyledButton(f, {"btn_big_yellow", "btn_big_yellow_press", "btn_big_yellow_unable",
                         PXAppUtils::colorWithHexString("#c54a00"), PXAppUtils::colorWithHexString("#522401"),
                         PXAppUtils::colorWithHexString("#999999"), 0}) {}
PXCommonButton_Light::PXCommonButton_Light(const Rect& f)
    : PXStyledButton(f, {"btn_white_line", "btn_white_line_press", "btn_white_line", Color::white(), kGrey, kGrey, 0}) {}

// ---------------------------------------------------------------- arranging buttons

PXVerticalButton::PXVerticalButton(const Rect&) : Button(makeRect(0, 0, 60, 76)) {
  // The size is fixed and the requested frame is ignored, its origin too, so the caller has to
  // position the button afterwards.
  setFrame(makeRect(0, 0, 60, 76));
  titleLabel()->setFont(Font::systemFont(12));
  setBackgroundColor(Color::rgb255(244, 244, 244));
  setTitleColor_forState(Color::rgb255(135, 131, 119), ControlStateNormal);
  setup();
}

void PXVerticalButton::setup() { titleLabel()->setTextAlignment(TextAlignment::Center); }

void PXVerticalButton::layoutSubviews() {
  Button::layoutSubviews();
  // The picture takes the top 60 points and the title starts at 64, which leaves 12 of the 76
  // points for one line of 12-point text.
  imageView()->setFrame(makeRect(0, 0, 60, 60));
  double y = imageView()->height() + 4;
  titleLabel()->setFrame(makeRect(0, y, width(), height() - y));
}

void PXLeftImageButton::layoutSubviews() {
  Button::layoutSubviews();
  // The picture goes to the right and the title to the left, each 12 points from its edge. In a
  // button 200 wide, a picture 20 wide starts at 168.
  imageView()->setX(width() - imageView()->width() - 12);
  titleLabel()->setX(12);
}

void PXCheckBtn::layoutSubviews() {
  Button::layoutSubviews();
  // Title, a 5-point gap and picture are centred as one group. With width 120, title 55 and
  // picture 20, the title starts at 20 and the picture at 80, leaving 20 on the right. Content
  // wider than the button makes x0 negative and sticks out equally on both sides.
  double x0 = (width() - imageView()->width() - titleLabel()->width() - 5) / 2;
  titleLabel()->setX(x0);
  imageView()->setX(x0 + titleLabel()->width() + 5);
}

void UserButton::layoutSubviews() {
  Button::layoutSubviews();
  // The title is lined up with the picture's vertical centre and follows it after 4 points,
  // wherever the base layout put the picture.
  titleLabel()->setCy(imageView()->cy());
  titleLabel()->setX(imageView()->right() + 4);
}

// ---------------------------------------------------------------- PXSwitch

PXSwitch::PXSwitch(const Rect& frame) : Control(makeRect(frame.origin.x, frame.origin.y, kWidth, kHeight)) {
  // Only the origin of the requested frame is used for the switch. The knob is 30 wide and keeps 2
  // points from the track's top, bottom and, when off, left edge.
  btn = std::make_shared<SwitchButton>(makeRect(2, 2, 30, kHeight - 4));
  btn->setBackgroundColor(Color::rgb255(235, 235, 235));
  btn->layer().setCornerRadius(13);
  btn->titleLabel()->setFont(Font::systemFont(12));
  addSubview(btn);
  // setOn normally animates; here it only establishes the off position and colours, which should
  // not be seen moving.
  View::performWithoutAnimation([&] { setOn(false); });
}

void PXSwitch::didMoveToWindow() {
  Control::didMoveToWindow();
  // This is also called when the switch leaves a window or moves to another. A second action on
  // the knob would flip the value twice per tap and leave it unchanged.
  if (wired_ || !window()) return;
  // The knob's tap reaches the switch (wired once the switch is in a shared pointer).
  wired_ = true;
  btn->addAction_forControlEvents(
      os::bindWeak(this, [](PXSwitch& s, Control&, Event*) {
        s.switchValueChange();
      }),
      ControlEventTouchUpInside);
}

void PXSwitch::setTitle(const std::string& t) {
  title_ = t;
  btn->setTitle_forState(t, ControlStateNormal);
}

// Setting the value from code sends no event; only switchValueChange does, so a listener may call
// this without being called again.
void PXSwitch::setOn(bool on) {
  on_ = on;
  double x;
  Color track;
  if (on) {
    btn->setBackgroundColor(Color::white());
    // The knob stops 2 points short of the right edge: if the width were 60, x would be 28.
    x = width() - btn->width() - 2;
    track = Color::rgb255(25, 206, 48);
  } else {
    btn->setBackgroundColor(Color::rgb255(235, 235, 235));
    x = 2;
    track = PXAppUtils::colorWithHexString("#999999");
  }
  // The knob's own colour has already changed at once above; its position, the track and the title
  // colour change inside the animation. The block uses local variables by reference, so it has to
  // run before setOn returns.
  View::animateWithDuration(kAnimationDuration, [&] {
    btn->setX(x);
    setBackgroundColor(track);
    btn->setTitleColor_forState(track, ControlStateNormal);
  });
}

void PXSwitch::switchValueChange() {
  // A listener may release the last other reference to the switch, so this one keeps it alive
  // until the event has been sent.
  auto keep = shared_from_this();
  // The value flips before the event goes out, so listeners read the new one from isOn().
  setOn(!isOn());
  sendActionsForControlEvents(ControlEventValueChanged);
}

// ---------------------------------------------------------------- PXImage

void PXImage::playOnce(ImageView& view, const os::gfx::ImageRef& image) {
  // A still picture is shown directly, and a null one is passed on to setImage as it is.
  if (!image || !image->isAnimated()) {
    view.setImage(image);
    return;
  }
  view.stopAnimating();
  // The last frame becomes the still picture before the animation starts, so it is what remains
  // when the run ends. This relies on an animated image having at least one frame.
  view.setImage(image->frames().back());
  view.setAnimationImages(image->frames());
  view.setAnimationDuration(image->duration());
  // The number of passes is taken from loopCount(), whatever the method's name suggests.
  view.setAnimationRepeatCount(loopCount());
  view.startAnimating();
}
