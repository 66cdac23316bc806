/*
 * Shows the user's bag of elf items in a grid and carries out what a tap on an item leads to: a
 * plain prompt, composing an egg from pieces, or feeding an elf. The server is asked through
 * api::post, and the callbacks test failed() before they look at state. Composing takes two
 * requests with an alert between them. Feeding first loads the elves into a picker, then
 * useFood_withElfInfoModel sends the chosen pair. The picker is kept in elfFoodPromptView because
 * the replies to both feeding requests need it again.
 */
#include "elves/PXBagController.h"

#include "app/base/PXRefreshGifHeader.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "elves/public/PXAdoptedElfPromptView.h"
#include "elves/PXElfBagCell.h"
#include "elves/PXElfController.h"
#include "elves/PXMyElfSectionView.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/CollectionViewFlowLayout.h"

using namespace os::ui;

OS_REGISTER(PXBagController) {
  // The name has to match the action string that setUI gives to the refresh header.
  c.method("refresh", 0, [](PXBagController& s, const os::Args&) {
    s.refresh();
    return os::Value();
  });
}

namespace {
// The controller must already be owned by a shared_ptr when this runs, so it can't be used from a
// constructor.
std::shared_ptr<PXBagController> selfOf(PXBagController* s) {
  return std::static_pointer_cast<PXBagController>(s->shared_from_this());
}
}  // namespace

void PXBagController::toast(const std::string& text) {
  lastToast = text;
  UIViewControllerToast::showMessage(text);
}

void PXBagController::setUI() {
  PXBaseViewController::setUI();
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->minimumLineSpacing = 10;
  layout->minimumInteritemSpacing = 10;
  double w = Screen::main().bounds().width();
  collectionView = std::make_shared<CollectionView>(makeRect(0, 0, w, view()->bounds().height() - 64 - 44), layout);
  collectionView->setBackgroundColor(Color::white());
  auto self = selfOf(this);
  collectionView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
  collectionView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
  collectionView->registerClass_forCellWithReuseIdentifier<PXElfBagCell>("elfBag");
  view()->addSubview(collectionView);
  auto header = PXRefreshGifHeader::headerWithRefreshingTarget_refreshingAction(self, "refresh");
  header->lastUpdatedTimeLabel()->setHidden(true);
  collectionView->setRefreshHeader(header);
  // Starts the first load by way of the header, which therefore has to be attached already: the
  // reply in refresh() ends the animation through collectionView->refreshHeader().
  header->beginRefreshing();
}

// Loads page 1 and replaces the whole list with it. A failed request keeps the old rows on screen,
// while a reply with a false state empties the grid.
void PXBagController::refresh() {
  api::post("live.petbackpack", os::Dictionary{{"action", "loadBackProps"}, {"currPage", 1}}, selfOf(this),
            [](const std::shared_ptr<PXBagController>& self, const api::Reply& r) {
              // Comes before the failure check so that the header stops spinning on either
              // outcome.
              if (auto h = self->collectionView->refreshHeader()) h->endRefreshing();
              if (r.failed()) return self->toast(r.failureText());
              self->myElfModelArr.clear();
              if (r.state) {
                // The piece count stands once in the reply, beside the items, and is copied onto
                // each model so that a cell or prompt can read it from its own item.
                std::int64_t pieces = r.dict.get("currPatchNum").toInt();
                for (const auto& v : r.dict.get("backProps").array())
                  if (auto m = PXElfBackModel::modelWithValue(v)) {
                    m->currPatchNum = pieces;
                    self->myElfModelArr.push_back(m);
                  }
              }
              self->collectionView->reloadData();
            });
}

std::size_t PXBagController::collectionView_numberOfItemsInSection(CollectionView&, std::size_t) {
  return myElfModelArr.size();
}

CollectionViewCellRef PXBagController::collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
  auto cell = std::static_pointer_cast<PXElfBagCell>(cv.dequeueReusableCellWithReuseIdentifier_forIndexPath("elfBag", ip));
  // The row is checked against the current list; a row past its end gets the dequeued cell without
  // new content.
  if (ip.row < myElfModelArr.size()) cell->setBackModel(myElfModelArr[ip.row]);
  return cell;
}

std::optional<os::Size> PXBagController::collectionView_layout_sizeForItemAtIndexPath(CollectionView&,
                                                                                      CollectionViewLayout&,
                                                                                      const IndexPath&) {
  // Sizes scale with the screen. At a width of 375 a cell is 100 by 144, so three cells and two 10
  // point gaps take 320, while a fourth would need 430.
  double w = Screen::main().bounds().width();
  return os::Size{0.26666666666666666 * w, 0.384 * w};
}

std::optional<os::EdgeInsets> PXBagController::collectionView_layout_insetForSectionAtIndex(CollectionView&,
                                                                                           CollectionViewLayout&,
                                                                                           std::size_t) {
  double w = Screen::main().bounds().width();
  return os::EdgeInsets{0.032 * w, 0.05333333333333334 * w, 0, 0.024 * w};
}

// Creates both a props prompt and a food picker for the tapped item, then lets the item's type
// decide which is used. The new picker replaces the one in elfFoodPromptView whatever the type is.
// Types other than 1 to 4 show nothing.
void PXBagController::collectionView_didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) {
  if (ip.row >= myElfModelArr.size()) return;
  auto m = myElfModelArr[ip.row];
  auto pop = PXBasePromptView::createView<PXPropsPromptView>();
  pop->setBackModel(m);
  auto picker = PXBasePromptView::createView<PXElfFoodPromptView>();
  auto self = selfOf(this);
  picker->foodDelegate = std::static_pointer_cast<PXElfFoodPromptViewDelegate>(self);
  picker->baseDelegate = std::static_pointer_cast<PXBasePromptViewDelegate>(self);
  elfFoodPromptView = picker;
  std::weak_ptr<PXPropsPromptView> weakPop = pop;
  std::weak_ptr<PXBagController> weak = self;
  switch (m->type) {
    case 1:
    case 3:
      // The prompt stores this block, so it is bound weakly; a strong pointer to the prompt inside
      // its own block would keep it from being freed.
      pop->confirmBlock = os::bindWeak(weakPop, &PXPropsPromptView::dismissViewFromWindow);
      lastPropsView = pop;
      pop->showViewOnWindow();
      break;
    case 2:
      // The model is held strongly, so it stays valid if a refresh clears myElfModelArr while the
      // prompt is open.
      pop->confirmBlock = [weak, weakPop, m] {
        auto s = weak.lock();
        auto p = weakPop.lock();
        if (s && p) s->composeElfConditionWithModel_withView(m, p);
      };
      lastPropsView = pop;
      pop->showViewOnWindow();
      break;
    case 4:
      // Until the reply clears hasClick, further taps on food send no second request for the
      // elves.
      if (!hasClick) displayFoodUseageWithModel(m);
      hasClick = true;
      break;
    default: break;
  }
}

// Words the compose alert from the piece counts in the reply. With totalNeedPatch 10, petPatchNum
// 7 and patchNum 3 the text names 7 of the item's own pieces plus 3 universal ones; with 10 and 0
// it names the 10 alone; with both at 0 it says the item falls short of 10. Other combinations,
// such as petPatchNum 0 with patchNum 5, give an empty text.
std::string PXBagController::configPromptStr_withName(const PXElfBackModel& r, const std::string& name) {
  if (r.totalNeedPatch >= 1 && r.petPatchNum >= 1 && r.patchNum >= 1)
    return "消耗" + std::to_string(r.petPatchNum) + "个" + name + "，" + std::to_string(r.patchNum) + "个万能碎片合成" +
           r.targePetName;
  if (r.totalNeedPatch >= 1 && r.patchNum == 0 && r.petPatchNum >= 1)
    return "消耗" + std::to_string(r.petPatchNum) + "个" + name + "合成" + r.targePetName;
  if (r.totalNeedPatch >= 1 && r.patchNum == 0 && r.petPatchNum == 0)
    return name + "不足" + std::to_string(r.totalNeedPatch);
  return {};
}

// First half of composing: asks what it would cost and composes nothing yet. A true state leads to
// a confirm alert, a false one to an offer to get more pieces. On a failed request the prompt
// stays open, so the user can press its button again.
void PXBagController::composeElfConditionWithModel_withView(const std::shared_ptr<PXElfBackModel>& m,
                                                            const std::shared_ptr<PXPropsPromptView>& v) {
  std::weak_ptr<PXPropsPromptView> weakPop = v;
  api::post("live.petbackpack",
            os::Dictionary{
                {"uid", PXUserInfoManager::currentUid()}, {"action", "petComposeInfo"}, {"backPropId", m->backPropId}},
            selfOf(this), [m, weakPop](const std::shared_ptr<PXBagController>& self, const api::Reply& r) {
              if (r.failed()) return self->toast(r.failureText());
              if (auto p = weakPop.lock()) p->dismissViewFromWindow();
              auto reply = PXElfBackModel::modelWithValue(r.dict);
              // The item's name comes from the tapped model, the counts and the target's name from
              // the reply.
              std::string text = reply ? configPromptStr_withName(*reply, m->name) : std::string();
              std::weak_ptr<PXBagController> weak = self;
              if (r.state) {
                self->showAlert("碎片合成", text, "确认", [weak, m](long index) {
                  // Index 1 is the button beside 取消; other indexes leave the bag untouched.
                  if (auto s = weak.lock(); s && index == 1) s->confirmComposeElfEggWithModel(m);
                });
              } else {
                self->showAlert("合成失败", text, "购买碎片", os::bindWeak(weak, [](PXBagController& s, long index) {
                                  if (index == 1 && s.sectionView) s.sectionView->setSectionSelect(2);
                                }));
              }
            });
}

// Second half of composing, run after the user confirms. Success changes both the bag and the
// elves, so both controllers reload before the new egg is announced.
void PXBagController::confirmComposeElfEggWithModel(const std::shared_ptr<PXElfBackModel>& m) {
  api::post("live.petbackpack",
            os::Dictionary{
                {"uid", PXUserInfoManager::currentUid()}, {"action", "petDoCompose"}, {"backPropId", m->backPropId}},
            selfOf(this), [](const std::shared_ptr<PXBagController>& self, const api::Reply& r) {
              if (r.failed()) return self->toast(r.failureText());
              if (!r.state) return self->toast(r.msg);
              self->refresh();
              if (auto e = self->elfController.lock()) e->refresh();
              auto egg = PXMyElfInfoModel::modelWithValue(r.dict);
              auto prompt = PXBasePromptView::createView<PXAdoptedElfPromptView>();
              prompt->displayAdoptedElf(egg);
              self->lastAdoptedView = prompt;
              // The prompt appears a second later, and the timer's copy of the pointer keeps it
              // alive until then.
              os::RunLoop::main().after(1.0, [prompt] { prompt->showViewOnWindow(); });
            });
}

// Opens the picker for one food item once the elves have arrived. Each way out of the callback
// must clear hasClick, or food could not be tapped again.
void PXBagController::displayFoodUseageWithModel(const std::shared_ptr<PXElfBackModel>& food) {
  api::post("live.pet",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()}, {"action", "loadUserPets"}, {"currPage", 1}},
            selfOf(this), [food](const std::shared_ptr<PXBagController>& self, const api::Reply& r) {
              if (r.failed()) {
                self->hasClick = false;  // a failed ask never locks the food for good
                return self->toast(r.failureText());
              }
              if (!r.state) {
                self->hasClick = false;
                return self->toast(r.msg);
              }
              self->hasClick = false;
              self->allElfArr.clear();
              // Read when the reply arrives, so this is the picker made by the latest tap on an
              // item.
              auto picker = self->elfFoodPromptView;
              if (!picker) return;
              picker->showViewOnWindow();
              // Elves are offered for feeding at status 2 alone, the status walletShowPet counts
              // as hatched. If none qualifies, the picker is open but gets no data.
              for (const auto& v : r.dict.get("userPets").array())
                if (auto m = PXMyElfInfoModel::modelWithValue(v); m && m->status == 2) self->allElfArr.push_back(m);
              if (!self->allElfArr.empty()) picker->reloadCollectionViewDatas_withModel(self->allElfArr, food);
            });
}

// Feeds one unit of the food to the elf, then brings the local models and views up to date from
// the reply. Nothing is changed locally when the request fails or is refused.
void PXBagController::useFood_withElfInfoModel(const std::shared_ptr<PXElfBackModel>& food, const PXMyElfInfoModelRef& elf) {
  if (!food || !elf) return;
  api::post("live.petbackpack",
            os::Dictionary{{"action", "petUseProp"}, {"userPetId", elf->ElfId}, {"backPropId", food->backPropId}},
            selfOf(this), [food, elf](const std::shared_ptr<PXBagController>& self, const api::Reply& r) {
              if (r.failed()) return self->toast(r.failureText());
              if (!r.state) return self->toast(r.msg);
              auto fed = PXMyElfInfoModel::modelWithValue(r.dict);
              // The elf is updated in place, so holders of the same model see the new level and
              // experience without loading the elves again.
              elf->currLevelExp = fed->currLevelExp;
              elf->nextLevelExp = fed->nextLevelExp;
              elf->currLevel = fed->currLevel;
              auto picker = self->elfFoodPromptView;
              if (picker) picker->collectionView->reloadData();
              // The count is lowered here rather than fetched. Going from 3 to 2 relabels the open
              // picker with X2 and moves its progress bar; going from 1 to 0 reloads the bag and
              // closes the picker.
              food->num -= 1;
              if (food->num == 0) self->refresh();
              self->collectionView->reloadData();
              if (picker) {
                if (food->num <= 0) {
                  picker->dismissViewFromWindow();
                } else {
                  picker->label1->setText(food->name + "X" + std::to_string(food->num));
                  picker->configExpProgressWithModel(*fed);
                }
              }
              if (auto up = PXMyElfInfoModel::modelWithValue(r.dict.get("petUpSchema"))) {
                up->elfUpgradePath = 0;
                // Feeding is announced as an upgrade just when the reply's petUpSchema carries a
                // privilege above 0. The path is set to 0 first, since the announced model is the
                // same object.
                if (up->privilege > 0) {
                  self->lastUpgradeModel = up;
                  if (auto e = self->elfController.lock()) e->announceUpgrade(up);
                }
              }
            });
}

// Reloads the elves but not the bag; useFood_withElfInfoModel has already brought the bag up to
// date.
void PXBagController::viewHadDisappearFromWindow() {
  if (auto e = elfController.lock()) e->refresh();
}

// Shows an alert with 取消 and one other button, and keeps its action until a button is clicked.
std::shared_ptr<AlertView> PXBagController::showAlert(const std::string& title, const std::string& message,
                                                      const std::string& other, std::function<void(long)> action) {
  auto alert = std::make_shared<AlertView>(title, message, std::static_pointer_cast<AlertViewDelegate>(selfOf(this)),
                                           "取消", std::vector<std::string>{other});
  // Stored under the alert's address before show(), so that the click handler can find it.
  alertActions_[alert.get()] = std::move(action);
  lastAlert = alert;
  alert->show();
  return alert;
}

// Runs the action for 取消 as well, so each action has to test the index itself. An alert without a
// stored action is ignored.
void PXBagController::alertView_clickedButtonAtIndex(AlertView& alert, long index) {
  auto it = alertActions_.find(&alert);
  if (it == alertActions_.end()) return;
  // Taken out of the map before it runs: the action may show another alert, which adds to the same
  // map, and a second click finds nothing to repeat.
  auto action = std::move(it->second);
  alertActions_.erase(it);
  if (action) action(index);
}
