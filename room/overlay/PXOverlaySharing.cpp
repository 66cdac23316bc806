// The room overlay's sharing and its one-time tips: the share sheet with its header
// and texts, the share targets, the room password for the anchor, and the share tip
// that follows the clear-screen tip.
#include "app/session/PXAppState.h"
#include "app/base/PXCommonButton.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXShareManager.h"
#include "app/share/PXShareSheet.h"
#include "app/share/PXTextManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/runloop/Bind.h"
#include "os/system/Pasteboard.h"
#include "os/system/UserDefaults.h"
#include "os/gfx/Font.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "models/PXAnchor.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXOverlaySharing.h"

#include "room/PXLiveShare.h"

using namespace os::ui;
using os::gfx::AttributedString;
using os::gfx::TextAttributes;

namespace {

// A stored true under these keys means the tip was already shown. Changing a key's text would show
// that tip again to everyone who has seen it.
constexpr const char* kShareTipKey = "SandBox_ShareTip";
constexpr const char* kClearTipKey = "SandBox_ClearTip";
constexpr const char* kBlockedText = "您已被对方拉黑，无法发言、分享或送礼";

}  // namespace

// The listener is attached here, after make_shared, so hiding the overlay also takes down an open
// share sheet through dismissSheet.
std::shared_ptr<PXOverlaySharing> PXOverlaySharing::create(std::shared_ptr<PXOverlayRoom> room) {
  auto sharing = std::make_shared<PXOverlaySharing>(room);
  listen(room->overlayHiding, sharing.get(), &PXOverlaySharing::dismissSheet);
  return sharing;
}

void PXOverlaySharing::shareViewAppear() {
  // Checked on every tap, before the sheet is touched, so a block that arrives while the viewer is
  // in the room counts at the next tap. With no model yet the check is passed over and the sheet
  // shows.
  if (room_->model && room_->model->isBlockedByAnchor()) return UIViewControllerToast::showMessage(kBlockedText);
  shareSheet()->show();
}

// The sheet is built on the first call and kept, so the header and texts stay as the room model
// had them at that moment. The picture is the exception: the callback reads it when a target is
// chosen.
std::shared_ptr<PXShareSheet> PXOverlaySharing::shareSheet() {
  if (shareSheet_) return shareSheet_;
  auto sheet = std::make_shared<PXShareSheet>();
  sheet->setShareWayNum(6);

  // The header: a grey line of text, and for the anchor of a room with a password,
  // the password with a copy button above it.
  double w = room_->isViewLoaded() ? room_->root->width() : Screen::main().bounds().width();
  auto header = std::make_shared<View>(makeRect(0, 0, w, 30));
  auto tip = std::make_shared<Label>(makeRect(0, 0, w, 12));
  tip->setFont(Font::systemFont(12));
  tip->setTextColor(Color::gray());
  tip->setTextAlignment(TextAlignment::Center);
  auto anchor = room_->model ? room_->model->anchor : nullptr;
  std::string me = PXUserInfoManager::currentUid();
  // The empty check matters: without it, a missing user id would equal an anchor's empty id, and
  // the viewer would get the anchor's header.
  bool anchorShares = anchor && !me.empty() && anchor->uid.str() == me;
  std::string pwd = room_->model && room_->model->pwd.isString() ? room_->model->pwd.str() : std::string();
  if (anchorShares) {
    tip->setText("直播已开始,分享涨粉最酸爽");
    if (room_->model->hasPwd && !pwd.empty()) {
      auto label = std::make_shared<Label>(makeRect(0, 0, 60, 14));
      label->setFont(Font::systemFont(14));
      AttributedString text("密码:", TextAttributes::withFontAndColor(Font::systemFont(14),
                                                                     PXAppUtils::colorWithHexString("#666666")));
      text.appendString(pwd, TextAttributes::withFontAndColor(Font::systemFont(14),
                                                              PXAppUtils::colorWithHexString("#fc4141")));
      label->setAttributedText(text);
      label->sizeToFit();
      // The 5 extra points are the gap before the copy button, which is placed at the label's
      // right edge. They must be added after sizeToFit, which sets the width anew.
      label->setWidth(label->width() + 5);
      auto copy = std::make_shared<PXCommonButton>(makeRect(0, 0, 45, 22));
      copy->setTitle_forState("复制", ControlStateNormal);
      copy->titleLabel()->setFont(Font::systemFont(14));
      // Bound weakly because this object keeps the sheet that carries the button; a strong capture
      // would close a cycle and neither would be freed.
      copy->addAction_forControlEvents(
          os::bindWeak(this, [](PXOverlaySharing& self, Control&, Event*) {
            self.copyPassword();
          }),
          ControlEventTouchUpInside);
      header->setHeight(60);
      // Label and button are centred as one block. With w 375 and a label 105 wide, the block is
      // 150, the label starts at 112.5, and the button runs from 217.5 to 262.5, leaving 112.5 on
      // the right.
      label->setOrigin({(w - label->width() - copy->width()) / 2, 22});
      copy->setOrigin({label->frame().maxX(), label->center().y - copy->height() / 2});
      header->addSubview(label);
      header->addSubview(copy);
    }
  } else {
    tip->setText("直播已开始，分享涨粉最酸爽！");
  }
  // The grey line takes the last 12 points of the header: y is 18 in the plain 30-point header and
  // 48 in the 60-point one. It is placed here because the height is settled only now.
  tip->setOrigin({0, header->height() - 12});
  header->addSubview(tip);
  sheet->setAccessoryView(header);

  // The texts and the link, fetched once for this room.
  ShareContentRef content;
  // Without a text manager, content stays null and is handed on to the share call as it is. Room
  // type 2 takes the private text; any other type, or no model, takes the public one.
  if (auto texts = PXTextManager::instance())
    content = texts->shareTextType_city_name_lid_inviteCode_uid(
        room_->model && room_->model->type == 2 ? PXTextManager::kLivePrivate : PXTextManager::kLivePublic,
        anchor && anchor->city.isString() ? anchor->city.str() : std::string(),
        anchor && anchor->name.isString() ? anchor->name.str() : std::string(), room_->model ? room_->model->liveId : 0,
        0, anchor ? anchor->uid.str() : std::string());
  // Held weakly so that the kept sheet does not keep the room model alive; once the model has
  // gone, the share goes out with an empty picture address.
  std::weak_ptr<PXLiveRoomModel> room = room_->model;
  sheet->setCallback([content, room](std::int32_t code) {
    // The anchor's picture as it is when the target is chosen.
    auto r = room.lock();
    std::string head = r && r->anchor && r->anchor->head.isString() ? r->anchor->head.str() : std::string();
    PXShareLiveRoomTo(code, content, head);
  });
  shareSheet_ = sheet;
  return shareSheet_;
}

void PXOverlaySharing::copyPassword() {
  std::string pwd = room_->model && room_->model->pwd.isString() ? room_->model->pwd.str() : std::string();
  os::Pasteboard::generalPasteboard().setString(pwd);
  UIViewControllerToast::showMessage("复制成功");
}

void PXOverlaySharing::clearTipAction() {
  // The local reference keeps the view alive for the animation while the member is cleared at
  // once, so a second swipe during the 0.5 s slide finds null and returns.
  auto tip = clearTipView_;
  if (!tip) return;
  clearTipView_.reset();
  double right = room_->isViewLoaded() ? room_->root->width() : tip->width();
  View::animateWithDuration(
      0.5, [tip, right] { tip->setX(right); }, [tip](bool) { tip->removeFromSuperview(); });
  auto app = PXAppState::shared();
  // The share tip is for viewers, and only while its flag is unset. It is added as the first tip
  // starts sliding, not after the slide ends.
  if (room_->isAnchor || !needShareTip || (app && app->isiOSHide) || !room_->isViewLoaded()) return;

  // The share tip, pointing at the share button; a tap anywhere takes it away.
  auto root = room_->root;
  shareTipView_ = std::make_shared<View>(root->bounds());
  shareTipView_->setBackgroundColor(Color::clear());
  // The hint ends 65 points from the right edge and 50 from the bottom. In a root of 375 by 667 it
  // sits at x 90, y 553 and ends at 310, 617.
  auto hint = std::make_shared<Button>(makeRect(root->width() - 220 - 65, root->height() - 64 - 50, 220, 64));
  // With input off, a tap on the hint falls through to the full-size view below it, whose
  // recognizer removes the tip.
  hint->setUserInteractionEnabled(false);
  hint->titleLabel()->setFont(Font::systemFont(14));
  hint->titleLabel()->setNumberOfLines(0);
  if (auto picture = os::gfx::Image::named("bg_tips_down_arrow")) {
    double h = picture->size().height, pw = picture->size().width;
    // The caps meet at column 10 and at half the height, so a picture of 100 by 40 gets insets 20,
    // 10, 20, 90. Both sides keep their shape and the stretching falls at the seam.
    hint->setBackgroundImage_forState(
        picture->resizableImageWithCapInsets({h / 2, 10, h / 2, pw - 10}, os::gfx::ResizingMode::Stretch),
        ControlStateNormal);
  }
  hint->setTitle_forState("点击分享给你的好友一起观看吧", ControlStateNormal);
  shareTipView_->addSubview(hint);
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addAction(os::bindWeak(this, [](PXOverlaySharing& self, GestureRecognizer&) {
    self.shareTipAction();
  }));
  shareTipView_->addGestureRecognizer(tap);
  root->addSubview(shareTipView_);
  // Cleared in memory for this screen and stored for later ones. It counts as seen once shown,
  // whether or not it is tapped.
  needShareTip = false;
  auto& defaults = os::UserDefaults::standard();
  defaults.setBool_forKey(true, kShareTipKey);
  defaults.synchronize();
}

void PXOverlaySharing::shareTipAction() {
  if (shareTipView_) shareTipView_->removeFromSuperview();
  shareTipView_.reset();
}

void PXOverlaySharing::setUpSharing() {
  auto& defaults = os::UserDefaults::standard();
  // A key that was never stored reads as false, so a first run needs both tips. This must run
  // before showClearTip and clearTipAction, as both flags start out true and would bring back tips
  // already seen.
  needShareTip = !defaults.boolForKey(kShareTipKey);
  needClearTip = !defaults.boolForKey(kClearTipKey);
  if (room_->shareButton)
    room_->shareButton->addAction_forControlEvents(
        os::bindWeak(this, [](PXOverlaySharing& self, Control&, Event*) {
          self.shareViewAppear();
        }),
        ControlEventTouchUpInside);
}

void PXOverlaySharing::showClearTip() {
  if (room_->isAnchor || !needClearTip || !room_->isViewLoaded()) return;
  auto root = room_->root;
  // The member is set before addClearTipSwipe runs, which does nothing while it is null.
  clearTipView_ = std::make_shared<View>(root->bounds());
  clearTipView_->setBackgroundColor(Color::black().withAlpha(0.5));
  auto hand = std::make_shared<ImageView>(os::gfx::Image::named("pic_slide_hand"));
  hand->setCenter({root->width() / 2, root->height() / 2});
  clearTipView_->addSubview(hand);
  // Placed from the hand's bottom edge, so the hand has to be centred first.
  auto label = std::make_shared<Label>(makeRect(0, hand->bottom() + 12, root->width(), 20));
  label->setText("右滑清空屏幕");
  label->setFont(os::gfx::Font::systemFont(16));
  label->setTextColor(PXAppUtils::colorWithHexString("#cccccc"));
  label->setTextAlignment(TextAlignment::Center);
  clearTipView_->addSubview(label);
  root->addSubview(clearTipView_);
  addClearTipSwipe();
  auto& defaults = os::UserDefaults::standard();
  // Stored on showing, so a viewer who leaves without swiping does not get the tip again in the
  // next room.
  defaults.setBool_forKey(true, kClearTipKey);
  defaults.synchronize();
}

void PXOverlaySharing::addClearTipSwipe() {
  if (!clearTipView_) return;
  auto swipe = std::make_shared<SwipeGestureRecognizer>();
  swipe->direction = SwipeDirectionRight;
  std::weak_ptr<PXOverlaySharing> weak = weakSelf<PXOverlaySharing>();
  swipe->addAction([weak](GestureRecognizer& r) {
    // Acting on the ended state alone makes one swipe run the action once.
    if (r.state() != GestureState::Ended) return;
    if (auto self = weak.lock()) self->clearTipAction();
  });
  clearTipView_->addGestureRecognizer(swipe);
}

// Does nothing if no sheet was ever made, and does not make one. The sheet itself is kept, so the
// next share shows the same one.
void PXOverlaySharing::dismissSheet() {
  if (shareSheet_) shareSheet_->sheetDismiss();
}
