#pragma once
// PXOverlayCards — who is in the room, on the overlay: the anchor bar (its avatar
// opens the anchor's card, its follow button follows the anchor), the audience row
// beside it ("live.watchers", the top givers first, refreshed every 17th pump tick
// and paged as it scrolls), and the room's one user card with following, chatting,
// mentioning and visiting. The card's manage and report buttons run what the
// moderation piece sets.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/public/PXChatControllerDelegate.h"
#include "os/core/Object.h"
#include "os/ui/CollectionView.h"
#include "room/overlay/PXOverlayRoom.h"

class PXAnchorInfoView;
class PXUserReveal;

class PXOverlayCards final : public os::Object,
                             public os::ui::CollectionViewDataSource,
                             public os::ui::CollectionViewDelegate,
                             public PXChatControllerDelegate {
 public:
  // Where the anchor bar rests (it rises with the keyboard and comes back here).
  static constexpr double kAnchorBarX = 8, kAnchorBarY = 26, kAnchorBarWidth = 109;
  // The audience row starts this far right of the anchor bar and ends this far from
  // the screen's right edge (as the room id below it).
  static constexpr double kAudienceRowGap = 18, kAudienceRowRightMargin = 10;

  explicit PXOverlayCards(std::shared_ptr<PXOverlayRoom> room) : room_(std::move(room)) {}
  static std::shared_ptr<PXOverlayCards> create(std::shared_ptr<PXOverlayRoom> room);

  // A chat opened from the user card has this piece as its delegate; it asks nothing.
  void enterOtherHomePage_uid(PXChatController&, const std::string&) override {}

  // The audience row on the main view (the screen is being built).
  void placeAudienceRow();
  // The anchor bar on the overlay's view, above the pages.
  void placeAnchorBar();
  // The room's information is ready: the anchor bar shows the anchor and the count.
  void showAnchor();
  // The row starts 18 right of the anchor bar and ends 10 short of the right edge
  // (0.2 s animation).
  void resetWatcherViewOrigin();
  void updateWatcherCount(std::int64_t count);
  // Asks for one page of watchers (page 1 starts the row afresh with the top givers first).
  void getWatcherViewWithPageNumber(std::int32_t page);
  std::shared_ptr<os::ui::CollectionView> watcherView;
  std::vector<PXLiveMessageRef> watcherArray;
  std::int32_t WatcherPage = 1;

  // The anchor bar (made on first use, 109 by 36 at (8, 26)).
  std::shared_ptr<PXAnchorInfoView> anchorInfoView();
  // The room's one user card, made on first use; every access ends editing in the
  // overlay's view (the keyboard closes).
  std::shared_ptr<PXUserReveal> userReveal();
  // The card goes (when there is one).
  void dismissCard();
  // Asks "user.infoFree" type 3 for the user and shows the card (nothing cached).
  void getUserRevealWithTid(const std::string& tid);
  // The card's buttons.
  void addFocus();
  void chat();
  void atSomebody();
  void userIndex();
  void setManageAction(std::function<void()> action) { manageAction_ = std::move(action); }
  void setReportAction(std::function<void()> action) { reportAction_ = std::move(action); }
  // "mobile.relationsHandle": type 1 follow, 2 unfollow; "lid" when `uid` is the
  // room's anchor. `block` runs on success.
  void addFocusRequestWithUid_type_block(const std::string& uid, std::int32_t type, std::function<void()> block);
  // The anchor bar's follow button.
  void anchorFocusClick();
  // The follow state of the room's anchor changed (card, chat, home page): the bar
  // shows or hides its follow button.
  void anchorFollowChanged(bool followed);
  // For the chat and home page opened from the card: a follow change of the room's
  // anchor there reaches the anchor bar.
  std::function<void(bool, const std::string&)> anchorFollowWatcher();

  std::size_t collectionView_numberOfItemsInSection(os::ui::CollectionView& cv, std::size_t section) override;
  os::ui::CollectionViewCellRef collectionView_cellForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                      const os::ui::IndexPath& ip) override;
  void collectionView_didSelectItemAtIndexPath(os::ui::CollectionView& cv, const os::ui::IndexPath& ip) override;
  std::optional<os::Size> collectionView_layout_sizeForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                       os::ui::CollectionViewLayout& layout,
                                                                       const os::ui::IndexPath& ip) override;
  std::optional<os::EdgeInsets> collectionView_layout_insetForSectionAtIndex(os::ui::CollectionView& cv,
                                                                             os::ui::CollectionViewLayout& layout,
                                                                             std::size_t section) override;
  std::optional<double> collectionView_layout_minimumLineSpacingForSectionAtIndex(os::ui::CollectionView& cv,
                                                                                  os::ui::CollectionViewLayout& layout,
                                                                                  std::size_t section) override;
  std::optional<double> collectionView_layout_minimumInteritemSpacingForSectionAtIndex(
      os::ui::CollectionView& cv, os::ui::CollectionViewLayout& layout, std::size_t section) override;
  void scrollViewWillBeginDragging(os::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(os::ui::ScrollView& scrollView) override;

 private:
  static double audienceRowWidth(double x, double screenWidth);
  std::shared_ptr<PXOverlayRoom> room_;
  std::shared_ptr<PXAnchorInfoView> anchorInfoView_;
  std::shared_ptr<PXUserReveal> userReveal_;
  std::function<void()> manageAction_, reportAction_;
};
