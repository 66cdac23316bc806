/*
 * Shows the user's elves and eggs in a grid and runs what a tap on a card starts: giving an egg
 * away, hatching it, cancelling or paying to finish, or opening a grown elf's detail card.
 * refresh() loads the models into myElfModelArr, which cells and taps index by row, and accepted
 * egg actions call it again so that the grid follows the server. An egg flow runs from a pop-up's
 * button block to a request, and from the reply to a further pop-up, toast or alert. setUI() has
 * to come before refresh(), whose reply works on collectionView.
 */
#include "elves/PXElfController.h"

#include "app/PXAppRoutes.h"
#include "app/base/PXRefreshGifHeader.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "elves/public/PXAdoptedElfPromptView.h"
#include "elves/PXElfCell.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/NavigationController.h"
#include "os/ui/CollectionViewFlowLayout.h"
#include "elves/public/ElvesRoutes.h"

using namespace os::ui;

OS_REGISTER(PXElfController) {
  // The pull-down header built in setUI() names its action by the string "refresh", so the two
  // spellings have to stay the same.
  c.method("refresh", 0, [](PXElfController& s, const os::Args&) {
    s.refresh();
    return os::Value();
  });
}

namespace {
double screenWidth() { return Screen::main().bounds().width(); }
// Needs a controller already owned by a shared_ptr, so it cannot be used from the constructor.
std::shared_ptr<PXElfController> selfOf(PXElfController* s) {
  return std::static_pointer_cast<PXElfController>(s->shared_from_this());
}
}  // namespace

void PXElfController::setUI() {
  PXBaseViewController::setUI();
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  double h = view()->bounds().height() - 64 - 44;
  collectionView = std::make_shared<CollectionView>(makeRect(0, 0, screenWidth(), h), layout);
  collectionView->setBackgroundColor(Color::white());
  auto self = selfOf(this);
  collectionView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
  collectionView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
  collectionView->registerClass_forCellWithReuseIdentifier<PXElfCell>(PXElfCell::kReuseIdentifier);
  view()->addSubview(collectionView);
  auto header = PXRefreshGifHeader::headerWithRefreshingTarget_refreshingAction(self, "refresh");
  header->lastUpdatedTimeLabel()->setHidden(true);
  collectionView->setRefreshHeader(header);
  // Left to the end so that the grid and its header, which the reply handler of refresh() reaches
  // through collectionView, are in place before loading begins.
  header->beginRefreshing();
}

void PXElfController::toast(const std::string& text) {
  lastToast = text;
  UIViewControllerToast::showMessage(text);
}

void PXElfController::refresh() {
  api::post("live.pet",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", "loadUserPets"}, {"currPage", 1}},
            selfOf(this), [](const std::shared_ptr<PXElfController>& self, const api::Reply& r) {
              // A failed request leaves the cards already shown in place and only stops the
              // header; the list is cleared further down, once the server has answered.
              if (r.failed()) {
                if (auto h = self->collectionView->refreshHeader()) h->endRefreshing();
                return self->toast(r.failureText());
              }
              if (auto h = self->collectionView->refreshHeader()) h->endRefreshing();
              self->myElfModelArr.clear();
              if (r.state) {
                // Entries that yield no model are skipped, so the array holds no null and the cell
                // and tap code can dereference its items unchecked.
                for (const auto& v : r.dict.get("userPets").array())
                  if (auto m = PXMyElfInfoModel::modelWithValue(v)) self->myElfModelArr.push_back(m);
                // The list reply may also carry a newly gained privilege. It is announced only
                // when privilege is above 0, and path 0 sets it apart from an advance or a
                // sublimation.
                if (auto up = PXMyElfInfoModel::modelWithValue(r.dict.get("petUpSchema"))) {
                  up->elfUpgradePath = 0;
                  if (up->privilege > 0) self->announceUpgrade(up);
                }
              }
              // A refused refresh shows the empty list rather than cards of models gone.
              self->collectionView->reloadData();
            });
}

std::size_t PXElfController::collectionView_numberOfItemsInSection(CollectionView&, std::size_t) {
  return myElfModelArr.size();
}

CollectionViewCellRef PXElfController::collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
  auto cell = std::static_pointer_cast<PXElfCell>(
      cv.dequeueReusableCellWithReuseIdentifier_forIndexPath(PXElfCell::kReuseIdentifier, ip));
  if (ip.row >= myElfModelArr.size()) return cell;
  auto m = myElfModelArr[ip.row];
  // Cells are reused, so the blocks of a hatching egg must be cleared before the cell shows
  // another card; otherwise its ticks and its refresh at zero would stay attached.
  cell->cellCountDownToZeroBlock = nullptr;
  cell->cellCountDownBlock = nullptr;
  if (m->status == 1) {
    std::weak_ptr<PXElfController> weak = selfOf(this);
    cell->cellCountDownToZeroBlock = [weak] {
      // Posted rather than called, so the reload starts in a later turn of the main loop and not
      // inside the cell's own countdown callback.
      os::RunLoop::main().post(os::bindWeak(weak, &PXElfController::refresh));
    };
    // Ticks run on the main thread: the model shown by this card counts down.
    cell->cellCountDownBlock = [](const PXMyElfInfoModelRef& shown) {
      if (shown && shown->remainHatchLength > 0) shown->remainHatchLength -= 1;
    };
  }
  // Set after the blocks, so they are already in place when the cell takes up the model.
  cell->setElfInfoModel(m);
  return cell;
}

std::optional<os::Size> PXElfController::collectionView_layout_sizeForItemAtIndexPath(CollectionView&,
                                                                                      CollectionViewLayout&,
                                                                                      const IndexPath&) {
  // Sizes scale with the screen: at 375 points wide a card is 110 by 144.
  double s = screenWidth();
  return os::Size{s * 0.29333333333333333, s * 0.384};
}

std::optional<os::EdgeInsets> PXElfController::collectionView_layout_insetForSectionAtIndex(CollectionView&,
                                                                                       CollectionViewLayout&,
                                                                                       std::size_t) {
  // At 375 points these are 12, 20, 0 and 9 for top, left, bottom and right. The row then has 346
  // points, three cards take 330, and the remaining 16 make two gaps of 8.
  double s = screenWidth();
  return os::EdgeInsets{s * 0.032, s * 0.05333333333333334, 0, s * 0.024};
}

std::optional<double> PXElfController::collectionView_layout_minimumLineSpacingForSectionAtIndex(
    CollectionView&, CollectionViewLayout&, std::size_t) {
  return 18.0;
}

std::optional<double> PXElfController::collectionView_layout_minimumInteritemSpacingForSectionAtIndex(
    CollectionView&, CollectionViewLayout&, std::size_t) {
  // At least 0 apart; three cards leave 8 of the 375-point design width over, which the
  // row spreads between them as the platform's flow layout spreads a row, so the
  // cards' frames do not touch.
  return screenWidth() * 8 / 375;
}

void PXElfController::collectionView_didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) {
  if (ip.row >= myElfModelArr.size()) return;
  auto m = myElfModelArr[ip.row];
  // Status 0 is an egg not yet hatching, 1 a hatching egg and 2 a grown elf; a tap on a card with
  // another status does nothing.
  switch (m->status) {
    case 2: openDetailCard(m); break;
    case 0: displayNonHatchEggInfoWithModel(m); break;
    case 1: displayHatchingEggInfoWithModel(m); break;
    default: break;
  }
}

// Created on first use and then shared by the unhatched and hatching displays, so each display has
// to rewire both buttons before showing it.
std::shared_ptr<PXElfEggView> PXElfController::keptEggView() {
  if (!elfEggView) elfEggView = PXBasePromptView::createView<PXElfEggView>();
  return elfEggView;
}

void PXElfController::displayNonHatchEggInfoWithModel(const PXMyElfInfoModelRef& m) {
  auto v = keptEggView();
  std::weak_ptr<PXElfController> weak = selfOf(this);
  std::weak_ptr<PXElfEggView> weakView = v;
  // countDownToZeroBlock is deliberately absent from this wiring: a count still running in the
  // kept pop-up for a hatching egg shown earlier goes on to announce that egg.
  v->leftBtnCallBackBlock = [weak, weakView, m](const PXMyElfInfoModelRef&) {
    if (auto view = weakView.lock()) view->dismissViewFromWindow();
    if (auto s = weak.lock()) s->GiveEggToFriendWithModel(m);
  };
  v->rightBtnCallBackBlock = [weak, weakView, m](const PXMyElfInfoModelRef&) {
    if (auto view = weakView.lock()) view->dismissViewFromWindow();
    if (auto s = weak.lock()) s->hatchEggWithModel(m);
  };
  v->setElfModel(m);
  lastEggView = v;
  v->showViewOnWindow();
}

void PXElfController::GiveEggToFriendWithModel(const PXMyElfInfoModelRef& m) {
  // The follow list belongs to the accounts area: its road opens it in egg mode.
  auto nav = navigationController();
  if (!nav || !m) return;
  // The gift list gets refresh() as a weakly bound callback, so it does not keep this controller
  // alive.
  auto list = elves::routes::eggGiftAttention(m, os::bindWeak(selfOf(this), &PXElfController::refresh));
  if (list) nav->pushViewController_animated(list, true);
}

void PXElfController::hatchEggWithModel(const PXMyElfInfoModelRef& m) {
  api::post("live.pethatch",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", "doHatch"}, {"userPetId", m->ElfId}},
            selfOf(this), [m](const std::shared_ptr<PXElfController>& self, const api::Reply& r) {
              if (r.failed()) return self->toast(r.failureText());
              if (!r.state) return self->toast(r.msg);
              // m is the object the tapped card was built from, and it is updated in place. The
              // pop-up's blocks hold on to it, so it outlives the refresh below that empties
              // myElfModelArr.
              m->remainHatchLength = r.dict.get("remainHatchLength").toInt();
              m->needJewel = r.dict.get("needJewel").toInt();
              // A fresh pop-up is used here, not the kept one, so elfEggView does not refer to it;
              // lastEggView does.
              auto v = PXBasePromptView::createView<PXElfEggView>();
              // Must come before the pop-up is configured: setElfModel picks the button titles and
              // the countdown by status, and with 0 it would offer to hatch the egg again.
              m->status = 1;
              self->configHatchingEggInfoWithView_withModel(v, m);
              self->refresh();
            });
}

// Asks the server for the remaining time and the price before showing anything, since the numbers
// held by the grid's model date from the last load.
void PXElfController::displayHatchingEggInfoWithModel(const PXMyElfInfoModelRef& m) {
  api::post(
      "live.pet",
      os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", "loadUserPetInfo"}, {"userPetId", m->ElfId}},
      selfOf(this), [m](const std::shared_ptr<PXElfController>& self, const api::Reply& r) {
        if (r.failed()) return self->toast(r.failureText());
        if (!r.state) return self->toast(r.msg);
        os::Value info = r.dict.get("userPetInfo");
        if (!info.isDictionary()) return;
        m->remainHatchLength = info.dict().get("remainHatchLength").toInt();
        m->needJewel = info.dict().get("needJewel").toInt();
        self->configHatchingEggInfoWithView_withModel(self->keptEggView(), m);
      });
}

// Wires a pop-up for a hatching egg: the left button cancels, the right one pays to finish, and
// the countdown's end announces the elf. The pop-up may be the kept one or a new one.
void PXElfController::configHatchingEggInfoWithView_withModel(const std::shared_ptr<PXElfEggView>& v,
                                                              const PXMyElfInfoModelRef& m) {
  std::weak_ptr<PXElfController> weak = selfOf(this);
  std::weak_ptr<PXElfEggView> weakView = v;
  v->leftBtnCallBackBlock = [weak, weakView, m](const PXMyElfInfoModelRef&) {
    if (auto view = weakView.lock()) view->dismissViewFromWindow();
    auto s = weak.lock();
    if (!s) return;
    // The pop-up is already closed at this point, so declining the alert leaves the egg hatching
    // and returns the user to the grid.
    s->showAlert("取消孵化", "取消孵化将重置精灵蛋孵化时间", "取消", "确认取消", [weak, m](long index) {
      if (index != 1) return;
      if (auto s2 = weak.lock()) s2->cancleHatchElfWithModel(m);
    });
  };
  // The pop-up stays open while the payment is requested; the reply handler closes it.
  v->rightBtnCallBackBlock = [weak, weakView, m](const PXMyElfInfoModelRef&) {
    auto s = weak.lock();
    auto view = weakView.lock();
    if (s && view) s->immediatelyHatchElfWithModel_withView(m, view);
  };
  v->countDownToZeroBlock = [weak, weakView, m] {
    if (auto view = weakView.lock()) view->dismissViewFromWindow();
    // Deferred to a later turn of the main loop, so the lookup does not run inside the timer's
    // callback. m is bound along to supply the id.
    os::RunLoop::main().post(os::bindWeak(weak, &PXElfController::patchElfSuccessWithModel, m));
  };
  // Comes after the three blocks because it can start the countdown, and the end of that count
  // needs its action already wired.
  v->setElfModel(m);
  lastEggView = v;
  v->showViewOnWindow();
}

// Nothing changes locally: the model keeps its hatching status until refresh() brings the server's
// list.
void PXElfController::cancleHatchElfWithModel(const PXMyElfInfoModelRef& m) {
  api::post(
      "live.pethatch",
      os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", "cancelHatch"}, {"userPetId", m->ElfId}},
      selfOf(this), [](const std::shared_ptr<PXElfController>& self, const api::Reply& r) {
        if (r.failed()) return self->toast(r.failureText());
        if (!r.state) return self->toast(r.msg);
        self->refresh();
        self->toast("取消孵化成功");
      });
}

void PXElfController::immediatelyHatchElfWithModel_withView(const PXMyElfInfoModelRef& m,
                                                            const std::shared_ptr<PXElfEggView>& v) {
  std::weak_ptr<PXElfEggView> weakView = v;
  api::post("live.pethatch",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", "payHatch"}, {"userPetId", m->ElfId}},
            selfOf(this), [weakView](const std::shared_ptr<PXElfController>& self, const api::Reply& r) {
              // Returns before the pop-up is dismissed, so after a failed request the user can tap
              // the button again.
              if (r.failed()) return self->toast(r.failureText());
              if (auto view = weakView.lock()) view->dismissViewFromWindow();
              if (r.state) {
                self->announce(PXMyElfInfoModel::modelWithValue(r.dict));
                self->refresh();
                return;
              }
              // The server answered but refused, which is treated as a lack of diamonds; r.msg is
              // not shown.
              self->showAlert("提示", "钻石余额不足，请前往充值", "取消", "确认充值",
                              os::bindWeak(self, [](const std::shared_ptr<PXElfController>& s, long index) {
                                if (index != 1) return;
                                if (s->elfEggView) s->elfEggView->dismissViewFromWindow();
                                if (s->openJewelHandler) s->openJewelHandler();
                              }));
            });
}

// Reached when the countdown ends. The elf is read anew from the server because m still describes
// the egg, and only its id is used.
void PXElfController::patchElfSuccessWithModel(const PXMyElfInfoModelRef& m) {
  api::post(
      "live.pet",
      os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", "loadUserPetInfo"}, {"userPetId", m->ElfId}},
      selfOf(this), [](const std::shared_ptr<PXElfController>& self, const api::Reply& r) {
        if (r.failed()) return self->toast(r.failureText());
        if (!r.state) return self->toast(r.msg);
        auto hatched = PXMyElfInfoModel::modelWithValue(r.dict.get("userPetInfo"));
        if (!hatched) return;
        self->announce(hatched);
        self->refresh();
      });
}

void PXElfController::announce(const PXMyElfInfoModelRef& m) {
  auto v = PXBasePromptView::createView<PXAdoptedElfPromptView>();
  v->displayAdoptedElf(m);
  lastAdoptedView = v;
  v->showViewOnWindow();
}

// The controller is the delegate of these alerts, so each action is filed under its alert's
// address and looked up when a button is tapped. Filing comes before show(), so that a tap finds
// it.
std::shared_ptr<AlertView> PXElfController::showAlert(const std::string& title, const std::string& message,
                                                      const std::string& cancel, const std::string& other,
                                                      std::function<void(long)> action) {
  auto alert = std::make_shared<AlertView>(title, message,
                                           std::static_pointer_cast<AlertViewDelegate>(selfOf(this)), cancel,
                                           std::vector<std::string>{other});
  alertActions_[alert.get()] = std::move(action);
  lastAlert = alert;
  alert->show();
  return alert;
}

void PXElfController::alertView_clickedButtonAtIndex(AlertView& alert, long index) {
  auto it = alertActions_.find(&alert);
  if (it == alertActions_.end()) return;
  // Moved out and erased before it runs, since an action may open another alert and so change the
  // map. It also means an alert's action runs at most once.
  auto action = std::move(it->second);
  alertActions_.erase(it);
  if (action) action(index);
}

void PXElfController::announceUpgrade(const PXMyElfInfoModelRef& m) {
  if (!m) return;
  lastUpgradeModel = m;
  auto v = PXBasePromptView::createView<PXElfUpgraedPromptView>();
  v->confimBtnBlock = os::bindWeak(v, &PXElfUpgraedPromptView::dismissViewFromWindow);
  v->setElfInfoModel(m);
  elfUpgraedPromptView = v;
  v->showViewOnWindow();
}

void PXElfController::openDetailCard(const PXMyElfInfoModelRef& m) {
  if (!m) return;
  auto card = PXElfInfoAndAbilityPromptView::initWithFrame_viewAlpha_viewBgColor(makeRect(0, 0, 296, 370), 0.5,
                                                                                 Color::black());
  card->ElfId = std::to_string(m->ElfId);
  // The card's advance and sublimation buttons come back through this delegate, to
  // manualElfUpgradeWithElfId and manualElfSublimationWithElfId.
  card->delegate = std::static_pointer_cast<PXElfInfoAndAbilityPromptViewDelegate>(selfOf(this));
  // The controller keeps the card and the card keeps this block, hence the weak binding.
  card->showOrHiddedElfBlock = os::bindWeak(selfOf(this), &PXElfController::refresh);
  elfInfoAndAbilityPromptView = card;
  card->showViewOnWindow();
}
