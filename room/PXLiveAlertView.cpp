/*
 * Builds the sheet of a private room in code, fills it from a room model and lays it over the
 * application window. The constructor makes the fixed parts, while the password field and the fee
 * label come from getters that create them on demand. setLiveRoomModel decides what is visible and
 * asks for a layout; layoutSubviews then reads the same model to place the two optional rows. The
 * buttons are wired by setLiveRoomModel or show, whichever runs first. show and sheetDismiss share
 * showing_, so a dismissal counts only while the sheet is up.
 */
#include "room/PXLiveAlertView.h"

#include "app/base/PXCommonButton.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/GestureRecognizer.h"
#include "models/PXLiveRoomModel.h"

OS_REGISTER(PXLiveAlertView) {}

using namespace os::ui;
using os::gfx::AttributedString;
using os::gfx::TextAttributes;

// Only the origin of the given frame is used, and show replaces even that by centring the sheet.
PXLiveAlertView::PXLiveAlertView(const os::Rect& frame)
    : View(makeRect(frame.origin.x, frame.origin.y, kWidth, kHeight)) {
  OS_ASSERT_MAIN_THREAD();
  setBackgroundColor(Color::white());
  layer().setCornerRadius(5);
  // The avatar and its ring start above the sheet's top edge, at y -32; clipping would cut off
  // their upper half.
  setClipsToBounds(false);

  avatarRing = std::make_shared<ImageView>(makeRect((kWidth - 64) / 2, -32, 64, 64));
  avatarRing->setImage(os::gfx::Image::named("bg_user_avatar"));
  addSubview(avatarRing);
  // One point smaller than the ring on each side (62 against 64, at y -31 against -32), so a thin
  // rim of the ring stays visible. Its lower edge, y 31, is where layoutSubviews starts measuring.
  headView = std::make_shared<ImageView>(makeRect((kWidth - 62) / 2, -31, 62, 62));
  addSubview(headView);

  focusButton = std::make_shared<PXCommonButton>(makeRect(12, 12, 45, 22));
  focusButton->setTitle_forState("关注", ControlStateNormal);
  focusButton->titleLabel()->setFont(Font::systemFont(14));
  addSubview(focusButton);

  closeButton = std::make_shared<Button>(makeRect(kWidth - 8 - 22, 8, 22, 22));
  closeButton->setImage_forState(os::gfx::Image::named("btn_close_gray_44"), ControlStateNormal);
  closeButton->setImage_forState(os::gfx::Image::named("btn_close_gray_44_press"), ControlStateHighlighted);
  addSubview(closeButton);

  enterLive = std::make_shared<PXCommonBigButton>(makeRect((kWidth - 200) / 2, kHeight - 20 - 40, 200, 40));
  enterLive->setTitle_forState("进入私密直播", ControlStateNormal);
  addSubview(enterLive);
}

// Kept out of the constructor because no shared_ptr owns the sheet there yet, so it could give out
// no usable weak pointer to itself. wired_ keeps the handlers from being added again when both
// callers run.
void PXLiveAlertView::wireActions() {
  if (wired_) return;
  wired_ = true;
  std::weak_ptr<PXLiveAlertView> weak = weakSelf<PXLiveAlertView>();
  // Turns a member function into a button handler. The sheet owns the buttons, so a strong capture
  // would keep it alive for good; the lock holds it only while the action runs.
  auto on = [weak](void (PXLiveAlertView::*action)()) {
    return [weak, action](Control&, Event*) {
      if (auto self = weak.lock()) ((*self).*action)();
    };
  };
  focusButton->addAction_forControlEvents(on(&PXLiveAlertView::focusButtonClicked), ControlEventTouchUpInside);
  closeButton->addAction_forControlEvents(on(&PXLiveAlertView::sheetDismiss), ControlEventTouchUpInside);
  enterLive->addAction_forControlEvents(on(&PXLiveAlertView::enterButtonClick), ControlEventTouchUpInside);
}

std::shared_ptr<TextField> PXLiveAlertView::passwordField() {
  if (!passwordField_) {
    passwordField_ = std::make_shared<TextField>(makeRect(0, 0, 240, 36));
    passwordField_->setTextAlignment(TextAlignment::Center);
    passwordField_->setFont(Font::systemFont(14));
    passwordField_->setBorderStyle(TextBorderStyle::None);
    passwordField_->setPlaceholder("请输入进入密码");
    passwordField_->setBackgroundColor(PXAppUtils::colorWithHexString("#f1f1f1"));
    passwordField_->setSecureTextEntry(false);
    addSubview(passwordField_);
  }
  return passwordField_;
}

// Calling this creates the label, so code that merely wants the line gone tests payLabel_ instead.
std::shared_ptr<Label> PXLiveAlertView::payLabel() {
  if (!payLabel_) {
    payLabel_ = std::make_shared<Label>(makeRect(0, 0, kWidth, 20));
    payLabel_->setTextAlignment(TextAlignment::Center);
    payLabel_->setFont(Font::systemFont(14));
    addSubview(payLabel_);
  }
  return payLabel_;
}

// Accepts null: the avatar falls back to the placeholder, the follow button shows, and the
// password field and fee line are hidden. Calling it again for another room resets each of these
// parts.
void PXLiveAlertView::setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model) {
  OS_ASSERT_MAIN_THREAD();
  liveRoomModel = std::move(model);
  wireActions();
  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  UIImageViewPXExtension::sd_circleImage_placeholder(headView, anchor ? anchor->head.str() : std::string(),
                                                      os::gfx::Image::named("logo_default_1"));
  focusButton->setHidden(anchor && anchor->focus);
  bool pwd = liveRoomModel && liveRoomModel->hasPwd;
  std::int64_t cost = liveRoomModel ? liveRoomModel->cost : 0;
  passwordField()->setHidden(!pwd);
  // A cost of 50 gives "50钻石观看私密直播", the number in red and the rest in grey. Zero or less counts
  // as free and hides a fee line left from an earlier room.
  if (cost > 0) {
    AttributedString line(std::to_string(cost), TextAttributes::withFontAndColor(Font::systemFont(14), Color::rgb255(0xfc, 0x41, 0x41)));
    line.appendString("钻石观看私密直播", TextAttributes::withFontAndColor(Font::systemFont(14), Color::rgb255(0x99, 0x99, 0x99)));
    // An attributed text carries its own alignment; without it the line would sit at
    // the sheet's left edge whatever the label says.
    TextAttributes centred;
    centred.paragraphStyle = os::gfx::ParagraphStyle{};
    centred.paragraphStyle->alignment = TextAlignment::Center;
    line.addAttributes(centred, {0, line.length()});
    payLabel()->setAttributedText(line);
    payLabel()->setHidden(false);
  } else if (payLabel_) {
    payLabel_->setHidden(true);
  }
  setNeedsLayout();
}

void PXLiveAlertView::layoutSubviews() {
  View::layoutSubviews();
  double below = headView->frame().maxY();
  bool pwd = liveRoomModel && liveRoomModel->hasPwd;
  bool fee = liveRoomModel && liveRoomModel->cost > 0;
  auto field = passwordField();
  if (pwd && fee) {
    field->setFrame(makeRect((kWidth - 240) / 2, below + 24, 240, 36));
    payLabel()->setFrame(makeRect(0, field->frame().maxY() + 10, kWidth, 20));
  } else if (pwd) {
    field->setFrame(makeRect((kWidth - 240) / 2, below + 42, 240, 36));
  } else if (fee) {
    payLabel()->setFrame(makeRect(0, below + 42, kWidth, 20));
  }
}

// Does nothing without an application window.
void PXLiveAlertView::show() {
  auto window = PXAppUtils::appWindow();
  if (!window) return;
  wireActions();
  backCoverView = std::make_shared<View>(window->bounds());
  backCoverView->setBackgroundColor(Color::white(0, 0.5));
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(this, [](PXLiveAlertView& self, GestureRecognizer&) {
    self.endEditing();
  }), "endEditing");
  backCoverView->addGestureRecognizer(tap);
  window->addSubview(backCoverView);
  setCenter({window->bounds().width() / 2, window->bounds().height() / 2});
  // sheetDismiss leaves the alpha at 0, so a sheet shown a second time would otherwise be
  // invisible.
  setAlpha(1);
  // Added after the cover so that it lies on top and its controls get the touches.
  window->addSubview(selfRef());
  showing_ = true;
}

void PXLiveAlertView::endEditing() {
  if (passwordField_) passwordField_->resignFirstResponder();
}

void PXLiveAlertView::sheetDismiss() {
  if (!showing_) return;
  // Cleared before the fade starts, so a second press during those 0.2 seconds returns at once.
  showing_ = false;
  std::weak_ptr<PXLiveAlertView> weak = weakSelf<PXLiveAlertView>();
  // Only the sheet fades; the cover keeps its dimming until the completion removes both.
  View::animateWithDuration(
      kCloseDuration, os::bindWeak(weak, [](PXLiveAlertView& self) { self.setAlpha(0); }),
      os::bindWeak(weak, [](const std::shared_ptr<PXLiveAlertView>& self, bool) {
        if (self->backCoverView) self->backCoverView->removeFromSuperview();
        self->removeFromSuperview();
      }));
}

bool PXLiveAlertView::handleEscape() {
  sheetDismiss();
  return true;
}

void PXLiveAlertView::enterButtonClick() {
  auto keep = selfRef();  // the event may drop the last other reference
  // Runs while the sheet is still up, so the handler can read the password from the sheet it is
  // given. The sheet closes afterwards whatever the handler did.
  if (enterLiveEvent) enterLiveEvent(*this);
  sheetDismiss();
}

// Leaves the follow button as it is; hiding it takes another setLiveRoomModel call with the
// anchor's focus set.
void PXLiveAlertView::focusButtonClicked() {
  auto keep = selfRef();
  if (focusAchorEvent) focusAchorEvent(*this);
}
