// The overlay's chat list and message pump (one chat line per 0.3 s tick, the chat
// list capped at 300 lines), the room conversation, and likes ("live.likeLive" at
// most once per 3.0 s).

#include <filesystem>
#include <random>

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "os/runloop/Bind.h"
#include "os/ui/TableViewCell.h"
#include "models/PXLiveRoomModel.h"
#include "gifts/public/PXChatRedpocketView.h"
#include "os/runloop/Queue.h"
#include "os/runloop/ThreadCheck.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXZanPicManage.h"
#include "messaging/public/PXXMPPManager.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXLiveMessageCell.h"
#include "room/overlay/PXZanAnimation.h"

using namespace os::ui;

namespace {
constexpr const char* kMessageCellId = PXLiveMessageCell::kReuseIdentifier;
constexpr const char* kZanDelayKey = "zanDelayAction";
constexpr int kLikeHearts = 4;
constexpr double kLikeHeartDelay = 0.3;
constexpr double kQuitRetryDelay = 3.0;
constexpr const char* kGoldBodyColor = "#ffd500";
}  // namespace

// Chat lines, likes and the room's closing all reach this object through room signals hooked up
// here, so an instance made without create() gets none of them.
std::shared_ptr<PXOverlayMessageList> PXOverlayMessageList::create(
    std::shared_ptr<PXOverlayRoom> room, std::weak_ptr<PXChatRedpocketViewDelegate> pocketNotices) {
  auto list = std::make_shared<PXOverlayMessageList>(room, std::move(pocketNotices));
  auto* l = list.get();
  listen(room->lineArrived, l, &PXOverlayMessageList::bufferLine);
  listen(room->likeArrived, l, &PXOverlayMessageList::likeStep);
  listen(room->closing, l, &PXOverlayMessageList::stopPump);
  return list;
}

PXOverlayMessageList::~PXOverlayMessageList() { stopPump(); }

// Safe to call more than once: the timer is held weakly, so once it is gone lock() gives null and
// nothing happens. Both the closing signal and the destructor come here.
void PXOverlayMessageList::stopPump() {
  if (auto timer = messgeLink_.lock()) timer->invalidate();
}

// The list hangs 20 points above the bottom of mainView. With a 667-high mainView and a 375-wide
// root it starts at y = 527, ends at 647 and is 308 wide (375 * 0.8 + 8). mainView must already
// have its final size, since the frame is computed once here.
void PXOverlayMessageList::placeList() {
  auto mainView = room_->mainView;
  double W = room_->root->width();
  messageView = std::make_shared<TableView>(makeRect(16, mainView->height() - 120 - 20, W * 0.8 + 8, 120));
  auto me = self<PXOverlayMessageList>();
  messageView->setDelegate(me);
  messageView->setDataSource(me);
  messageView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  messageView->setBackgroundColor(Color::clear());
  messageView->setShowsVerticalScrollIndicator(false);
  messageView->setShowsHorizontalScrollIndicator(false);
  mainView->addSubview(messageView);
}

void PXOverlayMessageList::placeLikeTap() {
  std::weak_ptr<PXOverlayMessageList> weak = weakSelf<PXOverlayMessageList>();
  likeTapRecognizer = std::make_shared<TapGestureRecognizer>();
  likeTapRecognizer->addAction([weak](GestureRecognizer& r) {
    if (r.state() != GestureState::Ended) return;
    if (auto self = weak.lock()) self->tapAction();
  });
  // Touches still go on to the views below, so the list keeps scrolling and selecting rows with
  // this recognizer in place.
  likeTapRecognizer->setCancelsTouchesInView(false);
  likeTapRecognizer->setDelegate(self<PXOverlayMessageList>());
  room_->mainView->addGestureRecognizer(likeTapRecognizer);
}

// Accepts a touch on the bare content view or on the empty part of the list. A touch that lands on
// a cell or another control is refused here; a tap on a row reaches tapAction through the row
// selection instead, so it counts once.
bool PXOverlayMessageList::gestureRecognizer_shouldReceiveTouch(GestureRecognizer&, Touch& touch) {
  auto hit = touch.view();
  if (!hit) return false;
  return hit == room_->mainView || hit == messageView;
}

// Holds off automatic scrolling for ten pump ticks, so new lines don't pull the list away from
// someone reading back. timerAction counts it down after showing its line, so the lines of the
// next ten ticks are held and the eleventh scrolls again.
void PXOverlayMessageList::scrollViewWillBeginDragging(ScrollView& scrollView) {
  if (&scrollView == messageView.get()) scrollCount = 10;
}

// Lines wait here for the pump instead of going straight to the table. When more than
// kMaxWaitingLines are waiting the oldest are lost, so a flood, or a long time with the overlay
// not appeared, costs old lines rather than memory.
void PXOverlayMessageList::bufferLine(PXLiveMessageRef line) {
  OS_ASSERT_MAIN_THREAD();
  bufferMessageArray.push_back(std::move(line));
  while (bufferMessageArray.size() > kMaxWaitingLines) bufferMessageArray.pop_front();
}

// ---- the room conversation ----

// The room's conversation on the messaging client, or null without a room, a client
// or a conversation id.
std::shared_ptr<os::im::Conversation> PXOverlayMessageList::roomConversation() const {
  if (!room_->model) return nullptr;
  auto xmpp = PXXMPPManager::instance();
  auto client = xmpp ? xmpp->imClient() : nullptr;
  std::string id = room_->model->conversationId.isString() ? room_->model->conversationId.str() : "";
  if (!client || id.empty()) return nullptr;
  return client->conversationForId(id);
}

// Joins the room's conversation and records it in imConversation only once the join succeeds.
// After a failure the field stays empty, which is what makes timerAction try again at its next
// watcher refresh.
void PXOverlayMessageList::connectIMServer() {
  auto conversation = roomConversation();
  if (!conversation) return;
  std::weak_ptr<PXOverlayRoom> weak = room_;
  conversation->joinWithCallback([weak, conversation](bool ok, const os::ErrorRef& error) {
    auto room = weak.lock();
    if (!room || !ok || error) return;
    room->imConversation = conversation;
  });
}

// Looks the conversation up from the model again, so it also quits when the join never completed.
// imConversation is cleared at once, whatever the result; a pump still running would see it empty
// and join again, so stop the pump first. A failed quit is repeated at most once.
void PXOverlayMessageList::quitRoomConversation(bool retryOnFailure) {
  auto conversation = roomConversation();
  if (!conversation) return;
  room_->imConversation.reset();
  // The retry holds the client weakly: a room left while signing out quits nothing.
  std::weak_ptr<os::im::Conversation> weakConversation = conversation;
  conversation->quitWithCallback([weakConversation, retryOnFailure](bool ok, const os::ErrorRef&) {
    if (ok || !retryOnFailure) return;
    os::RunLoop::main().after(
        kQuitRetryDelay,
        os::bindWeak(weakConversation, [](const std::shared_ptr<os::im::Conversation>& c) {
          c->quitWithCallback([](bool, const os::ErrorRef&) {});
        }),
        os::RunLoopMode::Common);
  });
}

// ---- picture packs ----

void PXOverlayMessageList::loadPicturePack(const std::string& url) {
  std::weak_ptr<PXOverlayMessageList> weak = weakSelf<PXOverlayMessageList>();
  // The fetch and the unpacking block their thread: never the main one.
  os::globalQueue()->async([weak, url] {
    // The url serves as both the source and the file name. The folder is listed in this callback,
    // before the hop to the main thread, to keep disk work off it.
    PXZanPicManage::DownloadTextFile_fileName_completionBlock(url, url, [weak](const std::string& folder) {
      auto names = PXZanPicManage::subpathsOfDirectoryAtPath(folder);
      // Both results reach the like tap together, on the main thread.
      os::RunLoop::main().post([weak, folder, names = std::move(names)]() mutable {
        if (auto self = weak.lock()) self->setZanPictures(folder, std::move(names));
      });
    });
  });
}

// Runs for a like line before it is shown. The gold colour is set ahead of the uid check so that
// the viewer's own like is gold too; the hearts are skipped for it because tapAction has already
// flown one. The four hearts share one delay and start together.
void PXOverlayMessageList::likeStep(PXLiveMessage& message) {
  message.bodyColor = PXAppUtils::colorWithHexString(kGoldBodyColor);
  std::string own = PXUserInfoManager::currentUid();
  if (!own.empty() && message.uidText() == own) return;
  for (int i = 0; i < kLikeHearts; ++i)
    os::RunLoop::main().after(kLikeHeartDelay, os::bindWeak(this, &PXOverlayMessageList::flyZanPicture));
}

// ---- the pump ----

void PXOverlayMessageList::startPump() {
  // A second start must end the first timer, or two pumps would run and lines would appear at
  // twice the rate.
  if (auto old = messgeLink_.lock()) old->invalidate();
  std::weak_ptr<PXOverlayMessageList> weak = weakSelf<PXOverlayMessageList>();
  messgeLink_ = os::RunLoop::main().scheduleTimer(
      kPumpInterval, true,
      [weak](os::Timer& timer) {
        if (auto self = weak.lock())
          self->timerAction();
        else
          timer.invalidate();
      },
      os::RunLoopMode::Common);
  // A restart with lines already in the list adds no second welcome.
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

// One tick: a watcher refresh when due, at most one waiting line, then pumpTicked, which is sent
// even when no line was waiting. Until the overlay has appeared nothing moves, and the refresh
// count stands still as well.
void PXOverlayMessageList::timerAction() {
  if (!room_->appeared) return;
  if (++room_->timerActionCont >= kWatcherRefreshTicks) {
    room_->watchersDue.send();
    room_->timerActionCont = 0;
    if (!room_->imConversation) connectIMServer();
  }
  if (!bufferMessageArray.empty()) {
    PXLiveMessageRef line = bufferMessageArray.front();
    bufferMessageArray.pop_front();
    showBufferedLine(line);
  }
  room_->pumpTicked.send();
  if (scrollCount > 0) --scrollCount;
}

void PXOverlayMessageList::showBufferedLine(const PXLiveMessageRef& line) {
  // The check comes before the append, so the list can reach kMaxShownLines + 1 before a block is
  // dropped. Dropping kDroppedLines at a time keeps the full reload rare. kDroppedLines must not
  // exceed kMaxShownLines, or the erase would run past the end.
  if (liveMessageArray.size() > kMaxShownLines) {
    liveMessageArray.erase(liveMessageArray.begin(), liveMessageArray.begin() + kDroppedLines);
    // Dropped lines leave expired weak references in the height cache. A line still held elsewhere
    // keeps its entry until a later trim.
    std::erase_if(rowHeights_, [](const auto& entry) { return entry.second.first.expired(); });
    if (messageView) messageView->reloadData();
  }
  // The array must grow by exactly the one row inserted below; a table checks its row count
  // against the data source when the updates end.
  liveMessageArray.push_back(line);
  if (!messageView) return;
  // Whether the list sat at its bottom before the row came.
  bool atBottom = messageView->contentOffset().y >= messageView->contentSize().height - messageView->height();
  IndexPath last{0, liveMessageArray.size() - 1};
  messageView->beginUpdates();
  messageView->insertRowsAtIndexPaths_withRowAnimation({last}, TableViewRowAnimation::None);
  messageView->endUpdates();
  // Follows the new line when the list was already at its bottom, even during the hold after a
  // drag, or when that hold has run out.
  if (atBottom || scrollCount == 0)
    messageView->scrollToRowAtIndexPath_atScrollPosition_animated(last, TableViewScrollPosition::None, true);
}

// ---- the chat list ----

std::size_t PXOverlayMessageList::tableView_numberOfRowsInSection(TableView&, std::size_t) {
  return liveMessageArray.size();
}

double PXOverlayMessageList::tableView_heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  if (indexPath.row >= liveMessageArray.size()) return 0;
  const auto& line = liveMessageArray[indexPath.row];
  // The cache is keyed by the line's address, which a new line may reuse after an old one is
  // freed. The weak reference tells them apart: an entry that is new, expired or for another line
  // is measured again. A line's height is otherwise measured once, so changing its text later
  // would not resize the row.
  auto& entry = rowHeights_[line.get()];
  if (entry.first.expired() || entry.first.lock() != line) entry = {line, line->cellHeight()};
  return entry.second;
}

TableViewCellRef PXOverlayMessageList::tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                              const IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<PXLiveMessageCell>(tableView.dequeueReusableCellWithIdentifier(kMessageCellId));
  if (!cell) cell = TableViewCell::make<PXLiveMessageCell>(TableViewCellStyle::Default, kMessageCellId);
  // A reused cell still carries what its previous row set, so the delegate, line and both
  // callbacks are set again on each pass.
  cell->redpocket->delegate = pocketNotices_;
  if (indexPath.row < liveMessageArray.size()) cell->setLiveMessage(liveMessageArray[indexPath.row]);
  std::weak_ptr<PXOverlayMessageList> weak = weakSelf<PXOverlayMessageList>();
  // Lines of the system account react to neither.
  cell->setCallback(
      os::bindWeak(weak, [](const std::shared_ptr<PXOverlayMessageList>& self, const PXLiveMessageRef& line) {
        if (!line || line->isSystemLine()) return;
        self->room_->root->endEditing(true);
        self->room_->userTapped.send(line->uidText());
      }));
  cell->setClickLongBlock(
      os::bindWeak(weak, [](const std::shared_ptr<PXOverlayMessageList>& self, const PXLiveMessageRef& line) {
        if (!line || line->isSystemLine()) return;
        self->room_->mentionRequested.send("@" + line->nameText() + " ");
      }));
  return cell;
}

void PXOverlayMessageList::tableView_didSelectRowAtIndexPath(TableView&, const IndexPath&) { tapAction(); }

// ---- likes ----

void PXOverlayMessageList::tapAction() {
  // A tap while the keyboard is up only closes it.
  if (auto editing = std::dynamic_pointer_cast<View>(os::ui::Responder::currentFirstResponder());
      editing && room_->isViewLoaded() && editing->isDescendantOfView(room_->root.get())) {
    room_->root->endEditing(true);
    return;
  }
  // Tapping does nothing for the anchor or while canZan is off.
  if (!canZan || room_->isAnchor) return;
  flyZanPicture();
  // Each accepted tap flies a heart, but the request goes out only while the gate is open. Five
  // quick taps give five hearts and one request; the gate reopens kLikeGate seconds after that
  // request, whether or not it succeeded.
  if (sendZan) {
    zanRequest();
    sendZan = false;
    os::RunLoop::main().performAfterDelay(this, kZanDelayKey, kLikeGate,
                                          os::bindWeak(this, &PXOverlayMessageList::zanDelayAction));
  }
}

// Flies one picture from the loaded pack, or one of the four built-in hearts when the pack is
// empty or the pick is not a readable file.
void PXOverlayMessageList::flyZanPicture() {
  if (!room_->mainView) return;
  os::gfx::ImageRef picture;
  if (!zanPicArr.empty()) {
    // Both ends of the distribution are included, hence size() - 1; the check for an empty pack
    // above keeps that from wrapping around.
    std::uniform_int_distribution<std::size_t> pick(0, zanPicArr.size() - 1);
    std::string path = zanPicFileDress + zanPicArr[pick(PXZanAnimation::randomForTesting())];
    std::error_code ec;
    // The pack's listing may hold folders as well as files. The error_code form reports a failed
    // check as false instead of throwing.
    if (std::filesystem::is_regular_file(path, ec)) picture = os::gfx::Image::fromFile(path);
  }
  if (!picture) {
    std::uniform_int_distribution<int> heart(0, 3);
    picture = os::gfx::Image::named("icon_heart_" + std::to_string(heart(PXZanAnimation::randomForTesting())));
  }
  auto flight = std::make_shared<PXZanAnimation>(picture);
  flight->setBounds(makeRect(0, 0, 35, 35));
  // Starts at the bottom right, 12 points from the edge: x = 328 in a 375-wide view.
  flight->setOrigin({room_->mainView->width() - 12 - 35, room_->mainView->height() - 35});
  room_->mainView->addSubview(flight);
  flight->animate();
}

void PXOverlayMessageList::zanRequest() {
  api::post("live.likeLive", os::Dictionary{{"uid", PXUserInfoManager::currentUid()},
                                            {"lid", room_->model ? room_->model->liveId : 0}});
}

void PXOverlayMessageList::zanDelayAction() {
  os::RunLoop::main().cancelPerformRequests(this, kZanDelayKey);
  sendZan = true;
}

// Folder and names are replaced together because flyZanPicture joins them into one path. The slash
// is added here, so the names must be relative to the folder.
void PXOverlayMessageList::setZanPictures(const std::string& folder, std::vector<std::string> names) {
  zanPicFileDress = folder + "/";
  zanPicArr = std::move(names);
}
