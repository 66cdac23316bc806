#pragma once
// PXOverlayChat — writing in the room: the send bar and its checks, chat lines
// through the messaging client (type 1, into the room conversation), paid danmaku
// ("msg.sendDanmaku", the wallet is the gift sheet's), and the bar, the overlay and
// the anchor bar following the keyboard.

#include <memory>
#include <string>

#include "os/core/Object.h"
#include "os/system/NotificationCenter.h"
#include "room/overlay/PXOverlayRoom.h"

class PXLiveSendMessageBar;
class PXOverlayGifts;

class PXOverlayChat final : public os::Object {
 public:
  static constexpr const char* kChatPlaceholder = "一次最多输入30个字哦";
  static constexpr const char* kDanmakuPlaceholder = "1钻石一条";
  static constexpr const char* kSilencedText = "您在此直播间的发言已被禁止";
  static constexpr const char* kDisconnectedText = "与消息服务器断开连接";

  // `anchorBar` rises with the keyboard, as the overlay does.
  PXOverlayChat(std::shared_ptr<PXOverlayRoom> room, std::shared_ptr<PXOverlayGifts> gifts,
                std::shared_ptr<os::ui::View> anchorBar)
      : room_(std::move(room)), gifts_(std::move(gifts)), anchorBar_(std::move(anchorBar)) {}
  static std::shared_ptr<PXOverlayChat> create(std::shared_ptr<PXOverlayRoom> room,
                                               std::shared_ptr<PXOverlayGifts> gifts,
                                               std::shared_ptr<os::ui::View> anchorBar);

  // The screen is built: the chat button opens the bar.
  void placeViews();
  // The writing bar, made on first read just below the overlay's visible area.
  std::shared_ptr<PXLiveSendMessageBar> sendMessageBar();
  // Opens the bar for writing unless the user is blacklisted by the anchor or
  // silenced in the room.
  void sendMessageBarAppear();
  // Opens the bar and, once its field has the keyboard, puts `text` in it.
  void mentionInSendBar(const std::string& text);
  void danmakuSwitchChange();
  // The bar's send: a danmaku ("msg.sendDanmaku") with the switch on, otherwise a
  // chat line (type 1) through the messaging client; the text is cleared after
  // every attempt, and kept after a refusal.
  void sendMessageStep();
  void sendDanmaku(const std::string& text);
  // The bar and the overlay follow the keyboard (through KRKeyboardManager).
  void keyboardWillChangeFrameNotification(const os::Notification& notification);
  void keyboardWillHideNotification(const os::Notification& notification);
  // While the overlay is on screen the app's keyboard avoidance is off and the
  // overlay takes the keyboard's notifications.
  void chatViewWillAppear();
  void chatViewWillDisappear();
  // The sheet in the lower half closed: the overlay takes the keyboard's notifications back.
  void sheetClosed();

 private:
  std::shared_ptr<PXOverlayRoom> room_;
  std::shared_ptr<PXOverlayGifts> gifts_;
  std::shared_ptr<os::ui::View> anchorBar_;
  std::shared_ptr<PXLiveSendMessageBar> sendMessageBar_;
  std::shared_ptr<os::Object> keyboardDelegate_;
  void setPlaceholder(const std::string& text);
};
