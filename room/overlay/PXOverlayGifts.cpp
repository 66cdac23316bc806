// The room overlay's gifts: the catalogue, the gift sheet and sending, the
// recharge offer, the Kernix counter with its ranking, and the gift events with
// their banners and stages.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "gifts/public/PXCarAnimate.h"
#include "gifts/public/PXExpensiveGiftAnimate.h"
#include "gifts/public/PXGiftAnimate.h"
#include "gifts/public/PXGiftMessage.h"
#include "gifts/public/PXGiftModel.h"
#include "gifts/public/PXGiftSheetView.h"
#include "gifts/public/PXKernixCommand.h"
#include "gifts/public/PXNormalGifAnimate.h"
#include "gifts/public/PXlanbojiniCarAnimate.h"
#include "os/core/Json.h"
#include "os/core/Log.h"
#include "os/gfx/AttributedString.h"
#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/AlertView.h"
#include "os/ui/NavigationController.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXOverlayGifts.h"
#include "gifts/public/GiftsRoutes.h"
#include "room/public/RoomRoutes.h"

using namespace os::ui;

namespace {

// The piece answers the sheet through this: the sheet holds its delegate weakly.
class PXOverlayGiftSheetDelegate : public PXGiftSheetViewDelegate {
 public:
  explicit PXOverlayGiftSheetDelegate(std::weak_ptr<PXOverlayGifts> piece)
      : piece_(std::move(piece)) {}
  void giftSheetViewWillDismiss() override {
    if (auto o = piece_.lock()) o->giftSheetViewWillDismiss();
  }
  void sendGift_type(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type) override {
    if (auto o = piece_.lock()) o->sendGift_type(gift, type);
  }
  void sendGift_type_num(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type, std::int64_t num) override {
    if (auto o = piece_.lock()) o->sendGift_type_num(gift, type, num);
  }

 private:
  std::weak_ptr<PXOverlayGifts> piece_;
};

// Passes the alert's clicks to the piece, which it holds weakly. A click after the piece is gone
// does nothing.
class PXOverlayRechargeAlertDelegate : public os::Object, public AlertViewDelegate {
 public:
  explicit PXOverlayRechargeAlertDelegate(std::weak_ptr<PXOverlayGifts> piece)
      : piece_(std::move(piece)) {}
  void alertView_clickedButtonAtIndex(AlertView&, long index) override {
    if (auto o = piece_.lock()) o->rechargeAlertClicked(index);
  }

 private:
  std::weak_ptr<PXOverlayGifts> piece_;
};

// The uid can arrive as a string or as a number, and both become text for the requests. A missing
// anchor or a uid of another kind gives an empty string.
std::string giftsAnchorUid(const std::shared_ptr<PXLiveRoomModel>& room) {
  if (!room || !room->anchor) return std::string();
  const os::Value& uid = room->anchor->uid;
  if (uid.isString()) return uid.str();
  return uid.isNumber() ? uid.description() : std::string();
}

// The diamond purchase screen belongs to the me area: opened through the routes.
ViewControllerRef giftsJewelController() {
  return room::routes::myJewel();
}

// Does nothing without a host, a screen or a navigation controller around the host, so callers can
// pass what they have unchecked.
void giftsPush(const ViewControllerRef& host, const ViewControllerRef& screen, bool animated) {
  if (!host || !screen) return;
  if (auto nav = host->navigationController()) nav->pushViewController_animated(screen, animated);
}

constexpr double kGiftsBarAnimation = 0.3;

}  // namespace

// The subscriptions are made here and not in the constructor: the closing room stops the banner
// timer and the hiding overlay closes the sheet.
std::shared_ptr<PXOverlayGifts> PXOverlayGifts::create(std::shared_ptr<PXOverlayRoom> room) {
  auto gifts = std::make_shared<PXOverlayGifts>(room);
  listen(room->closing, gifts.get(), &PXOverlayGifts::stopGiftLink);
  listen(room->overlayHiding, gifts.get(), &PXOverlayGifts::dismissSheet);
  return gifts;
}

PXOverlayGifts::~PXOverlayGifts() { clearGiftAnimations(); }

void PXOverlayGifts::dismissSheet() {
  // The field is read directly, because giftSheetView() would build a sheet only to close it.
  if (giftSheetView_) giftSheetView_->sheetDismiss();
}

// The balance lives in the sheet, so setting it builds the sheet if there is none yet.
void PXOverlayGifts::setBalance(std::int64_t balance) { giftSheetView()->setBalance(balance); }

// Adds to what the sheet holds now. The next catalogue or sending reply replaces the sum with the
// service's own figure.
void PXOverlayGifts::addToBalance(std::int64_t amount) {
  auto sheet = giftSheetView();
  sheet->setBalance(sheet->balance() + amount);
}

// Call this once, after mainView exists. A second call would add a second action to the gift
// button, and one tap would then open the sheet twice.
void PXOverlayGifts::setUpGiftViews() {
  giftSheetView();
  if (auto button = room_->giftButton)
    button->addAction_forControlEvents(
        os::bindWeak(this, [](PXOverlayGifts& self, Control&, Event*) { self.giftsViewAppear(); }),
        ControlEventTouchUpInside);
  auto counter = accountView();
  counter->setOrigin({0, 26 + 36 + 10});  // below the anchor bar
  room_->mainView->addSubview(counter);
  // Draws the counter at 0, which gives the button a title and a size before the first real count
  // arrives.
  setKernixNumBtn(0);
}

std::shared_ptr<PXGiftSheetView> PXOverlayGifts::giftSheetView() {
  if (!giftSheetView_) {
    giftSheetView_ = std::make_shared<PXGiftSheetView>();
    // The width is fixed when the sheet is first made: the root's width if the view is loaded by
    // then, otherwise the screen's.
    double width = room_->isViewLoaded() ? room_->root->width() : Screen::main().bounds().size.width;
    giftSheetView_->setFrame(makeRect(0, 0, width, 243));
    auto weak = weakSelf<PXOverlayGifts>();
    giftSheetDelegate_ = std::make_shared<PXOverlayGiftSheetDelegate>(weak);
    giftSheetView_->setDelegate(giftSheetDelegate_);
    // The sheet is owned by this piece and keeps this block, so the block holds the piece weakly
    // to avoid an ownership cycle.
    giftSheetView_->setPayblock([weak] {
      if (auto self = weak.lock()) giftsPush(self->room_->currentController(), giftsJewelController(), true);
    });
  }
  return giftSheetView_;
}

std::shared_ptr<Button> PXOverlayGifts::accountView() {
  if (!accountView_) {
    accountView_ = std::make_shared<Button>();
    accountView_->setContentEdgeInsets(os::EdgeInsets{0, 12, 0, 24});
    // The pill stretches with the count it carries.
    accountView_->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_zhibo_kernix_next_normal"),
                                              ControlStateNormal);
    accountView_->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_zhibo_kernix_next_press"),
                                              ControlStateHighlighted);
    accountView_->titleLabel()->setFont(Font::systemFont(14));
    accountView_->setTitleColor_forState(Color::white(), ControlStateNormal);
    accountView_->addAction_forControlEvents(
        os::bindWeak(this, [](PXOverlayGifts& self, Control&, Event*) { self.accountAction(); }),
        ControlEventTouchUpInside);
  }
  return accountView_;
}

// Fetches the catalogue ahead of time without opening the sheet, so the first tap on the gift
// button can open it at once.
void PXOverlayGifts::requestInitializeData() { getGiftList(true); }

// Fills the sheet with the balance and the catalogue. With `preload` it stops there; without it
// the reply also lowers the bottom bar and opens the sheet, finishing the tap that giftsViewAppear
// began.
void PXOverlayGifts::getGiftList(bool preload) {
  api::post("gift.giftList", os::Dictionary{{"uid", PXUserInfoManager::currentUid()}}, weakSelf<PXOverlayGifts>(),
            [preload](const std::shared_ptr<PXOverlayGifts>& self, const api::Reply& r) {
              // Whatever came back, the gift button can be used again.
              if (self->room_->giftButton) self->room_->giftButton->setUserInteractionEnabled(true);
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              auto sheet = self->giftSheetView();
              // The balance is taken before the gifts are looked at, so it is updated even when
              // the reply has no usable list. In that case the old catalogue stays and the sheet
              // does not open.
              sheet->setBalance(r.dict.get("balance").toInt());
              os::Value gifts = r.dict.get("gifts");
              if (!gifts.isArray()) return;
              std::vector<std::shared_ptr<PXGiftModel>> models;
              // Past what the sheet shows, no model is made (the sheet logs the cut).
              for (const auto& g : gifts.array()) {
                // The loop stops only after one model more than the limit, so the sheet can still
                // see that the list was too long. With a limit of 100, 101 models are handed over.
                if (models.size() > PXGiftSheetView::kMostGifts) break;
                models.push_back(KRModel::modelWithDictionary<PXGiftModel>(g));
              }
              sheet->setGiftArray(std::move(models));
              if (preload) return;
              double drop = 0;
              auto bar = self->giftsBottomBarViews();
              if (!bar.empty()) drop = bar.front()->height();
              View::animateWithDuration(kGiftsBarAnimation, [bar, drop] {
                for (auto& v : bar) v->setY(v->y() + drop);
              });
              sheet->show();
            });
}

// Opens the sheet at once if the catalogue is loaded; otherwise getGiftList(false) fetches it and
// opens the sheet when the reply comes. A blocked user gets a toast before anything changes, so
// the button stays usable.
void PXOverlayGifts::giftsViewAppear() {
  auto room = room_->model;
  if (room && room->isBlockedByAnchor()) return UIViewControllerToast::showMessage(PXLiveRoomModel::kBlockedText);
  // The button is off while a catalogue request runs, so more taps can't start more requests or
  // open the sheet again. The reply turns it back on, and so does the line below when the
  // catalogue is already there.
  if (room_->giftButton) room_->giftButton->setUserInteractionEnabled(false);
  auto sheet = giftSheetView();
  if (sheet->giftArray().empty()) return getGiftList(false);
  if (room_->giftButton) room_->giftButton->setUserInteractionEnabled(true);
  auto bar = giftsBottomBarViews();
  // Both views go down by the height of the first one, so the close button keeps its place beside
  // the bar.
  double drop = bar.empty() ? 0 : bar.front()->height();
  View::animateWithDuration(kGiftsBarAnimation, [bar, drop] {
    for (auto& v : bar) v->setY(v->y() + drop);
  });
  sheet->show();
}

void PXOverlayGifts::giftSheetViewWillDismiss() {
  if (!room_->isViewLoaded()) return;
  auto bar = giftsBottomBarViews();
  if (bar.empty()) return;
  // The way back is an absolute position and not the drop undone, so a dismissal without a
  // matching drop still ends in the right place. With a root 667 high and a bar of 50, y is 617.
  double y = room_->root->height() - bar.front()->height();
  View::animateWithDuration(kGiftsBarAnimation, [bar, y] {
    for (auto& v : bar) v->setY(y);
  });
}

// The order matters: callers take the height of the first view for both. An absent view is left
// out, so the list can be empty.
std::vector<std::shared_ptr<View>> PXOverlayGifts::giftsBottomBarViews() {
  // The bottom bar and the close button leave together while the sheet shows.
  std::vector<std::shared_ptr<View>> views;
  if (room_->bottomView) views.push_back(room_->bottomView);
  if (auto close = room_->closeButton) views.push_back(close);
  return views;
}

// The sheet's `type` travels on as the request's "flag", and a send without a number counts as one
// gift.
void PXOverlayGifts::sendGift_type(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type) {
  sendGift_num_flag(gift, 1, type);
}

void PXOverlayGifts::sendGift_type_num(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type,
                                                    std::int64_t num) {
  sendGift_num_flag(gift, num, type);
}

// Both sheet callbacks end here. Note the order: number first, then flag, the reverse of
// sendGift_type_num. A red pocket is not sent as a gift; it closes the sheet and runs the
// red-pocket entry block if one is set.
void PXOverlayGifts::sendGift_num_flag(const std::shared_ptr<PXGiftModel>& gift, std::int64_t num,
                                                    std::int64_t flag) {
  if (!gift) return;
  if (gift->isRedPocket()) {
    giftSheetView()->sheetDismiss();
    if (redPocketEntryBlock_) redPocketEntryBlock_();
    return;
  }
  // Without a room model the request still goes out, with an empty receiver and live id 0.
  auto room = room_->model;
  os::Dictionary params{{"fromUid", PXUserInfoManager::currentUid()},
                        {"toUid", giftsAnchorUid(room)},
                        {"lid", static_cast<long long>(room ? room->liveId : 0)},
                        {"giftCode", static_cast<long long>(gift->giftCode)},
                        {"giftNum", static_cast<long long>(num)},
                        {"flag", static_cast<long long>(flag)}};
  // The piece stays until this reply is handled, so the balance always follows.
  auto self = this->self<PXOverlayGifts>();
  // The new balance comes from the reply and is not worked out here from the price. A failed
  // request leaves the sheet open for another try, while a refusal closes it before its message is
  // shown.
  api::post("gift.sendGift", params, [self](const api::Reply& r) {
    if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
    if (r.state) return self->giftSheetView()->setBalance(r.dict.get("balance").toInt());
    self->giftSheetView()->sheetDismiss();
    // Result 600 turns the refusal into a recharge offer that carries the service's message. Other
    // refusals show the message as a toast.
    if (r.result.toInt() == 600) return self->showRechargeAlert(r.msg);
    UIViewControllerToast::showMessage(r.msg);
  });
}

// The delegate is made on the first alert and kept in a field for later ones. The cancel button
// has index 0 and the recharge button index 1, which rechargeAlertClicked relies on.
void PXOverlayGifts::showRechargeAlert(const std::string& message) {
  if (!rechargeAlertDelegate_)
    rechargeAlertDelegate_ = std::make_shared<PXOverlayRechargeAlertDelegate>(weakSelf<PXOverlayGifts>());
  auto delegate = std::dynamic_pointer_cast<AlertViewDelegate>(rechargeAlertDelegate_);
  auto alert = std::make_shared<AlertView>("提示", message, delegate, "取消", std::vector<std::string>{"充值"});
  alert->show();
}

void PXOverlayGifts::rechargeAlertClicked(long index) {
  // Only the recharge button leads on to the purchase screen; cancelling needs no work.
  if (index != 1) return;
  giftsPush(room_->currentController(), giftsJewelController(), false);
}

// Gift events bring the running total. A total of 0 or less is taken as no information and leaves
// the counter alone.
void PXOverlayGifts::updateAccount(std::int64_t total) {
  OS_ASSERT_MAIN_THREAD();
  if (total > 0) setKernixNumBtn(total);
}

void PXOverlayGifts::setKernixNumBtn(std::int64_t count) {
  // The counter never goes down, because totals arrive from gift events and from replies in no
  // fixed order. With 500 shown, a late 480 is ignored and 520 is drawn. An equal count is drawn
  // again.
  if (kernixCount_ > count) return;
  kernixCount_ = count;
  os::gfx::AttributedString title("Kernix", os::gfx::TextAttributes::withFontAndColor(Font::systemFont(13), Color::white()));
  title.appendString("  " + std::to_string(count),
                     os::gfx::TextAttributes::withFontAndColor(Font::systemFont(15), Color::rgb255(13, 226, 40)));
  auto button = accountView();
  button->setAttributedTitle_forState(title, ControlStateNormal);
  // The size is worked out after the title is set, so the button grows with the number of digits.
  button->sizeToFit();
}

// The income that came with the room saves a request. Without a positive one the count is asked
// for.
void PXOverlayGifts::initializeKernixCount() {
  auto room = room_->model;
  if (room && room->income > 0) return setKernixNumBtn(room->income);
  confirmKernix();
}

// Asks for the first page of the anchor's ranking in this live, and uses only the income total
// that comes with it.
void PXOverlayGifts::confirmKernix() {
  auto room = room_->model;
  os::Dictionary params{{"uid", giftsAnchorUid(room)},
                        {"type", 3LL},
                        {"pageIndex", 1LL},
                        {"id", static_cast<long long>(room ? room->liveId : 0)}};
  api::post(PXKernixCommand::kCommand, params, weakSelf<PXOverlayGifts>(),
            [](const std::shared_ptr<PXOverlayGifts>& self, const api::Reply& r) {
              // A refusal is logged too, as long as a reply arrived.
              if (r.arrived) os::log("gift.giftTop: " + os::json::write(os::Value(r.dict)).text);
              // Only an accepted reply gives its "incomeAll"; a refusal or a failure
              // counts as 0, which leaves a higher count where it is.
              self->setKernixNumBtn(r.ok() ? r.dict.get("incomeAll").toInt() : 0);
            });
}

void PXOverlayGifts::accountAction() {
  auto room = room_->model;
  // The ranking is opened for the same anchor and live that confirmKernix asks about.
  auto ranking = gifts::routes::kernixList(giftsAnchorUid(room), room ? room->liveId : 0, true);
  if (ranking) giftsPush(room_->currentController(), ranking, true);
}

// ---------------------------------------------------------------- gift events

namespace {

// Forwards a stage's end to the piece, which it holds weakly.
class GiftStageDelegate : public PXExpensiveGiftAnimateDelegate {
 public:
  explicit GiftStageDelegate(std::weak_ptr<PXOverlayGifts> piece) : piece_(std::move(piece)) {}
  void giftAnimate_finshed(PXExpensiveGiftAnimate& animate, bool finished) override {
    // If the piece is gone there is no queue left to continue, so the end of the stage is dropped.
    if (auto o = piece_.lock()) o->giftAnimate_finshed(animate, finished);
  }

 private:
  std::weak_ptr<PXOverlayGifts> piece_;
};

// Builds the chat text of a gift. A count of 5 with the unit 个 and the name 花 gives 赠送了5个花. The
// count is a parameter because the event's own number changes while a run is built.
std::string giftLineText(std::int64_t count, const PXGiftMessage& event, bool trailingSpace) {
  std::string text = "赠送了" + std::to_string(count) + PXGiftMessage::text(event.unit) + PXGiftMessage::text(event.name);
  if (trailingSpace) text += " ";
  return text;
}

// Whether the event continues the run waiting at the head of a queue.
bool matchesHead(const std::deque<std::shared_ptr<PXGiftMessage>>& queue, const PXGiftMessage& event) {
  if (queue.empty()) return false;
  const PXGiftMessage& head = *queue.front();
  // Senders that are not strings can't be compared, so such an event never continues a run.
  if (!event.fromUid.isString() || !head.fromUid.isString()) return false;
  // The same sender and the same gift make one run; the quantity plays no part. Only the head is
  // looked at, not the events behind it.
  return head.fromUid.str() == event.fromUid.str() && head.giftCode == event.giftCode;
}

}  // namespace

// Can be called again: existing views are kept and only attached again, and the timer is replaced.
// The root view must exist, as the stages take its bounds.
void PXOverlayGifts::setUpGiftAnimates() {
  auto weak = weakSelf<PXOverlayGifts>();
  if (!giftStageDelegate_) giftStageDelegate_ = std::make_shared<GiftStageDelegate>(weak);

  os::ui::View* tracksHost = room_->mainView ? room_->mainView.get() : room_->root.get();
  double pageHeight = room_->richView ? room_->richView->height() : room_->root->height();
  // The lower banner sits 254 above the bottom of the page and the upper one 28 above that. With a
  // page 667 high and banners 40 high, y2 is 667 - 40 - 254 = 373 and y1 is 373 - 40 - 28 = 305.
  double y2 = pageHeight - kGiftBannerHeight - 254;
  double y1 = y2 - kGiftBannerHeight - 28;
  // Both banners start just outside the left edge, moved by their full width.
  if (!giftAnimate02) giftAnimate02 = std::make_shared<PXGiftAnimate>(os::Rect{{-kGiftBannerWidth, y2}, {kGiftBannerWidth, kGiftBannerHeight}});
  if (!giftAnimate01) giftAnimate01 = std::make_shared<PXGiftAnimate>(os::Rect{{-kGiftBannerWidth, y1}, {kGiftBannerWidth, kGiftBannerHeight}});
  tracksHost->addSubview(giftAnimate02);
  tracksHost->addSubview(giftAnimate01);

  // The stages cover the whole screen, so they are only made here. placeExpensiveGiftStage puts
  // one on the page when it has something to play.
  os::Rect whole = room_->root->bounds();
  if (!normalGifAnimate) normalGifAnimate = std::make_shared<PXNormalGifAnimate>(whole);
  if (!carAnimate) carAnimate = std::make_shared<PXCarAnimate>(whole);
  if (!lanbojinicarAnimate) lanbojinicarAnimate = std::make_shared<PXlanbojiniCarAnimate>(whole);
  // The three stages share one delegate, since the end of any of them may free the place for the
  // next waiting gift.
  normalGifAnimate->setDelegate(giftStageDelegate_);
  carAnimate->setDelegate(giftStageDelegate_);
  lanbojinicarAnimate->setDelegate(giftStageDelegate_);

  // Without this a second call would leave two timers feeding the banners, and the queues would
  // empty twice as fast.
  if (auto old = giftLink_.lock()) old->invalidate();
  // Common modes: the banners keep moving while the chat list is dragged.
  giftLink_ = os::RunLoop::main().scheduleTimer(
      kGiftFeederInterval, true,
      os::bindWeak(this, [](PXOverlayGifts& self, os::Timer&) { self.giftTimerAction(); }),
      os::RunLoopMode::Common);
}

// Stops feeding the banners and may be called more than once. Events already queued stay in their
// queues.
void PXOverlayGifts::stopGiftLink() {
  if (auto link = giftLink_.lock()) link->invalidate();
  giftLink_.reset();
}

// Ends what is playing on the banners and stages without touching the queues. The destructor calls
// it, so views that outlive this piece do not go on animating.
void PXOverlayGifts::clearGiftAnimations() {
  if (giftAnimate01) giftAnimate01->clearAnimations();
  if (giftAnimate02) giftAnimate02->clearAnimations();
  if (normalGifAnimate) normalGifAnimate->clearAnimations();
  if (carAnimate) carAnimate->clearAnimations();
  if (lanbojinicarAnimate) lanbojinicarAnimate->clearAnimations();
}

// Runs on the room's queue when there is one. The parsing and the building of the run happen
// there, and a single block then takes the results to the main thread, where the views are.
void PXOverlayGifts::receivedGiftMessage(const PXLiveMessageRef& message) {
  if (room_->roomQueue) os::assertOnQueue(*room_->roomQueue);
  if (!message) return;
  message->bodyColor = PXAppUtils::colorWithHexString(kGiftLineColor);
  auto event = PXGiftMessage::giftMessageWithBody_head_level(message->bodyText(), message->head, message->level);
  // A body that is not a JSON object is no gift: nothing shows, the counter stays.
  if (!event) return;

  std::vector<std::shared_ptr<PXGiftMessage>> banners;
  std::shared_ptr<PXGiftMessage> single, expensive;
  // A single gift takes one of two ways: the banner type goes to the small tracks, everything else
  // to the full-screen stages. Quantities of two or more take neither and become a run of banners.
  if (event->giftNum < 2) {
    bool banner = event->giftType == PXGiftMessage::kTypeBanner;
    message->body = giftLineText(event->giftNum, *event, !banner);
    (banner ? single : expensive) = event;
  } else {
    // The quantity is saved first because the lines below, and lianfagiftTimer, overwrite the
    // event's giftNum.
    std::int32_t count = event->giftNum;
    // The background is set before the copies are made, so each banner of the run carries it.
    if (auto background = PXGiftMessage::backgroundForQuantity(count)) event->bgColorStr = *background;
    event->giftNum = count <= 10 ? count : 0;
    banners = lianfagiftTimer(message, event, 0, count);
    // The chat line gives the full quantity once, however many banners the run has.
    message->body = giftLineText(count, *event, false);
  }
  message->url = event->icon;
  std::int64_t total = event->total;
  // The chat line is a copy taken after the body, colour and icon are set, so the main thread has
  // an object separate from the one used on the room's queue.
  auto line = message->mutableCopy();

  auto weak = weakSelf<PXOverlayGifts>();
  // Handed over with the room's other lines keeps the room's order on the main thread.
  auto onMain = [weak, banners = std::move(banners), single, expensive, total, line] {
    auto me = weak.lock();
    if (!me) return;
    if (single) me->giftAnimateWithLiveMessge(single);
    for (const auto& copy : banners) me->giftAnimateWithLiveMessge(copy);
    if (expensive) me->giftBigAnimateWithLiveMessge(expensive);
    // The total is applied after the banners and stages have their events, and the chat line goes
    // out last.
    me->updateAccount(total);
    me->room_->lineArrived.send(line);
  };
  room_->toMain->post(std::move(onMain));
}

// Turns one event into a run of copies whose numbers climb to `total`. From 0 to 25 they are 10,
// 20, 21, 22, 23, 24 and 25. The start is the event's own giftNum, and an event already at the
// total gives no copies. Both the event and the message are changed on the way.
std::vector<std::shared_ptr<PXGiftMessage>> PXOverlayGifts::lianfagiftTimer(
    const PXLiveMessageRef& message, const std::shared_ptr<PXGiftMessage>& event, std::int32_t,
    std::int32_t total) {
  std::vector<std::shared_ptr<PXGiftMessage>> copies;
  if (!message || !event) return copies;
  std::int64_t n = event->giftNum;
  const std::int64_t goal = total;
  // The run counts in tens while ten or more remain, then in ones: tens = (goal - n) / 10
  // steps and ones = (goal - n) % 10 steps. Past the cap, the first tens are skipped.
  if (goal > n) {
    std::int64_t tens = (goal - n) / 10, ones = (goal - n) % 10;
    // Skipping whole tens at the start shortens the run without changing how it ends. If the cap
    // were 50, a goal of 1234 from 0 would need 123 + 4 = 127 steps, so 77 tens are skipped: n
    // starts at 770, then 46 tens and 4 ones reach 1234.
    if (tens + ones > kMaxComboBanners) n += (tens + ones - kMaxComboBanners) * 10;
  }
  while (n < goal) {
    // The choice is made again at each step, so the tens stop once fewer than ten remain and the
    // run lands exactly on the goal.
    n += goal - n >= 10 ? 10 : 1;
    event->giftNum = static_cast<std::int32_t>(n);
    message->bodyColor = PXAppUtils::colorWithHexString(kGiftLineColor);
    event->fromHead = message->head.isString() ? message->head : os::Value();
    event->level = message->level;
    if (!event->unit.isString()) event->unit = os::Value(PXGiftMessage::kDefaultUnit);
    message->url = event->icon;
    // Each banner needs its own copy. The event is reused in the next step, and shared entries
    // would all show the last number.
    copies.push_back(event->mutableCopy());
  }
  return copies;
}

// Picks the track for one banner so that a run stays on one track and its number climbs in place.
// It only queues the event; giftTimerAction shows it.
void PXOverlayGifts::giftAnimateWithLiveMessge(const std::shared_ptr<PXGiftMessage>& event) {
  OS_ASSERT_MAIN_THREAD();
  if (!event) return;
  auto& q1 = giftMessageArray01;
  auto& q2 = giftMessageArray02;
  std::deque<std::shared_ptr<PXGiftMessage>>* chosen;
  if (q1.empty() && q2.empty()) {
    chosen = &q1;
  } else if (!q1.empty() && !q2.empty()) {
    // With both tracks busy, a run waiting at the head of either one is continued, the second
    // being checked first. Otherwise the shorter queue gets the event: sizes 3 and 2 choose the
    // second, equal sizes the first.
    if (matchesHead(q2, *event)) chosen = &q2;
    else if (matchesHead(q1, *event)) chosen = &q1;
    else chosen = q2.size() < q1.size() ? &q2 : &q1;
  } else {
    auto& busy = q1.empty() ? q2 : q1;
    auto& idle = q1.empty() ? q1 : q2;
    // With one track busy, an event of the same run lines up behind it, and an event of another
    // run takes the idle track and needn't wait.
    chosen = matchesHead(busy, *event) ? &busy : &idle;
  }
  chosen->push_back(event);
}

// Each tick moves at most one event per track, so the tracks advance side by side and a long run
// on one does not hold up the other.
void PXOverlayGifts::giftTimerAction() {
  if (giftMessageArray01.empty() && giftMessageArray02.empty()) return;
  if (!giftMessageArray01.empty()) {
    auto next = giftMessageArray01.front();
    // The event leaves the queue even if its banner view has not been made.
    giftMessageArray01.pop_front();
    if (giftAnimate01) giftAnimate01->setGiftMessage(next);
  }
  if (!giftMessageArray02.empty()) {
    auto next = giftMessageArray02.front();
    giftMessageArray02.pop_front();
    if (giftAnimate02) giftAnimate02->setGiftMessage(next);
  }
}

void PXOverlayGifts::giftBigAnimateWithLiveMessge(const std::shared_ptr<PXGiftMessage>& event) {
  OS_ASSERT_MAIN_THREAD();
  if (!event) return;
  // Only these three types have a stage. Another type is dropped here, though its chat line and
  // total are still handled by the caller.
  std::int32_t type = event->giftType;
  if (type != PXGiftMessage::kTypeGif && type != PXGiftMessage::kTypeCar && type != PXGiftMessage::kTypeSportsCar)
    return;
  // The stages fill the screen, so a gift starts only while all three are idle. Otherwise it waits
  // in one queue shared by all types, and giftAnimate_finshed takes it from there.
  bool busy = (normalGifAnimate && normalGifAnimate->isAnimating()) || (carAnimate && carAnimate->isAnimating()) ||
              (lanbojinicarAnimate && lanbojinicarAnimate->isAnimating());
  if (busy) {
    expensiveGiftArray.push_back(event);
    return;
  }
  std::shared_ptr<PXExpensiveGiftAnimate> stage;
  if (type == PXGiftMessage::kTypeCar) stage = carAnimate;
  else if (type == PXGiftMessage::kTypeGif) stage = normalGifAnimate;
  else stage = lanbojinicarAnimate;
  if (!stage) return;
  // On the page first: a stage that fails at once can take itself off again.
  placeExpensiveGiftStage(stage);
  stage->setGiftMessage(event);
}

void PXOverlayGifts::placeExpensiveGiftStage(const std::shared_ptr<PXExpensiveGiftAnimate>& stage) {
  // The page under the stage is richView when there is one, otherwise the root. Listeners of
  // stagePlaced get that same page.
  auto page = room_->richView ? room_->richView : room_->root;
  page->addSubview(stage);
  // The red-pocket cards are modal sheets: a stage never covers them.
  room_->stagePlaced.send(*page);
}

// Which stage ended, and whether it ran to its end, makes no difference: the state of all the
// stages is read afresh. Only the head of the queue is considered, which keeps the order of
// arrival.
void PXOverlayGifts::giftAnimate_finshed(PXExpensiveGiftAnimate&, bool) {
  if (expensiveGiftArray.empty()) return;
  auto event = expensiveGiftArray.front();
  bool gifFree = normalGifAnimate && !normalGifAnimate->isAnimating();
  // The two car stages count as one place, so a car of either kind waits until both are idle. The
  // gif stage is judged by itself.
  bool carsFree = carAnimate && lanbojinicarAnimate && !carAnimate->isAnimating() && !lanbojinicarAnimate->isAnimating();
  std::shared_ptr<PXExpensiveGiftAnimate> stage;
  if (event->giftType == PXGiftMessage::kTypeGif && gifFree) stage = normalGifAnimate;
  else if (event->giftType == PXGiftMessage::kTypeCar && carsFree) stage = carAnimate;
  else if (event->giftType == PXGiftMessage::kTypeSportsCar && carsFree) stage = lanbojinicarAnimate;
  // If the head's stage is still busy, the event stays in the queue and the next stage to end
  // tries again.
  if (!stage) return;
  // The event is removed before it plays, because a stage that ends at once can call back into
  // this method and would find the same event at the head.
  expensiveGiftArray.pop_front();
  placeExpensiveGiftStage(stage);
  stage->setGiftMessage(event);
}
