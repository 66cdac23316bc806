// The room overlay's writing: the bar and its checks, chat lines through the
// messaging client, paid danmaku, and the bar and overlay following the keyboard.

#include "app/net/Api.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "framework/screen/KRKeyboardManager.h"
#include "messaging/public/PXXMPPManager.h"
#include "os/runloop/Bind.h"
#include "os/ui/AlertView.h"
#include "os/ui/Animation.h"
#include "os/ui/Keyboard.h"
#include "os/ui/Window.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXOverlayChat.h"
#include "room/overlay/PXOverlayCards.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXLiveSendMessageBar.h"

using namespace os::ui;

namespace {

// Takes the keyboard's notifications for the overlay (KRKeyboardManager serves one
// delegate at a time).
class OverlayKeyboardDelegate : public os::Object, public KRKeyboardManagerDelegate {
 public:
  // PXOverlayChat keeps this object in keyboardDelegate_, so the way back is weak; a strong
  // pointer would keep both alive.
  explicit OverlayKeyboardDelegate(std::weak_ptr<PXOverlayChat> piece) : piece_(std::move(piece)) {}
  void keyboardWillChangeFrameNotification(const os::Notification& note) override {
    if (auto o = piece_.lock()) o->keyboardWillChangeFrameNotification(note);
  }
  void keyboardWillHideNotification(const os::Notification& note) override {
    if (auto o = piece_.lock()) o->keyboardWillHideNotification(note);
  }

 private:
  std::weak_ptr<PXOverlayChat> piece_;
};

double chatKeyboardDuration(const os::Notification& note) {
  os::Value v = note.userInfo().get(Keyboard::kAnimationDurationUserInfoKey);
  // A missing or non-numeric duration falls back to the keyboard's default, so the callers always
  // have a length to animate with.
  return v.numericValue().value_or(Keyboard::kAnimationDuration);
}

std::optional<os::Rect> chatKeyboardEndFrame(const os::Notification& note) {
  os::Value v = note.userInfo().get(Keyboard::kFrameEndUserInfoKey);
  // The kind is checked before the rectangle is read. Without a usable rectangle the caller leaves
  // the layout alone.
  if (!v.isBoxed() || v.boxed().kind != os::Boxed::Kind::Rect) return std::nullopt;
  return v.boxed().rect;
}

}  // namespace

// ---------------------------------------------------------------- the bar

std::shared_ptr<PXOverlayChat> PXOverlayChat::create(std::shared_ptr<PXOverlayRoom> room,
                                                     std::shared_ptr<PXOverlayGifts> gifts,
                                                     std::shared_ptr<os::ui::View> anchorBar) {
  auto chat = std::make_shared<PXOverlayChat>(room, std::move(gifts), std::move(anchorBar));
  // The mention comes from the user card's button, PXOverlayCards::atSomebody; the two pieces meet
  // only through the room's signals.
  listen(room->mentionRequested, chat.get(), &PXOverlayChat::mentionInSendBar);
  listen(room->sheetClosed, chat.get(), &PXOverlayChat::sheetClosed);
  return chat;
}

void PXOverlayChat::placeViews() {
  if (auto button = room_->messageButton)
    button->addAction_forControlEvents(
        os::bindWeak(this, [](PXOverlayChat& self, Control&, Event*) { self.sendMessageBarAppear(); }),
        ControlEventTouchUpInside);
}

void PXOverlayChat::mentionInSendBar(const std::string& text) {
  sendMessageBarAppear();
  // Refused (silenced, blocked): the field never got the keyboard.
  auto bar = sendMessageBar();
  if (!bar || !bar->textField || !bar->textField->isFirstResponder()) return;
  // Replaces whatever draft was in the field; it does not add to it.
  bar->textField->setText(text);
  // The field's text was set, not typed: the send button follows it all the same.
  bar->textDidChange();
}

std::shared_ptr<PXLiveSendMessageBar> PXOverlayChat::sendMessageBar() {
  if (sendMessageBar_) return sendMessageBar_;
  auto root = room_->root;
  double W = root ? root->width() : Screen::main().bounds().size.width;
  double H = root ? root->height() : Screen::main().bounds().size.height;
  // At y = H the bar lies just below the root's bottom edge, out of sight until the keyboard
  // handler lifts it. On a root 667 high it covers 667 to 711.
  sendMessageBar_ = PXLiveSendMessageBar::create(makeRect(0, H, W, 44));
  if (root) root->addSubview(sendMessageBar_);
  setPlaceholder(kChatPlaceholder);
  std::weak_ptr<PXOverlayChat> weak = weakSelf<PXOverlayChat>();
  sendMessageBar_->barrageSwitch->addAction_forControlEvents(
      os::bindWeak(weak, [](PXOverlayChat& self, Control&, Event*) {
        self.danmakuSwitchChange();
      }),
      ControlEventValueChanged);
  // The bar refers to the overlay without owning it.
  sendMessageBar_->setShouldSendMessage(os::bindWeak(weak, &PXOverlayChat::sendMessageStep));
  return sendMessageBar_;
}

void PXOverlayChat::setPlaceholder(const std::string& text) {
  // Uses the field directly, without a null test, because it is called while sendMessageBar() is
  // still building the bar. It must therefore run after sendMessageBar_ is assigned.
  sendMessageBar_->textField->setAttributedPlaceholder(os::gfx::AttributedString(
      text, os::gfx::TextAttributes::withColor(PXAppUtils::colorWithHexString("#cccccc"))));
}

void PXOverlayChat::danmakuSwitchChange() {
  auto bar = sendMessageBar();
  setPlaceholder(bar->barrageSwitch->isOn() ? kDanmakuPlaceholder : kChatPlaceholder);
}

void PXOverlayChat::sendMessageBarAppear() {
  auto room = room_->model;
  // Both refusals return before the keyboard is touched. The field then does not become first
  // responder here, which is what mentionInSendBar tests.
  if (room && room->isBlockedByAnchor()) return UIViewControllerToast::showMessage(PXLiveRoomModel::kBlockedText);
  if (room && room->forbid) return UIViewControllerToast::showMessage(kSilencedText);
  if (!keyboardDelegate_)
    keyboardDelegate_ = std::make_shared<OverlayKeyboardDelegate>(weakSelf<PXOverlayChat>());
  // Set before the field becomes first responder, so that the keyboard's notification finds this
  // delegate; otherwise the bar would stay below the screen.
  KRKeyboardManager::shared()->setDelegate(keyboardDelegate_);
  sendMessageBar()->textField->becomeFirstResponder();
}

void PXOverlayChat::chatViewWillAppear() {
  // The keyboard handlers below move the views themselves, so the platform's own avoidance is
  // switched off to keep the two from shifting them together. chatViewWillDisappear switches it on
  // again.
  Keyboard::shared().setAvoidanceEnabled(false);
  if (!keyboardDelegate_)
    keyboardDelegate_ = std::make_shared<OverlayKeyboardDelegate>(weakSelf<PXOverlayChat>());
  KRKeyboardManager::shared()->setDelegate(keyboardDelegate_);
}

void PXOverlayChat::sheetClosed() {
  // A chat in the sheet took the keyboard's notifications and gave them up as it went:
  // the room's fields (the red-pocket amount above all) follow the keyboard again.
  if (!room_->appeared) return;
  // Made once and reused, so the pointer later given to removeKeyboardDelegate is the one that was
  // set.
  if (!keyboardDelegate_)
    keyboardDelegate_ = std::make_shared<OverlayKeyboardDelegate>(weakSelf<PXOverlayChat>());
  KRKeyboardManager::shared()->setDelegate(keyboardDelegate_);
}

void PXOverlayChat::chatViewWillDisappear() {
  Keyboard::shared().setAvoidanceEnabled(true);
  if (keyboardDelegate_) KRKeyboardManager::shared()->removeKeyboardDelegate(keyboardDelegate_.get());
}

// ---------------------------------------------------------------- sending

void PXOverlayChat::sendMessageStep() {
  auto bar = sendMessageBar();
  auto room = room_->model;
  // Checked again at sending, since the room's state may have changed after the bar opened.
  // Returning here keeps the typed text in the field.
  if (room && room->isBlockedByAnchor()) return UIViewControllerToast::showMessage(PXLiveRoomModel::kBlockedText);
  if (room && room->forbid) return UIViewControllerToast::showMessage(kSilencedText);
  std::string text = bar->textField->text();
  if (bar->barrageSwitch->isOn()) {
    sendDanmaku(text);
  } else {
    auto xmpp = PXXMPPManager::instance();
    // Only chat lines need the messaging client; danmaku goes through the api and is not held back
    // by a lost connection. The text stays in the field for another try.
    if (!xmpp || !xmpp->isConnected()) return UIViewControllerToast::showMessage(kDisconnectedText);
    auto user = PXUserInfoManager::instance();
    auto line = std::make_shared<PXLiveMessage>();
    line->uid = PXUserInfoManager::currentUid();
    line->roomId = room ? room->liveId : 0;
    // Without user details the line still goes out with its uid, but name, head and level are not
    // filled in.
    if (user && user->userInfo) {
      line->name = user->userInfo->name;
      line->head = user->userInfo->head;
      line->level = user->userInfo->level;
    }
    line->body = PXAppUtils::normalStrWithStr(text);
    line->time = PXAppUtils::nowDateString();
    line->type = 1;
    line->admin = room ? room->admin : 0;
    if (room) line->conversationId = room->conversationId;
    // Without the room's conversation nothing is sent.
    xmpp->sendLiveMessage_withConversation(line->toJSON(), room_->imConversation);
  }
  // Reached on both paths without waiting for an answer, so a danmaku's text leaves the field
  // before its reply arrives.
  bar->setTextNull();
}

void PXOverlayChat::sendDanmaku(const std::string& text) {
  auto room = room_->model;
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"liveId", std::to_string(room ? room->liveId : 0)},
                        {"body", text}};
  api::post("msg.sendDanmaku", params, os::bindWeak(this, [](const std::shared_ptr<PXOverlayChat>& self, const api::Reply& r) {
    // The outcomes are tried in order: a request error shows its own text, an accepted line
    // updates the balance, result 600 leads to the recharge alert, and anything else shows the
    // reply's msg.
    if (r.error) return UIViewControllerToast::showMessage(r.error->domain);
    if (r.state) {
      // The line itself shows when the room announces it (type 4).
      self->gifts_->setBalance(r.dict.get("balance").toInt());
      return;
    }
    if (r.result.toInt() == 600) {
      // Editing ends first, so the keyboard is on its way out when the alert comes up.
      if (auto window = Window::keyWindow()) window->endEditing(true);
      return self->gifts_->showRechargeAlert(r.msg);
    }
    UIViewControllerToast::showMessage(r.msg);
  }));
}

// ---------------------------------------------------------------- the keyboard

void PXOverlayChat::keyboardWillChangeFrameNotification(const os::Notification& note) {
  auto end = chatKeyboardEndFrame(note);
  auto root = room_->root;
  if (!end || !root) return;
  double duration = chatKeyboardDuration(note);
  // The overlay moves only when the keyboard belongs to the bar's field. For any other field the
  // end frame and duration are passed on through keyboardMovedBesideChat.
  if (sendMessageBar_ && sendMessageBar_->textField->isFirstResponder()) {
    double H = root->height();
    double top = end->origin.y;
    std::weak_ptr<PXOverlayChat> weak = weakSelf<PXOverlayChat>();
    View::animateWithDuration(duration + 0.05, [weak, H, top] {
      auto self = weak.lock();
      if (!self) return;
      // With a root 667 high and the keyboard's top at 409, the bar goes to 409 - 44 = 365 and the
      // main view to -(667 - 409) = -258, while the bottom view drops to 667, just out of sight.
      self->sendMessageBar_->setY(top - self->sendMessageBar_->height());
      if (self->room_->bottomView) self->room_->bottomView->setY(H);
      // The whole overlay rises by the keyboard's height, the anchor bar with it.
      if (self->room_->mainView) self->room_->mainView->setY(-(H - top));
      if (self->anchorBar_) self->anchorBar_->setY(-(H - top));
    });
  } else {
    room_->keyboardMovedBesideChat.send(*end, duration);
  }
}

void PXOverlayChat::keyboardWillHideNotification(const os::Notification& note) {
  auto root = room_->root;
  if (!root) return;
  double duration = chatKeyboardDuration(note);
  double H = root->height();
  std::weak_ptr<PXOverlayChat> weak = weakSelf<PXOverlayChat>();
  // Runs whichever field had the keyboard, so each view is tested before use. The positions are
  // absolute, not offsets, so a repeated notification ends in the same layout.
  View::animateWithDuration(duration + 0.05, [weak, H] {
    auto self = weak.lock();
    if (!self) return;
    if (self->sendMessageBar_) self->sendMessageBar_->setY(H);
    // Back against the bottom edge: a view 50 high on a root of 667 returns to 617.
    if (self->room_->bottomView) self->room_->bottomView->setY(H - self->room_->bottomView->height());
    if (self->room_->mainView) self->room_->mainView->setY(0);
    if (self->anchorBar_) self->anchorBar_->setY(PXOverlayCards::kAnchorBarY);
  });
  // Sent for the bar's own field too, unlike keyboardMovedBesideChat.
  room_->keyboardHiding.send(duration);
}
