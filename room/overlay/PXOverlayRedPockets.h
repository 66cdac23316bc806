#pragma once
// PXOverlayRedPockets — the room's red pockets on the overlay: the list of ids the
// user may still open (kept in step with room messages 15 and 16), the red-pocket
// button and its count badge, the dispatch panel, the open card and the two result
// cards with their luck list. Every exchange is "live.packet". The wallet is the
// gift sheet's (the gifts piece).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gifts/public/PXChatRedpocketView.h"
#include "gifts/public/PXDispatchRedPocketView.h"
#include "gifts/public/PXLuckPocketViews.h"
#include "gifts/public/PXOpenPocketView.h"
#include "gifts/public/PXRedPocketModels.h"
#include "os/core/Object.h"
#include "os/runloop/RunLoop.h"
#include "room/overlay/PXOverlayRoom.h"

class PXOverlayGifts;

class PXOverlayRedPockets final : public os::Object {
 public:
  static constexpr double kDispatchResetDelay = 30.0;
  static constexpr std::size_t kLongestAmount = 5;
  static constexpr double kDispatchFieldPadding = 32;

  PXOverlayRedPockets(std::shared_ptr<PXOverlayRoom> room, std::shared_ptr<PXOverlayGifts> gifts)
      : room_(std::move(room)), gifts_(std::move(gifts)) {}
  static std::shared_ptr<PXOverlayRedPockets> create(std::shared_ptr<PXOverlayRoom> room,
                                                     std::shared_ptr<PXOverlayGifts> gifts);

  // Set-up when the view loads: count 0, page 1, the cards' backdrops, the room's list.
  void redPocketsDidLoad();
  // "live.packet" type 5: the red pockets open in the room.
  void getLivePocketList();
  // Reading the count shows or hides the button and badge by the list.
  std::int32_t redpockCount();
  void setRedpockCount(std::int32_t count) { redpockCount_ = count; }
  void updateRedpocketCount();
  void redpocketCountReduceWithPocketID(std::int32_t pocketId);
  // Type 1, then the dispatch panel.
  void getPocketInfoRequestion();
  // The anchor's red-pocket button in the bottom bar.
  void giftBtnClick();
  void textFieldValueChanged(os::ui::TextField& field);
  void resetDispatchView();
  static void setTextFieldRightPadding_forWidth(const std::shared_ptr<os::ui::TextField>& field, double width);
  void didClickSendRedPocketBtn();
  // Type 3 for the newest red pocket of the list / for a chat notice's id.
  void redpocketBtnClick();
  void didClickImageView(const std::string& pocketId);
  // The state query (type 3) for a red pocket id as it is to be sent.
  void askPocketState(const std::string& packetId);
  // Type 4.
  void didClickOpenRedPocketBtn(std::int32_t pocketId);
  // Type 3 with a page: the first page, the next page.
  void didClickCheckBtn(std::int32_t pocketId);
  void loadMoreData(std::int32_t pocketId);
  void didClickCloseBtn();
  void didClickMaskView();
  // The desktop's Escape key: a shown card or the dispatch panel closes as its ✕
  // closes it. False when none shows.
  bool handleEscape();
  void tapGestureWithRedpocketMaskView();
  // Room messages 15 (a new red pocket: its id joins the list) and 16 (emptied).
  void redPocketAnnounced(const PXLiveMessageRef& message);
  void redPocketEmptied(const PXLiveMessageRef& message);
  // What the views report goes to the operations above (the chat rows' red-pocket
  // notices take it as their delegate).
  std::shared_ptr<PXChatRedpocketViewDelegate> redPocketNoticeDelegate();

  std::shared_ptr<PXDispatchRedPocketView> dispatchView();
  std::shared_ptr<PXOpenPocketView> openView();
  std::shared_ptr<PXGoodLuckPocketView> goodLuckView();
  std::shared_ptr<PXBadLuckPocketView> badLuckView();
  std::shared_ptr<PXLiveRedPocketModel> redPocketModel();
  std::shared_ptr<os::ui::Button> redpocketBtn();
  std::shared_ptr<os::ui::Button> pointBtn();
  // The anchor's red-pocket button in the bottom bar (anchors only).
  std::shared_ptr<os::ui::Button> anchorRedPocketButton;
  std::vector<std::string> redPocketArray;
  std::vector<std::shared_ptr<PXLivePocketRecordModel>> redPocketRecordArray;
  std::int32_t currPage = 1;
  std::shared_ptr<os::Timer> dispatchTimer() const { return dispatchTimer_.lock(); }

 private:
  class RedPocketViewsDelegate;
  std::shared_ptr<PXOverlayRoom> room_;
  std::shared_ptr<PXOverlayGifts> gifts_;
  std::shared_ptr<RedPocketViewsDelegate> redPocketViewsDelegate_;
  std::int32_t redpockCount_ = 0;
  std::shared_ptr<PXDispatchRedPocketView> dispatchView_;
  std::shared_ptr<PXOpenPocketView> openView_;
  std::shared_ptr<PXGoodLuckPocketView> goodLuckView_;
  std::shared_ptr<PXBadLuckPocketView> badLuckView_;
  std::shared_ptr<PXLiveRedPocketModel> redPocketModel_;
  std::shared_ptr<os::ui::Button> redpocketBtn_, pointBtn_;
  std::weak_ptr<os::Timer> dispatchTimer_;
  std::shared_ptr<RedPocketViewsDelegate> redPocketViewsDelegate();
  // The room's live id, as the commands send it.
  std::int64_t redPocketLiveId() const;
  void showRedPocketRecords();
  // The cards a gift stage must not cover come back on top of its page.
  void raiseCardsOn(os::ui::View& page);
  // The dispatch panel lifts by a third of a keyboard that rose for its amount field.
  void keyboardMoved(const os::Rect& end, double duration);
  void keyboardHiding(double duration);
  void stopDispatchTimer();
};
