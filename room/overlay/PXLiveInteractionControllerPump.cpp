// The overlay's message pump (one chat line and one entry line per 0.3 s tick, the
// chat list capped at 300 lines), the watcher strip ("live.watchers", refreshed
// every 17th tick), and likes ("live.likeLive" at most once per 3.0 s).

#include <filesystem>
#include <random>

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "os/runloop/Bind.h"
#include "os/ui/TableViewCell.h"
#include "models/PXLiveRoomModel.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXEnterMessageLabel.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXLiveMessageCell.h"
#include "room/overlay/PXWatcherCell.h"
#include "room/overlay/PXZanAnimation.h"

using namespace os::ui;

namespace {
constexpr const char* kMessageCellId = PXLiveMessageCell::kReuseIdentifier;
constexpr const char* kZanDelayKey = "zanDelayAction";
}  // namespace

// ---- the pump ----

void PXLiveInteractionController::startPump() {
  // Stops a pump that is still running before a new one is scheduled. Two at once would drain the
  // buffers at double speed and count the refresh ticks twice.
  if (auto old = messgeLink_.lock()) old->invalidate();
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  messgeLink_ = os::RunLoop::main().scheduleTimer(
      kPumpInterval, true,
      [weak](os::Timer& timer) {
        // The timer holds the overlay weakly and ends itself on the first tick after the overlay
        // is gone, so the pump doesn't keep a closed room alive.
        if (auto self = weak.lock())
          self->timerAction();
        else
          timer.invalidate();
      },
      os::RunLoopMode::Common);
  // Only an empty list gets the welcome line, so starting the pump again in a room that already
  // has lines doesn't repeat it. It goes straight into the list without waiting in the buffer.
  if (liveMessageArray.empty()) {
    // The room's welcome line leads the list.
    auto welcome = std::make_shared<PXLiveMessage>();
    welcome->uid = PXLiveMessage::kSystemUid;
    welcome->html = true;
    auto user = PXUserInfoManager::instance();
    welcome->body = user ? user->roomWelcomeText : std::string();
    liveMessageArray.push_back(welcome);
  }
}

// One tick of the pump. While the overlay isn't on screen it returns at once: the buffers keep
// what they have, the refresh counter stands still, and the backlog is then played out one line
// per tick after the return.
void PXLiveInteractionController::timerAction() {
  if (!appeared) return;
  if (++timerActionCont >= kWatcherRefreshTicks) {
    // The refresh starts the strip over, so the page counter goes back to 1 too; otherwise the
    // next scroll to the end would ask for a page far beyond the one now shown.
    WatcherPage = 1;
    getWatcherViewWithPageNumber(1);
    timerActionCont = 0;
    // The refresh tick doubles as the retry for the chat connection: as long as there is no
    // conversation, each refresh tries to connect again.
    if (!imConversation) connectIMServer();
  }
  if (!bufferMessageArray.empty()) {
    LiveMessageRef line = bufferMessageArray.front();
    bufferMessageArray.pop_front();
    showBufferedLine(line);
  }
  if (!enterMessageArray.empty()) {
    LiveMessageRef entry = enterMessageArray.front();
    // The entry is taken off the queue even if there is no label to show it, so entries don't pile
    // up behind a missing view.
    enterMessageArray.pop_front();
    if (enterLabel) enterLabel->setEnterMessage(entry);
  }
  // Counted down after the line of this tick was shown. A drag of the chat list sets it to 10, so
  // with a line on each tick the next ten lines leave the list where the reader put it, unless it
  // is at its bottom, and the eleventh scrolls again.
  if (scrollCount > 0) --scrollCount;
}

void PXLiveInteractionController::showBufferedLine(const LiveMessageRef& line) {
  // Trimming comes before the append, so the list can briefly hold kMaxShownLines + 1 lines. A
  // block of kDroppedLines goes at once, which keeps the costly full reload rare. kDroppedLines
  // must not be greater than the number of lines present, or the erase would run past the end.
  if (liveMessageArray.size() > kMaxShownLines) {
    liveMessageArray.erase(liveMessageArray.begin(), liveMessageArray.begin() + kDroppedLines);
    // Heights are keyed by the line's address and don't own the line. Entries whose line has died
    // with the erase are dropped here, or the map would grow for as long as the room is open.
    std::erase_if(rowHeights_, [](const auto& entry) { return entry.second.first.expired(); });
    // The reload must come after the erase and before the append. The table then knows the
    // shortened count, and the insert below adds exactly the one row by which the array grows.
    if (messageView) messageView->reloadData();
  }
  liveMessageArray.push_back(line);
  // With no table the line is still kept in the array, from which the table later takes its rows.
  if (!messageView) return;
  // Whether the list sat at its bottom before the row came.
  bool atBottom = messageView->contentOffset().y >= messageView->contentSize().height - messageView->height();
  // The array already holds the new line, so its row is size - 1: with 40 lines after the append,
  // row 39.
  IndexPath last{0, liveMessageArray.size() - 1};
  messageView->beginUpdates();
  messageView->insertRowsAtIndexPaths_withRowAnimation({last}, TableViewRowAnimation::None);
  messageView->endUpdates();
  if (atBottom || scrollCount == 0)
    messageView->scrollToRowAtIndexPath_atScrollPosition_animated(last, TableViewScrollPosition::None, true);
}

// ---- the chat list ----

std::size_t PXLiveInteractionController::tableView_numberOfRowsInSection(TableView&, std::size_t) {
  return liveMessageArray.size();
}

// Measures each line once and remembers the height. A new entry has an empty weak pointer, which
// counts as expired and so leads to the first measurement.
double PXLiveInteractionController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  if (indexPath.row >= liveMessageArray.size()) return 0;
  const auto& line = liveMessageArray[indexPath.row];
  auto& entry = rowHeights_[line.get()];
  // The address alone isn't proof, since a freed line's address can be given to a new one. The
  // stored weak pointer must still lead to this very line, otherwise the height is measured again.
  if (entry.first.expired() || entry.first.lock() != line) entry = {line, line->cellHeight()};
  return entry.second;
}

TableViewCellRef PXLiveInteractionController::tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                              const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXLiveMessageCell>(tableView.dequeueReusableCellWithIdentifier(kMessageCellId));
  if (!cell) cell = TableViewCell::make<PXLiveMessageCell>(TableViewCellStyle::Default, kMessageCellId);
  // Delegate, line and both callbacks are set on every request, because a dequeued cell comes with
  // those of the row it served before.
  cell->redpocket->delegate = redPocketNoticeDelegate();
  if (indexPath.row < liveMessageArray.size()) cell->setLiveMessage(liveMessageArray[indexPath.row]);
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  // Lines of the system account react to neither.
  cell->setCallback(
      os::bindWeak(weak, [](const std::shared_ptr<PXLiveInteractionController>& self, const LiveMessageRef& line) {
        if (!line || line->isSystemLine()) return;
        // Closes the keyboard before the sender's card opens.
        self->view()->endEditing(true);
        self->getUserRevealWithTid(line->uidText());
      }));
  cell->setClickLongBlock(
      os::bindWeak(weak, [](const std::shared_ptr<PXLiveInteractionController>& self, const LiveMessageRef& line) {
        if (!line || line->isSystemLine()) return;
        self->mentionSender(line);
      }));
  return cell;
}

// A tap on a row reaches the like through here. The tap recognizer on the content accepts touches
// that land directly on mainView or messageView, not on a cell, so one tap isn't counted twice.
void PXLiveInteractionController::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath&) { tapAction(); }

// ---- the watcher strip ----

std::size_t PXLiveInteractionController::collectionView_numberOfItemsInSection(CollectionView&, std::size_t) {
  return watcherArray.size();
}

CollectionViewCellRef PXLiveInteractionController::collectionView_cellForItemAtIndexPath(CollectionView& cv,
                                                                                          const IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<PXWatcherCell>(
      cv.dequeueReusableCellWithReuseIdentifier_forIndexPath(PXWatcherCell::kReuseIdentifier, ip));
  // The strip's array can be cleared and refilled by a reply, so the index is checked before use,
  // here and in the selection below.
  if (cell && ip.item() < watcherArray.size()) cell->setLiveMessage(watcherArray[ip.item()]);
  return cell;
}

void PXLiveInteractionController::collectionView_didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) {
  if (ip.item() < watcherArray.size()) getUserRevealWithTid(watcherArray[ip.item()]->uidText());
}

std::optional<os::Size> PXLiveInteractionController::collectionView_layout_sizeForItemAtIndexPath(
    CollectionView& cv, CollectionViewLayout&, const IndexPath&) {
  // Square cells as high as the strip: setUI makes it 40 high, which gives 40 by 40.
  return os::Size{cv.height(), cv.height()};
}

std::optional<os::EdgeInsets> PXLiveInteractionController::collectionView_layout_insetForSectionAtIndex(
    CollectionView&, CollectionViewLayout&, std::size_t) {
  return os::EdgeInsets{0, 6, 0, 12};
}

std::optional<double> PXLiveInteractionController::collectionView_layout_minimumLineSpacingForSectionAtIndex(
    CollectionView&, CollectionViewLayout&, std::size_t) {
  return 0.0;
}

std::optional<double> PXLiveInteractionController::collectionView_layout_minimumInteritemSpacingForSectionAtIndex(
    CollectionView&, CollectionViewLayout&, std::size_t) {
  return 10.0;
}

// Asks for one page of watchers. Page 1 replaces the strip and puts the gift givers in front;
// later pages are appended. The old strip stays until a good reply arrives, so a failed request
// changes nothing on screen.
void PXLiveInteractionController::getWatcherViewWithPageNumber(std::int32_t page) {
  os::Dictionary params{{"uid", PXUserInfoManager::currentUid()},
                        {"lid", liveRoomModel_ ? liveRoomModel_->liveId : 0},
                        {"pageIndex", page}};
  api::post("live.watchers", params, weakSelf<PXLiveInteractionController>(),
            [page](const std::shared_ptr<PXLiveInteractionController>& self, const api::Reply& r) {
              if (!r.ok()) return;
              std::vector<LiveMessageRef> givers;
              if (page == 1) {
                self->watcherArray.clear();
                for (const auto& g : r.dict.get("userGifts").array())
                  if (auto w = PXLiveMessage::fromJSON(g)) givers.push_back(w);
              }
              for (const auto& o : r.dict.get("watchers").array())
                if (auto w = PXLiveMessage::fromJSON(o)) self->watcherArray.push_back(w);
              // Inserting at i rather than at the front keeps the givers in the server's order:
              // givers A, B and watchers x, y become A x y, then A B x y. For pages after the
              // first givers is empty and the loop does nothing.
              for (std::size_t i = 0; i < givers.size(); ++i) {
                auto& g = givers[i];
                // The rank comes from the value sent with the giver, not from the position in the
                // list. A giver with a value outside 1 to 3 still stands in front but has no mark.
                g->isTop1 = g->value == 1;
                g->isTop2 = g->value == 2;
                g->isTop3 = g->value == 3;
                self->watcherArray.insert(self->watcherArray.begin() + static_cast<std::ptrdiff_t>(i), g);
              }
              if (self->watcherView) self->watcherView->reloadData();
            });
}

// ---- likes ----

void PXLiveInteractionController::tapAction() {
  // A tap while the keyboard is up only closes it.
  if (auto editing = std::dynamic_pointer_cast<View>(os::ui::Responder::currentFirstResponder());
      editing && isViewLoaded() && editing->isDescendantOfView(view().get())) {
    view()->endEditing(true);
    return;
  }
  // The anchor doesn't like their own room, and canZan can switch likes off for the rest.
  if (!canZan || isAnchor) return;
  flyZanPicture();
  // Every accepted tap flies a picture, but only one per gate reaches the server. With a gate of 3
  // seconds, taps at 0, 1, 2 and 3.5 seconds fly four pictures and send two requests, at 0 and at
  // 3.5.
  if (sendZan) {
    zanRequest();
    sendZan = false;
    os::RunLoop::main().performAfterDelay(this, kZanDelayKey, kLikeGate,
                                          os::bindWeak(this, &PXLiveInteractionController::zanDelayAction));
  }
}

void PXLiveInteractionController::flyZanPicture() {
  if (!mainView) return;
  os::gfx::ImageRef picture;
  // The distribution includes both ends, hence size() - 1. For an empty list that would wrap round
  // to a huge index, so the check has to come first.
  if (!zanPicArr.empty()) {
    std::uniform_int_distribution<std::size_t> pick(0, zanPicArr.size() - 1);
    std::string path = zanPicFileDress + zanPicArr[pick(PXZanAnimation::randomForTesting())];
    std::error_code ec;
    // The error_code form reports a missing file or folder without throwing. The picture then
    // stays empty and one of the four built-in hearts, 0 to 3, is taken.
    if (std::filesystem::is_regular_file(path, ec)) picture = os::gfx::Image::fromFile(path);
  }
  if (!picture) {
    std::uniform_int_distribution<int> heart(0, 3);
    picture = os::gfx::Image::named("icon_heart_" + std::to_string(heart(PXZanAnimation::randomForTesting())));
  }
  auto flight = std::make_shared<PXZanAnimation>(picture);
  flight->setBounds(makeRect(0, 0, 35, 35));
  // Starts at the lower right of the content, 12 from the edge: with a width of 375 the x is 375 -
  // 12 - 35 = 328.
  flight->setOrigin({mainView->width() - 12 - 35, mainView->height() - 35});
  mainView->addSubview(flight);
  flight->animate();
}

// Sent without a reply handler: a failed like isn't shown or repeated, and the gate opens again by
// time alone.
void PXLiveInteractionController::zanRequest() {
  api::post("live.likeLive", os::Dictionary{{"uid", PXUserInfoManager::currentUid()},
                                            {"lid", liveRoomModel_ ? liveRoomModel_->liveId : 0}});
}

void PXLiveInteractionController::zanDelayAction() {
  // Clears whatever is still waiting under the key before reopening, so no leftover call can open
  // a later gate too early.
  os::RunLoop::main().cancelPerformRequests(this, kZanDelayKey);
  sendZan = true;
}

void PXLiveInteractionController::setZanPictures(const std::string& folder, std::vector<std::string> names) {
  // The slash is added here because flyZanPicture joins folder and name directly. An empty list of
  // names brings the built-in hearts back.
  zanPicFileDress = folder + "/";
  zanPicArr = std::move(names);
}
