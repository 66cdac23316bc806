/*
 * Shows the elves on offer in a horizontal carousel with a remark and one button, and passes the
 * chosen elf to the delegate. The layout reports the middle row while the content moves, and that
 * row becomes the selection a moment after a swipe has come to rest. The button is off while the
 * content moves, so it cannot confirm a choice that is still changing. awakeFromNib has to run
 * before reloadCollectionViewData, which uses the views created there.
 */
#include "elves/public/PXCanReceiveElfView.h"

#include "elves/PXLineLayout.h"
#include "elves/PXCanReceiveElfCell.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"

#include <cmath>

using namespace os::ui;

OS_REGISTER(PXCanReceiveElfView) {}

void PXCanReceiveElfView::awakeFromNib() {
  setFrame(makeRect(0, 0, 296, 352));
  setBackgroundColor(Color::white());
  PXBasePromptView::awakeFromNib();
  viewAlpha = 0.5;
  viewBgColor = Color::black();
  auto title = std::make_shared<Label>(makeRect(0, 14, 296, 24));
  title->setText("领取精灵");
  title->setTextAlignment(TextAlignment::Center);
  layout = std::make_shared<PXLineLayout>();
  layout->itemSize = os::Size{141, 167};
  // The view owns the layout and the button, and both hold a callback. A strong reference in those
  // callbacks would form a cycle and keep the view alive for good.
  std::weak_ptr<PXCanReceiveElfView> weak = std::static_pointer_cast<PXCanReceiveElfView>(shared_from_this());
  layout->callBackBlock = os::bindWeak(weak, [](PXCanReceiveElfView& s, long row) {
    s.middleRow = row;
  });
  collectionView = std::make_shared<CollectionView>(makeRect(0, 44, 296, 180), layout);
  collectionView->setBackgroundColor(Color::white());
  collectionView->registerClass_forCellWithReuseIdentifier<PXCanReceiveElfCell>("cell");
  collectionView->setShowsHorizontalScrollIndicator(false);
  auto self = std::static_pointer_cast<PXCanReceiveElfView>(shared_from_this());
  collectionView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
  collectionView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
  remarkLabel = std::make_shared<Label>(makeRect(16, 230, 264, 50));
  remarkLabel->setNumberOfLines(0);
  remarkLabel->setTextAlignment(TextAlignment::Center);
  btn = std::make_shared<Button>(makeRect(48, 292, 200, 40));
  btn->setTitle_forState("领取", ControlStateNormal);
  btn->setBackgroundColor(Color::rgb255(14, 170, 34));
  btn->addAction_forControlEvents(os::bindWeak(weak,
                                               [](PXCanReceiveElfView& s, Control&, Event*) {
                                                 s.confirmAdoptElfWithModel();
                                               }),
                                  ControlEventTouchUpInside);
  for (auto v : std::vector<ViewRef>{title, collectionView, remarkLabel, btn}) addSubview(v);
}

void PXCanReceiveElfView::reloadCollectionViewData(const std::vector<PXMyElfInfoModelRef>& elves) {
  elfArr = elves;
  // The first elf is chosen by default, so the button works without a swipe. An empty list clears
  // the selection and the remark.
  selectedElfModel = elfArr.empty() ? nullptr : elfArr.front();
  collectionView->reloadData();
  remarkLabel->setText(selectedElfModel ? selectedElfModel->remark : std::string());
  // With nothing to receive the carousel would otherwise never go: its button closes it.
  btn->setEnabled(true);
  btn->setTitle_forState(elfArr.empty() ? "关闭" : "领取", ControlStateNormal);
}

void PXCanReceiveElfView::confirmAdoptElfWithModel() {
  // An empty list turns the button into a close button, matching the title set in
  // reloadCollectionViewData.
  if (elfArr.empty()) return dismissViewFromWindow();
  if (!selectedElfModel) return;
  // The view does not dismiss itself here; it only tells the delegate, if that still exists.
  if (auto d = delegate.lock()) d->hadAdoptElf(selectedElfModel);
}

std::size_t PXCanReceiveElfView::collectionView_numberOfItemsInSection(CollectionView&, std::size_t) {
  return elfArr.size();
}

CollectionViewCellRef PXCanReceiveElfView::collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
  auto cell = std::static_pointer_cast<PXCanReceiveElfCell>(cv.dequeueReusableCellWithReuseIdentifier_forIndexPath("cell", ip));
  if (ip.row < elfArr.size()) cell->setElfInfoModel(elfArr[ip.row]);
  // Set again on each dequeue because cells are reused. It changes the selection alone and leaves
  // remark and button as they are.
  cell->callBackBlock = os::bindWeak(this, [](PXCanReceiveElfView& s, const PXMyElfInfoModelRef& m) {
    s.selectedElfModel = m;
  });
  return cell;
}

void PXCanReceiveElfView::collectionView_didSelectItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
  // Centring a tapped item moves the content: the button waits for a user's swipe.
  // The item already in the centre does not move, and the button stays as it is.
  auto attrs = layout->layoutAttributesForItemAtIndexPath(ip);
  if (!attrs) return;
  // The offset that puts the item's centre in the middle of the view: with a width of 296, a
  // centre at x = 500 gives 500 - 148 = 352.
  os::Point target{attrs->center().x - cv.frame().width() / 2, 0};
  // Offsets can differ by fractions of a point, so anything closer than half a point counts as
  // already centred.
  if (std::abs(target.x - cv.contentOffset().x) < 0.5) return;
  btn->setEnabled(false);
  cv.setContentOffset_animated(target, true);
}

void PXCanReceiveElfView::scrollViewWillBeginDragging(ScrollView&) { btn->setEnabled(false); }

void PXCanReceiveElfView::scrollViewDidEndDecelerating(ScrollView&) {
  // The row is read when the delay ends, not when it starts, so it is the latest one the layout
  // reported. The list may have been reloaded in between, hence the range check; a row outside the
  // list leaves the button off and the selection unchanged.
  os::RunLoop::main().after(0.3, os::bindWeak(this, [](const std::shared_ptr<PXCanReceiveElfView>& s) {
    if (s->middleRow < 0 || static_cast<std::size_t>(s->middleRow) >= s->elfArr.size()) return;
    s->btn->setEnabled(true);
    s->selectedElfModel = s->elfArr[static_cast<std::size_t>(s->middleRow)];
    s->remarkLabel->setText(s->selectedElfModel->remark);
  }));
}
