#pragma once
// PXOverlayGifts — gifts on the room overlay: the catalogue, the gift sheet and
// sending, the recharge offer, the Kernix counter with its ranking, and the room's
// gift events (type 10) with their banners on two tracks and the expensive-gift
// stages. The wallet shown on the sheet is the room's: the red pockets and paid
// danmaku change it through this piece.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/runloop/RunLoop.h"
#include "room/overlay/PXOverlayRoom.h"

class PXCarAnimate;
class PXExpensiveGiftAnimate;
class PXExpensiveGiftAnimateDelegate;
class PXGiftAnimate;
class PXGiftMessage;
class PXGiftModel;
class PXGiftSheetView;
class PXGiftSheetViewDelegate;
class PXNormalGifAnimate;
class PXlanbojiniCarAnimate;

class PXOverlayGifts final : public os::Object {
 public:
  static constexpr double kGiftFeederInterval = 0.5;
  static constexpr const char* kGiftLineColor = "#fd8baa";
  // Banners one quantity may make: a count from a hostile or broken sender cannot fill
  // the tracks for hours (1314 makes 135). Beyond it the run starts later and still
  // ends on the whole count.
  static constexpr std::int32_t kMaxComboBanners = 200;
  static constexpr double kGiftBannerWidth = 204, kGiftBannerHeight = 36;

  explicit PXOverlayGifts(std::shared_ptr<PXOverlayRoom> room) : room_(std::move(room)) {}
  ~PXOverlayGifts() override;
  static std::shared_ptr<PXOverlayGifts> create(std::shared_ptr<PXOverlayRoom> room);

  // The sheet (shown on demand) and the Kernix counter below the anchor bar.
  void setUpGiftViews();
  // The banners and stages and the 0.5 s feeder.
  void setUpGiftAnimates();

  // The catalogue: loaded silently as the view loads (requestInitializeData), and
  // again, opening the sheet when it arrives, when the gift button finds it empty.
  void requestInitializeData();
  void getGiftList(bool preload);
  // The gift button (viewers only): the sheet, unless the anchor has blacklisted the viewer.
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
  // Closes the sheet when there is one.
  void dismissSheet();
  // The wallet after a send or a grab.
  void setBalance(std::int64_t balance);
  void addToBalance(std::int64_t amount);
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

  // A type-10 room message, on the room channel's queue: one chat line, the Kernix
  // counter, and either a banner or an expensive-gift stage; a quantity becomes a run
  // of banners counting up on one track. What touches the overlay runs on the main
  // thread, in arrival order.
  void receivedGiftMessage(const PXLiveMessageRef& message);
  // The combo expansion: the copies, one per banner, counting up to `total` in steps
  // of 10 while 10 or more remain, then 1 (`start` is not used).
  std::vector<std::shared_ptr<PXGiftMessage>> lianfagiftTimer(const PXLiveMessageRef& message,
                                                             const std::shared_ptr<PXGiftMessage>& event,
                                                             std::int32_t start, std::int32_t total);
  // Puts an event on one of the two track queues (main thread).
  void giftAnimateWithLiveMessge(const std::shared_ptr<PXGiftMessage>& event);
  // Starts an expensive stage or puts the event on the wait list (main thread).
  void giftBigAnimateWithLiveMessge(const std::shared_ptr<PXGiftMessage>& event);
  // One tick of the feeder: each track's next event to its banner.
  void giftTimerAction();
  // A stage is done: the oldest waiting expensive gift starts when its stage is free.
  void giftAnimate_finshed(PXExpensiveGiftAnimate& animate, bool finished);
  // Puts a stage on top of the content page, beneath the red-pocket cards.
  void placeExpensiveGiftStage(const std::shared_ptr<PXExpensiveGiftAnimate>& stage);
  // Stops the feeder (the room closes).
  void stopGiftLink();
  // Removes every running banner and stage animation (the overlay goes away).
  void clearGiftAnimations();

  std::deque<std::shared_ptr<PXGiftMessage>> giftMessageArray01, giftMessageArray02, expensiveGiftArray;
  std::shared_ptr<PXGiftAnimate> giftAnimate01, giftAnimate02;
  std::shared_ptr<PXNormalGifAnimate> normalGifAnimate;
  std::shared_ptr<PXCarAnimate> carAnimate;
  std::shared_ptr<PXlanbojiniCarAnimate> lanbojinicarAnimate;
  std::shared_ptr<os::Timer> giftLink() const { return giftLink_.lock(); }

 private:
  std::shared_ptr<PXOverlayRoom> room_;
  // The views that leave with the bottom bar while the sheet is up.
  std::vector<std::shared_ptr<os::ui::View>> giftsBottomBarViews();
  std::shared_ptr<PXGiftSheetView> giftSheetView_;
  std::shared_ptr<PXGiftSheetViewDelegate> giftSheetDelegate_;
  std::shared_ptr<os::ui::Button> accountView_;
  std::int64_t kernixCount_ = 0;
  std::function<void()> redPocketEntryBlock_;
  std::shared_ptr<os::Object> rechargeAlertDelegate_;
  std::weak_ptr<os::Timer> giftLink_;
  // Tells this piece when a stage is done (the stages hold their delegate weakly).
  std::shared_ptr<PXExpensiveGiftAnimateDelegate> giftStageDelegate_;
};
