/*
 * Runs the shop screen: it loads items into propsArray, shows them in a grid, and takes a chosen
 * item through the quantity pop-up, the purchase request and the result card. propsArray backs the
 * grid, so code that changes it reloads the collection view afterwards. Requests are asynchronous
 * and their callbacks work on the controller passed back to them, so an answer may arrive after
 * the user has moved on to another item. The two pop-ups are created on first need and then
 * reused, which is why selecting an item writes that item into both.
 */
#include "elves/PXMallController.h"

#include "app/base/PXAutoNormalRefreshFooter.h"
#include "app/base/PXRefreshGifHeader.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXExtensions.h"
#include "elves/PXBagController.h"
#include "elves/PXMallCell.h"
#include "elves/PXMallCongratulationView.h"
#include "elves/PXMyElfController.h"
#include "os/ui/CollectionViewFlowLayout.h"
#include "os/ui/LoadMoreFooter.h"

using namespace os::ui;

// The refresh header and load-more footer are given these methods by name, so the strings here
// must match the ones passed in setUI.
OS_REGISTER(PXMallController) {
  c.method("refresh", 0, [](PXMallController& s, const os::Args&) {
    s.refresh();
    return os::Value();
  });
  c.method("loadMore", 0, [](PXMallController& s, const os::Args&) {
    s.loadMore();
    return os::Value();
  });
}

// Keeps the latest message in lastToast as well as showing it.
void PXMallController::toast(const std::string& text) {
  lastToast = text;
  UIViewControllerToast::showMessage(text);
}

void PXMallController::setUI() {
  PXBaseViewController::setUI();
  pages = PXPagedList{1};
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  mallCollectionView = std::make_shared<CollectionView>(view()->bounds(), layout);
  mallCollectionView->setBackgroundColor(Color::white());
  auto self = std::static_pointer_cast<PXMallController>(shared_from_this());
  mallCollectionView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
  mallCollectionView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
  mallCollectionView->registerClass_forCellWithReuseIdentifier<PXMallCell>("PXMallCell");
  view()->addSubview(mallCollectionView);
  auto header = PXRefreshGifHeader::headerWithRefreshingTarget_refreshingAction(self, "refresh");
  header->lastUpdatedTimeLabel()->setHidden(true);
  mallCollectionView->setRefreshHeader(header);
  auto footer = PXAutoNormalRefreshFooter::footerWithRefreshingTarget_refreshingAction(self, "loadMore");
  mallCollectionView->setLoadMoreFooter(footer);
  footer->setAutomaticallyHidden(true);
  footer->setRefreshingTitleHidden(true);
  // Two loads start here: this one asks for the list without a page number, and the header's
  // refresh asks for the first page. Each clears propsArray before filling it, so the later answer
  // replaces the earlier items instead of doubling them.
  getMallInfoRequestion();
  header->beginRefreshing();
}

// Created on first use with this controller as its delegate, so the buy and plus callbacks arrive
// here. Later calls return the same pop-up along with the state it holds.
std::shared_ptr<PXMallPromptView> PXMallController::promptView() {
  if (!mallPromptView) {
    mallPromptView = PXBasePromptView::createView<PXMallPromptView>();
    mallPromptView->delegate = std::static_pointer_cast<PXMallPromptViewDelegate>(
        std::static_pointer_cast<PXMallController>(shared_from_this()));
  }
  return mallPromptView;
}

void PXMallController::getMallInfoRequestion() {
  api::post("live.petshop", os::Dictionary{{"action", "propList"}},
            std::static_pointer_cast<PXMallController>(shared_from_this()),
            [](const std::shared_ptr<PXMallController>& self, const api::Reply& r) {
              // Two kinds of failure are told apart throughout: failed() covers a request that did
              // not go through and has its own text, while a false state is a refusal whose reason
              // is in msg.
              if (r.failed()) return self->toast(r.failureText());
              if (!r.state) return self->toast(r.msg);
              os::Array props = r.dict.get("props").array();
              // An empty list returns before the clear, so items already on screen stay.
              if (props.empty()) return;
              self->propsArray.clear();
              for (const auto& v : props)
                if (auto m = PXPropsModel::modelWithValue(v)) self->propsArray.push_back(m);
              self->mallCollectionView->reloadData();
            });
}

void PXMallController::refresh() {
  api::post("live.petshop", os::Dictionary{{"action", "propList"}, {"currPage", pages.first()}},
            std::static_pointer_cast<PXMallController>(shared_from_this()),
            [](const std::shared_ptr<PXMallController>& self, const api::Reply& r) {
              auto& list = *self->mallCollectionView;
              // The header is ended before the result is examined, so it stops spinning on failure
              // too.
              self->pages.endHeader(list);
              if (r.failed()) return self->toast(r.failureText());
              // Restores the footer after an earlier load may have marked the list as ended. It
              // runs only once the request has gone through, so a failed refresh leaves items and
              // footer alone.
              self->pages.resetFooter(list);
              self->propsArray.clear();
              // A refused answer adds nothing, and since the array is already cleared the grid
              // becomes empty.
              if (r.state)
                for (const auto& v : r.dict.get("props").array())
                  if (auto m = PXPropsModel::modelWithValue(v)) self->propsArray.push_back(m);
              self->mallCollectionView->reloadData();
            });
}

// Appends the next page to propsArray instead of replacing it. pages.next() moves on as the
// request is built, which is why answers that bring no page have to call pages.back().
void PXMallController::loadMore() {
  api::post("live.petshop", os::Dictionary{{"action", "propList"}, {"currPage", pages.next()}},
            std::static_pointer_cast<PXMallController>(shared_from_this()),
            [](const std::shared_ptr<PXMallController>& self, const api::Reply& r) {
              auto& list = *self->mallCollectionView;
              if (r.failed()) {
                self->pages.endAtLast(list);
                return self->toast(r.failureText());
              }
              self->pages.endFooter(list);
              if (!r.state) {
                // Steps back to pair with next(), so the refused page is not skipped on the next
                // attempt.
                self->pages.back();
                return self->toast(r.msg);
              }
              // A missing list and an empty one differ: without an array the page did not arrive
              // and the counter steps back, while an empty array marks the end of the list.
              if (!r.dict.get("props").isArray()) return self->pages.back();
              os::Array props = r.dict.get("props").array();
              // A page without items ends the list until the next refresh.
              if (props.empty()) self->pages.endAtLast(list);
              for (const auto& v : props)
                if (auto m = PXPropsModel::modelWithValue(v)) self->propsArray.push_back(m);
              self->mallCollectionView->reloadData();
            });
}

std::size_t PXMallController::collectionView_numberOfItemsInSection(CollectionView&, std::size_t) {
  return propsArray.size();
}

CollectionViewCellRef PXMallController::collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
  auto cell = std::static_pointer_cast<PXMallCell>(cv.dequeueReusableCellWithReuseIdentifier_forIndexPath("PXMallCell", ip));
  // The bounds check guards against a row requested after the array has shrunk; the cell is then
  // returned without new content.
  if (ip.row < propsArray.size()) cell->setPropsModel(propsArray[ip.row]);
  return cell;
}

std::optional<os::Size> PXMallController::collectionView_layout_sizeForItemAtIndexPath(CollectionView&,
                                                                                       CollectionViewLayout&,
                                                                                       const IndexPath&) {
  double w = Screen::main().bounds().width();
  // Sizes are given for a 375-point wide design and scale with the screen: 110 by 144 at 375,
  // about 121.4 by 159 at 414.
  return os::Size{w * 110 / 375, w * 144 / 375};
}

std::optional<os::EdgeInsets> PXMallController::collectionView_layout_insetForSectionAtIndex(CollectionView&,
                                                                                            CollectionViewLayout&,
                                                                                            std::size_t) {
  double w = Screen::main().bounds().width();
  // The order is top, left, bottom, right. At 375 points a row adds up as 20 + 3 x 110 + 2 x 8 + 9
  // = 375, so widening an inset, card or gap can push the third card to the next row.
  return os::EdgeInsets{w * 12 / 375, w * 20 / 375, 0, w * 9 / 375};
}

std::optional<double> PXMallController::collectionView_layout_minimumLineSpacingForSectionAtIndex(
    CollectionView&, CollectionViewLayout&, std::size_t) {
  return 18.0;
}

std::optional<double> PXMallController::collectionView_layout_minimumInteritemSpacingForSectionAtIndex(
    CollectionView&, CollectionViewLayout&, std::size_t) {
  // At least 0 apart; three cards leave 8 of the 375-point design width over, which the
  // row spreads between them as the platform's flow layout spreads a row, so the
  // cards' frames do not touch.
  return Screen::main().bounds().width() * 8 / 375;
}

void PXMallController::collectionView_didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) {
  // A tap can refer to a row that a reload has since removed.
  if (ip.row >= propsArray.size()) return;
  auto m = propsArray[ip.row];
  // Sold-out items stop here, before either pop-up is given the item.
  if (m->isSoldOut()) return toast("已抢光，明日再来");
  auto pop = promptView();
  if (!mallCongratulationView) mallCongratulationView = PXBasePromptView::createView<PXMallCongratulationView>();
  pop->setPropsModel(m);
  // The result card gets the item now because the purchase answer carries the record alone; the
  // card needs the item's price and pictures when setMallModel runs.
  mallCongratulationView->propsModel = m;
  // The remaining allowance is requested for type 2 items that have a user or stock limit. The
  // answer comes later, so the pop-up opens without waiting for it.
  if (m->type == 2 && (m->openUserStock != 0 || m->openStock != 0)) getCanBuyNumInfoWithPropId(m->ElfId);
  // Types outside 1 to 4 open no pop-up, although the item has already been stored in both views.
  if (m->type >= 1 && m->type <= 4) pop->showViewOnWindow();
}

void PXMallController::getCanBuyNumInfoWithPropId(std::int64_t propId) {
  api::post("live.petshop",
            os::Dictionary{{"action", "loadCanBuyNums"}, {"uid", PXUserInfoManager::currentUid()}, {"propId", propId}},
            std::static_pointer_cast<PXMallController>(shared_from_this()),
            [propId](const std::shared_ptr<PXMallController>& self, const api::Reply& r) {
              if (r.failed()) return self->toast(r.failureText());
              if (!r.state) return self->toast(r.msg);
              auto record = PXMallModel::modelWithValue(r.dict);
              if (!record) return;
              // The id comes from the request, which ties the record to the item it was asked for.
              record->propId = propId;
              auto pop = self->promptView();
              // A late answer for an item no longer shown is kept for that item only.
              pop->setMallModel(record);
              // If item A was asked about and the user has since opened item B, propsModel holds B
              // while propId is A, so the count is blanked rather than shown against the wrong
              // item.
              if (pop->propsModel && pop->propsModel->ElfId != propId) pop->canBuyNumLabel->setText("");
            });
}

// Tells the user how many more can be bought today; without a record there is no number to give
// and nothing is shown.
void PXMallController::plusBtnDidClickWithModel(const std::shared_ptr<PXMallModel>& m) {
  if (m) toast("今日可购买数剩余" + std::to_string(m->canBuyNum));
}

void PXMallController::buyBtnDidClickWithModel(const std::shared_ptr<PXPropsModel>& m) {
  if (!m) return;
  auto pop = promptView();
  // The stock check applies to items with openStock set. With stock 3 and a count of 5, the toast
  // and the label both give 3, the pop-up stays open and no request is sent.
  if (m->openStock != 0 && m->stock < pop->count) {
    toast("库存不足, 可购买数量为" + std::to_string(m->stock));
    pop->countLabel->setText(std::to_string(m->stock));
    return;
  }
  // The count is read before the pop-up is dismissed, so the amount bought does not depend on what
  // closing does to it.
  std::int64_t n = pop->count;
  pop->dismissViewFromWindow();
  getPropBuyRequestionWithPropId_andBuyNum(m->ElfId, n);
}

void PXMallController::getPropBuyRequestionWithPropId_andBuyNum(std::int64_t propId, std::int64_t buyNum) {
  api::post(
      "live.petshop",
      os::Dictionary{
          {"action", "propBuy"}, {"uid", PXUserInfoManager::currentUid()}, {"propId", propId}, {"buyNum", buyNum}},
      std::static_pointer_cast<PXMallController>(shared_from_this()),
      [propId](const std::shared_ptr<PXMallController>& self, const api::Reply& r) {
        if (r.failed()) return self->toast(r.failureText());
        if (r.state) {
          auto record = PXMallModel::modelWithValue(r.dict);
          // The record may be null if the answer cannot be turned into a model, hence the check
          // before writing to it.
          if (record) record->propId = propId;
          self->promptView()->setMallModel(record);
          if (!self->mallCongratulationView)
            self->mallCongratulationView = PXBasePromptView::createView<PXMallCongratulationView>();
          self->mallCongratulationView->setMallModel(record);
          self->mallCongratulationView->showViewOnWindow();
          // Buying changes the stock, so the list is loaded again to bring the tags up to date.
          self->getMallInfoRequestion();
          // The bag screen is held weakly: it is refreshed if it still exists and is not kept
          // alive by the shop.
          if (auto bag = self->bagController.lock()) bag->refresh();
          return;
        }
        // Result 28 is the one refusal that gets an alert with a "充值" button in place of a toast;
        // the choice is handled in alertView_clickedButtonAtIndex.
        if (r.result.toInt() == 28) {
          auto alert = std::make_shared<AlertView>("提示", r.msg, std::static_pointer_cast<AlertViewDelegate>(self),
                                                   "取消", std::vector<std::string>{"充值"});
          self->lastAlert = alert;
          alert->show();
          return;
        }
        self->toast(r.msg);
      });
}

void PXMallController::alertView_clickedButtonAtIndex(AlertView&, long index) {
  // Index 0 is the cancel button and 1 the first extra button, here "充值". Adding buttons to the
  // alert means revisiting this test.
  if (index == 1) PXElfOpenJewelScreen(*this, false);
}
