#pragma once
// PXLiveInteractionController — the room overlay that viewers and anchors share, on
// top of the video. This is its hosting surface: what the watching screen and the
// anchor's screen give it and tell it. The room's conversation, message pump,
// chat, gifts and the rest of the overlay build on it.
//
// The host gives it the room model (the host's very object), itself as the current
// controller, a close block (run by the overlay's close button) and the media
// player, adds its view on top of the video and forwards its appearance. It then
// tells it when the room's information is ready (`liveInfoPrepare`: the first call
// counts, later ones change nothing), when the stream can take the viewer's input
// (`userInteractionPrepared`), and when the room closes (`closeLiveRoomOperation`).
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/ui/Button.h"
#include "os/ui/ViewController.h"

class PXLiveRoomModel;
class PXGiftModel;
class PXGiftSheetView;
class PXGiftSheetViewDelegate;
namespace os::media {
class MediaPlayer;
}

class PXLiveInteractionController : public os::ui::ViewController {
  OS_CLASS(PXLiveInteractionController, os::ui::ViewController)
 public:
  PXLiveInteractionController() = default;

  std::shared_ptr<PXLiveRoomModel> liveRoomModel() const { return liveRoomModel_; }
  void setLiveRoomModel(std::shared_ptr<PXLiveRoomModel> model) { liveRoomModel_ = std::move(model); }
  // The screen hosting the overlay (held weakly).
  os::ui::ViewControllerRef currentController() const { return currentController_.lock(); }
  void setCurrentController(const os::ui::ViewControllerRef& controller) { currentController_ = controller; }
  void setCloseBlock(std::function<void()> block) { closeBlock_ = std::move(block); }
  std::shared_ptr<os::media::MediaPlayer> playerController() const { return playerController_.lock(); }
  void setPlayerController(const std::shared_ptr<os::media::MediaPlayer>& player) { playerController_ = player; }

  void loadView() override;

  // The room's information is ready (the first call counts).
  void liveInfoPrepare();
  // The stream is up: the viewer's input may start.
  void userInteractionPrepared();
  // The room closes: timers stop and the room's conversation is left.
  void closeLiveRoomOperation();

  // The close control: runs the close block.
  void closeButtonClick();
  std::shared_ptr<os::ui::Button> closeButton() const { return closeButton_; }

  // What the host has told the overlay (read by tests and by the overlay's parts).
  bool isLiveInfoPrepared() const { return liveInfoPrepared_; }
  int userInteractionPreparedCount() const { return interactionPrepared_; }
  bool isClosed() const { return closed_; }

  // The overlay's concerns each keep their operations and state in a section of
  // their own below, and their code in a file of their own
  // (PXLiveInteractionController<Concern>.cpp).

  // ---- screen, bottom bar and sheets ----

  // ---- room conversation ----

  // ---- message pump, watchers and likes ----

  // ---- room messages by type ----

  // ---- lines and animations ----

  // ---- chat sending and danmaku ----

  // ---- user card and anchor bar ----

  // ---- moderation ----

  // ---- sharing and tips ----

  // ---- gifts ----
  // The catalogue: loaded silently as the view loads (requestInitializeData), and
  // again, opening the sheet when it arrives, when the gift button finds it empty.
  void requestInitializeData();
  void getGiftList(bool preload);
  // The gift button (viewers only): the sheet, unless the anchor has blacklisted
  // the viewer.
  void giftsViewAppear();
  // The sheet starts to slide out: the bottom bar comes back.
  void giftSheetViewWillDismiss();
  // The sheet's requests: count 1 (flag = type) and a quantity (flag = type).
  void sendGift_type(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type);
  void sendGift_type_num(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type, std::int64_t num);
  // The one place that posts "gift.sendGift"; the red-pocket entry opens the
  // red-pocket dispatch instead.
  void sendGift_num_flag(const std::shared_ptr<PXGiftModel>& gift, std::int64_t num, std::int64_t flag);
  // Too few diamonds (result 600): "提示" with the server's text, "取消" and "充值";
  // "充值" (index 1) pushes the diamond purchase screen without animation.
  void showRechargeAlert(const std::string& message);
  void rechargeAlertClicked(long index);
  // Made on first use; the sheet is 243 high and as wide as the overlay.
  std::shared_ptr<PXGiftSheetView> giftSheetView();
  std::shared_ptr<os::ui::Button> giftButton();
  // The Kernix counter: the anchor's Kernix points in this live; it never goes down.
  std::shared_ptr<os::ui::Button> accountView();
  std::int64_t kernixCount() const { return kernixCount_; }
  void updateAccount(std::int64_t total);
  void setKernixNumBtn(std::int64_t count);
  void confirmKernix();
  // Opens the contribution ranking of this anchor and live.
  void accountAction();
  // The counter's first value (the room model's income, else the server's).
  void initializeKernixCount();
  // Hook for the red-pocket dispatch (the red-pocket entry of the sheet).
  void setRedPocketEntryBlock(std::function<void()> block) { redPocketEntryBlock_ = std::move(block); }

  // ---- red pockets ----

  // ---- room elf ----

 private:
  std::shared_ptr<PXLiveRoomModel> liveRoomModel_;
  std::weak_ptr<os::ui::ViewController> currentController_;
  std::function<void()> closeBlock_;
  std::weak_ptr<os::media::MediaPlayer> playerController_;
  std::shared_ptr<os::ui::Button> closeButton_;
  bool liveInfoPrepared_ = false;
  int interactionPrepared_ = 0;
  bool closed_ = false;

  // ---- screen, bottom bar and sheets (state) ----

  // ---- room conversation (state) ----

  // ---- message pump, watchers and likes (state) ----

  // ---- room messages by type (state) ----

  // ---- lines and animations (state) ----

  // ---- chat sending and danmaku (state) ----

  // ---- user card and anchor bar (state) ----

  // ---- moderation (state) ----

  // ---- sharing and tips (state) ----

  // ---- gifts (state) ----
  // Adds the gift button (viewers), the Kernix counter and makes the sheet.
  void setUpGiftViews();
  // The views that leave with the bottom bar while the sheet is up.
  std::vector<std::shared_ptr<os::ui::View>> giftsBottomBarViews();
  std::shared_ptr<PXGiftSheetView> giftSheetView_;
  std::shared_ptr<PXGiftSheetViewDelegate> giftSheetDelegate_;
  std::shared_ptr<os::ui::Button> giftButton_;
  std::shared_ptr<os::ui::Button> accountView_;
  std::int64_t kernixCount_ = 0;
  std::function<void()> redPocketEntryBlock_;
  std::shared_ptr<os::Object> rechargeAlertDelegate_;

  // ---- red pockets (state) ----

  // ---- room elf (state) ----
};
