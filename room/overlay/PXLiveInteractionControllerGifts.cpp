// The room overlay's gifts: the catalogue, the gift sheet and sending, the
// recharge offer, and the Kernix counter with its ranking.
#include <string>
#include <utility>
#include <vector>

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "gifts/PXGiftModel.h"
#include "gifts/PXGiftSheetView.h"
#include "gifts/PXKernixListController.h"
#include "os/core/Json.h"
#include "os/core/Log.h"
#include "os/gfx/AttributedString.h"
#include "os/gfx/Image.h"
#include "os/ui/AlertView.h"
#include "os/ui/NavigationController.h"
#include "room/PXLiveRoomModel.h"
#include "room/overlay/PXLiveInteractionController.h"

using namespace os::ui;

namespace {

// The overlay answers the sheet through this: the sheet holds its delegate weakly,
// and the overlay's own class line stays as the host screens know it.
class PXOverlayGiftSheetDelegate : public PXGiftSheetViewDelegate {
 public:
  // Holds the overlay weakly, because the overlay keeps this object in giftSheetDelegate_ and a
  // strong reference back would be a cycle that frees neither. Once the overlay is gone, lock()
  // gives null and the sheet's calls do nothing.
  explicit PXOverlayGiftSheetDelegate(std::weak_ptr<PXLiveInteractionController> overlay)
      : overlay_(std::move(overlay)) {}
  void giftSheetViewWillDismiss() override {
    if (auto o = overlay_.lock()) o->giftSheetViewWillDismiss();
  }
  void sendGift_type(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type) override {
    if (auto o = overlay_.lock()) o->sendGift_type(gift, type);
  }
  void sendGift_type_num(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type, std::int64_t num) override {
    if (auto o = overlay_.lock()) o->sendGift_type_num(gift, type, num);
  }

 private:
  std::weak_ptr<PXLiveInteractionController> overlay_;
};

// Turns a button press on the recharge alert into rechargeAlertClicked. showRechargeAlert makes
// one on first use and keeps it in rechargeAlertDelegate_ for later alerts.
class PXOverlayRechargeAlertDelegate : public os::Object, public AlertViewDelegate {
 public:
  explicit PXOverlayRechargeAlertDelegate(std::weak_ptr<PXLiveInteractionController> overlay)
      : overlay_(std::move(overlay)) {}
  void alertView_clickedButtonAtIndex(AlertView&, long index) override {
    if (auto o = overlay_.lock()) o->rechargeAlertClicked(index);
  }

 private:
  std::weak_ptr<PXLiveInteractionController> overlay_;
};

// The text to show travels in the error's domain; a reply without an error gives an empty text.
std::string giftsErrorText(const api::Reply& r) { return r.error ? r.error->domain : std::string(); }

std::string giftsOwnUid() {
  auto user = PXUserInfoManager::instance();
  return user ? user->uid() : std::string();
}

// The uid is a dynamic value that may arrive as text or as a number; both become text here. No
// room, no anchor or a uid of another kind gives an empty string.
std::string giftsAnchorUid(const std::shared_ptr<PXLiveRoomModel>& room) {
  if (!room || !room->anchor) return std::string();
  const os::Value& uid = room->anchor->uid;
  if (uid.isString()) return uid.str();
  return uid.isNumber() ? uid.description() : std::string();
}

// The diamond purchase screen belongs to the me area: made by its class name.
ViewControllerRef giftsJewelController() {
  // The lookup goes through the runtime's class registry, so this file needs no header of that
  // screen. An unknown name, or a class that isn't a view controller, gives null, which giftsPush
  // ignores.
  const os::ClassInfo* cls = os::ClassInfo::named("PXMyJewelController");
  return cls ? std::dynamic_pointer_cast<ViewController>(cls->create()) : nullptr;
}

// Does nothing when the host, the screen or the navigation controller is missing, so callers pass
// their results on unchecked.
void giftsPush(const ViewControllerRef& host, const ViewControllerRef& screen, bool animated) {
  if (!host || !screen) return;
  if (auto nav = host->navigationController()) nav->pushViewController_animated(screen, animated);
}

constexpr double kGiftsBarAnimation = 0.3;

}  // namespace

void PXLiveInteractionController::setUpGiftViews() {
  auto root = view();
  // Called for its side effect: the sheet is built and wired now rather than on the first tap.
  giftSheetView();
  // The viewer's gift button is in the bottom bar; the anchor's screen has none.
  if (giftButton && !isAnchor) {
    // The button's action captures the overlay weakly, since the overlay itself holds the button.
    auto weak = weakSelf<PXLiveInteractionController>();
    giftButton->addAction_forControlEvents(
        [weak](Control&, Event*) {
          if (auto self = weak.lock()) self->giftsViewAppear();
        },
        ControlEventTouchUpInside);
  }
  // The counter sits at the left edge, 10 below the anchor's information view.
  double anchorBottom = 26 + 36;
  // Without such a view the fallback of 26 + 36 = 62 stands and the counter's top lands at 72.
  for (const auto& v : root->subviews())
    if (v->className() == "PXAnchorInfoView") anchorBottom = v->bottom();
  auto counter = accountView();
  // Gives the button a title and a size before it is placed. A larger count that is already held
  // is left alone.
  setKernixNumBtn(0);
  counter->setOrigin({0, anchorBottom + 10});
  root->addSubview(counter);
}

// Builds the sheet on first use and returns the same one afterwards, so its gift array and balance
// survive between openings.
std::shared_ptr<PXGiftSheetView> PXLiveInteractionController::giftSheetView() {
  if (!giftSheetView_) {
    giftSheetView_ = std::make_shared<PXGiftSheetView>();
    // Asking for view() too early could load it, so the screen's width stands in until the view is
    // loaded.
    double width = isViewLoaded() ? view()->width() : Screen::main().bounds().size.width;
    giftSheetView_->setFrame(makeRect(0, 0, width, 243));
    auto weak = weakSelf<PXLiveInteractionController>();
    // The member keeps the delegate alive: the sheet's own reference is weak, and a local object
    // would be gone when this method returns.
    giftSheetDelegate_ = std::make_shared<PXOverlayGiftSheetDelegate>(weak);
    giftSheetView_->setDelegate(giftSheetDelegate_);
    giftSheetView_->setPayblock([weak] {
      if (auto self = weak.lock()) giftsPush(self->currentController(), giftsJewelController(), true);
    });
  }
  return giftSheetView_;
}

std::shared_ptr<Button> PXLiveInteractionController::accountView() {
  if (!accountView_) {
    accountView_ = std::make_shared<Button>();
    accountView_->setContentEdgeInsets(os::EdgeInsets{0, 12, 0, 24});
    accountView_->setBackgroundImage_forState(os::gfx::Image::named("bg_zhibo_kernix_next_normal"), ControlStateNormal);
    accountView_->setBackgroundImage_forState(os::gfx::Image::named("bg_zhibo_kernix_next_press"),
                                              ControlStateHighlighted);
    accountView_->titleLabel()->setFont(Font::systemFont(14));
    accountView_->setTitleColor_forState(Color::white(), ControlStateNormal);
    auto weak = weakSelf<PXLiveInteractionController>();
    accountView_->addAction_forControlEvents(
        [weak](Control&, Event*) {
          if (auto self = weak.lock()) self->accountAction();
        },
        ControlEventTouchUpInside);
  }
  return accountView_;
}

// Loads the catalogue ahead of time without opening the sheet, so that the first tap can usually
// show it at once.
void PXLiveInteractionController::requestInitializeData() { getGiftList(true); }

// Fills the sheet with the balance and the gifts. With preload true it stops there; with false, as
// giftsViewAppear calls it, it also moves the bar down and opens the sheet.
void PXLiveInteractionController::getGiftList(bool preload) {
  api::post("gift.giftList", os::Dictionary{{"uid", giftsOwnUid()}}, weakSelf<PXLiveInteractionController>(),
            [preload](const std::shared_ptr<PXLiveInteractionController>& self, const api::Reply& r) {
              // Whatever came back, the gift button can be used again.
              if (self->giftButton) self->giftButton->setUserInteractionEnabled(true);
              if (r.failed()) return UIViewControllerToast::showMessage(giftsErrorText(r));
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              auto sheet = self->giftSheetView();
              // Set before the gifts are looked at, so the balance is updated even when the reply
              // holds no gift array.
              sheet->setBalance(r.dict.get("balance").toInt());
              os::Value gifts = r.dict.get("gifts");
              if (!gifts.isArray()) return;
              std::vector<std::shared_ptr<PXGiftModel>> models;
              for (const auto& g : gifts.array()) models.push_back(KRModel::modelWithDictionary<PXGiftModel>(g));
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

// Opens the sheet from the gifts already loaded, or requests them first when there are none. An
// empty catalogue therefore causes a new request on each tap.
void PXLiveInteractionController::giftsViewAppear() {
  auto room = liveRoomModel();
  // Checked before the button is disabled, so a blocked viewer's early return leaves it usable.
  if (room && room->isBlockedByAnchor()) return UIViewControllerToast::showMessage(PXLiveRoomModel::kBlockedText);
  // Stops a second tap from starting another request while one is running. The reply handler in
  // getGiftList enables it again; the path with loaded gifts does so itself below.
  if (giftButton) giftButton->setUserInteractionEnabled(false);
  auto sheet = giftSheetView();
  if (sheet->giftArray().empty()) return getGiftList(false);
  if (giftButton) giftButton->setUserInteractionEnabled(true);
  auto bar = giftsBottomBarViews();
  double drop = bar.empty() ? 0 : bar.front()->height();
  View::animateWithDuration(kGiftsBarAnimation, [bar, drop] {
    for (auto& v : bar) v->setY(v->y() + drop);
  });
  sheet->show();
}

// Undoes the downward move made when the sheet opened.
void PXLiveInteractionController::giftSheetViewWillDismiss() {
  if (!isViewLoaded()) return;
  auto bar = giftsBottomBarViews();
  if (bar.empty()) return;
  // An absolute position, not a step back up, so a repeated dismissal can't lift the bar too far.
  // With a view 667 high and a bar of 50, the views return to 617, from the 667 they had been
  // moved to.
  double y = view()->height() - bar.front()->height();
  View::animateWithDuration(kGiftsBarAnimation, [bar, y] {
    for (auto& v : bar) v->setY(y);
  });
}

std::vector<std::shared_ptr<View>> PXLiveInteractionController::giftsBottomBarViews() {
  // The bottom bar first: its height is how far both move.
  std::vector<std::shared_ptr<View>> views;
  if (bottomView) views.push_back(bottomView);
  if (auto close = closeButton()) views.push_back(close);
  return views;
}

void PXLiveInteractionController::sendGift_type(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type) {
  sendGift_num_flag(gift, 1, type);
}

void PXLiveInteractionController::sendGift_type_num(const std::shared_ptr<PXGiftModel>& gift, std::int64_t type,
                                                    std::int64_t num) {
  sendGift_num_flag(gift, num, type);
}

// Both sheet callbacks end here; the one without a number sends 1. A red pocket leaves through its
// own block and makes no gift request, while any other gift is posted with the sender, the anchor
// and the live.
void PXLiveInteractionController::sendGift_num_flag(const std::shared_ptr<PXGiftModel>& gift, std::int64_t num,
                                                    std::int64_t flag) {
  if (!gift) return;
  if (gift->isRedPocket()) {
    // The sheet is closed before the block runs, so whatever the block opens doesn't compete with
    // it.
    giftSheetView()->sheetDismiss();
    if (redPocketEntryBlock_) redPocketEntryBlock_();
    return;
  }
  auto room = liveRoomModel();
  os::Dictionary params{{"fromUid", giftsOwnUid()},
                        {"toUid", giftsAnchorUid(room)},
                        {"lid", static_cast<long long>(room ? room->liveId : 0)},
                        {"giftCode", static_cast<long long>(gift->giftCode)},
                        {"giftNum", static_cast<long long>(num)},
                        {"flag", static_cast<long long>(flag)}};
  // The overlay stays until this reply is handled, so the balance always follows.
  auto self = std::static_pointer_cast<PXLiveInteractionController>(shared_from_this());
  api::post("gift.sendGift", params, [self](const api::Reply& r) {
    if (r.failed()) return UIViewControllerToast::showMessage(giftsErrorText(r));
    // On success the sheet stays open with the new balance, ready for another gift. Any refusal
    // closes it first, then shows either the recharge alert (result 600) or the server's message.
    if (r.state) return self->giftSheetView()->setBalance(r.dict.get("balance").toInt());
    self->giftSheetView()->sheetDismiss();
    if (r.result.toInt() == 600) return self->showRechargeAlert(r.msg);
    UIViewControllerToast::showMessage(r.msg);
  });
}

void PXLiveInteractionController::showRechargeAlert(const std::string& message) {
  if (!rechargeAlertDelegate_)
    rechargeAlertDelegate_ = std::make_shared<PXOverlayRechargeAlertDelegate>(weakSelf<PXLiveInteractionController>());
  auto delegate = std::dynamic_pointer_cast<AlertViewDelegate>(rechargeAlertDelegate_);
  auto alert = std::make_shared<AlertView>("提示", message, delegate, "取消", std::vector<std::string>{"充值"});
  alert->show();
}

void PXLiveInteractionController::rechargeAlertClicked(long index) {
  // Index 1 is the recharge button, the first after cancel; other indexes leave the room as it is.
  if (index != 1) return;
  giftsPush(currentController(), giftsJewelController(), false);
}

void PXLiveInteractionController::updateAccount(std::int64_t total) {
  // Totals of zero or less are dropped here, and setKernixNumBtn drops those below the count held.
  if (total > 0) setKernixNumBtn(total);
}

void PXLiveInteractionController::setKernixNumBtn(std::int64_t count) {
  // The counter never goes down, so late or out-of-order totals can't pull it back. Holding 120,
  // an 80 is ignored, a 150 replaces it, and another 120 only redraws the title.
  if (kernixCount_ > count) return;
  kernixCount_ = count;
  os::gfx::AttributedString title("Kernix", os::gfx::TextAttributes::withFontAndColor(Font::systemFont(13), Color::white()));
  title.appendString("  " + std::to_string(count),
                     os::gfx::TextAttributes::withFontAndColor(Font::systemFont(15), Color::rgb255(13, 226, 40)));
  auto button = accountView();
  button->setAttributedTitle_forState(title, ControlStateNormal);
  // The title's width changes with its digits, so the button is measured again after each change.
  button->sizeToFit();
}

// Uses the income the room model already carries and asks the server only when there is none.
void PXLiveInteractionController::initializeKernixCount() {
  auto room = liveRoomModel();
  if (room && room->income > 0) return setKernixNumBtn(room->income);
  confirmKernix();
}

void PXLiveInteractionController::confirmKernix() {
  auto room = liveRoomModel();
  os::Dictionary params{{"uid", giftsAnchorUid(room)},
                        {"type", 3LL},
                        {"pageIndex", 1LL},
                        {"id", static_cast<long long>(room ? room->liveId : 0)}};
  api::post(PXKernixListController::kCommand, params, weakSelf<PXLiveInteractionController>(),
            [](const std::shared_ptr<PXLiveInteractionController>& self, const api::Reply& r) {
              if (r.arrived) os::log("gift.giftTop: " + os::json::write(os::Value(r.dict)).text);
              // A failed reply counts as 0, which draws a zero on a fresh counter but can't
              // overwrite a larger count.
              self->setKernixNumBtn(r.ok() ? r.dict.get("incomeAll").toInt() : 0);
            });
}

// Opens a new ranking screen for the anchor and the live on each tap.
void PXLiveInteractionController::accountAction() {
  auto room = liveRoomModel();
  auto ranking = std::make_shared<PXKernixListController>();
  ranking->setUid(giftsAnchorUid(room));
  ranking->setLid(room ? room->liveId : 0);
  ranking->setHasSection(true);
  giftsPush(currentController(), ranking, true);
}
