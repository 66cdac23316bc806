/*
 * Lets the user pick one grown elf in a horizontal carousel and hands it, with the food, to a
 * delegate. awakeFromNib must run before the reload call, because reloading writes straight to the
 * collection view and the labels. The choice lives in selectedElfModel and changes in three ways:
 * a reload takes the first elf, a tap takes the tapped one, and a swipe takes the row last
 * reported by the layout. Whenever an elf is chosen, its experience display is refreshed too.
 */
#include "elves/PXElfFoodPromptView.h"

#include "app/utils/PXExtensions.h"
#include "elves/PXElfFoodCell.h"
#include "elves/PXElfVocabulary.h"
#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"

using namespace os::ui;

OS_REGISTER(PXElfFoodPromptView) {}

void PXElfFoodPromptView::awakeFromNib() {
  setFrame(makeRect(0, 0, 296, 340));
  setBackgroundColor(Color::white());
  PXBasePromptView::awakeFromNib();
  viewAlpha = 0.5;
  viewBgColor = Color::black();
  label1 = std::make_shared<Label>(makeRect(0, 12, 296, 22));
  label1->setTextAlignment(TextAlignment::Center);
  label2 = std::make_shared<Label>(makeRect(0, 34, 296, 18));
  label2->setTextAlignment(TextAlignment::Center);
  layout = std::make_shared<PXLineLayout>();
  layout->itemSize = os::Size{141, 170};
  // The layout and the button belong to this view, so their callbacks hold it weakly; a strong
  // capture would form a cycle and keep the pop-up alive.
  std::weak_ptr<PXElfFoodPromptView> weak = std::static_pointer_cast<PXElfFoodPromptView>(shared_from_this());
  // This only remembers the row; the selection itself follows in scrollViewDidEndDecelerating.
  layout->callBackBlock = os::bindWeak(weak, [](PXElfFoodPromptView& s, long row) {
    s.middleRow = row;
  });
  collectionView = std::make_shared<CollectionView>(makeRect(0, 56, 296, 180), layout);
  collectionView->setBackgroundColor(Color::white());
  collectionView->setShowsHorizontalScrollIndicator(false);
  collectionView->registerClass_forCellWithReuseIdentifier<PXElfFoodCell>("cell");
  auto self = std::static_pointer_cast<PXElfFoodPromptView>(shared_from_this());
  collectionView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
  collectionView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
  rateBgImageView = std::make_shared<ImageView>(makeRect(63, 246, 170, 6));
  rateBgImageView->setImage(UIImageSlicing::slicingImageNamed("bg_rate2"));
  rateBgImageView->setBackgroundColor(Color::rgb255(230, 230, 230));
  // The fill starts with no width, at the same origin as its 170-point track, and is added after
  // it so that it draws on top.
  rateImageVIew = std::make_shared<ImageView>(makeRect(63, 246, 0, 6));
  rateImageVIew->setBackgroundColor(Color::rgb255(14, 170, 34));
  progressLabel = std::make_shared<Label>(makeRect(0, 256, 296, 18));
  progressLabel->setTextAlignment(TextAlignment::Center);
  confirmBtn = std::make_shared<Button>(makeRect(48, 284, 200, 40));
  confirmBtn->setTitle_forState("喂食", ControlStateNormal);
  confirmBtn->setBackgroundColor(Color::rgb255(14, 170, 34));
  confirmBtn->addAction_forControlEvents(os::bindWeak(weak,
                                                      [](PXElfFoodPromptView& s, Control&, Event*) {
                                                        s.setConfirBtnClick();
                                                      }),
                                         ControlEventTouchUpInside);
  for (auto v : std::vector<ViewRef>{label1, label2, collectionView, rateBgImageView, rateImageVIew, progressLabel, confirmBtn})
    addSubview(v);
}

void PXElfFoodPromptView::reloadCollectionViewDatas_withModel(const std::vector<PXMyElfInfoModelRef>& elves,
                                                              const std::shared_ptr<PXElfBackModel>& food) {
  elfArr = elves;
  backModel = food;
  selectedElfModel = elfArr.empty() ? nullptr : elfArr.front();
  collectionView->reloadData();
  if (food) {
    label1->setText(food->name + "X" + std::to_string(food->num));
    label2->setText(std::to_string(food->expPlus) + "经验");
  }
  if (selectedElfModel) configExpProgressWithModel(*selectedElfModel);
}

// The width changes only when fraction returns a value, while the text is set in either case. A
// fraction of 0.25 gives 0.25 * 170 = 42.5 points.
void PXElfFoodPromptView::configExpProgressWithModel(const PXMyElfInfoModel& m) {
  if (auto f = PXElfVocabulary::fraction(m.currLevelExp, m.nextLevelExp)) {
    if (auto img = UIImageSlicing::slicingImageNamed("rate2")) rateImageVIew->setImage(img);
    rateImageVIew->setWidth(*f * 170);
  }
  // A next-level value of 0 drops the slash part: 30 and 120 read "30/120", 30 and 0 read just
  // "30".
  progressLabel->setText(m.nextLevelExp != 0 ? std::to_string(m.currLevelExp) + "/" + std::to_string(m.nextLevelExp)
                                             : std::to_string(m.currLevelExp));
}

void PXElfFoodPromptView::setConfirBtnClick() {
  // With no grown elf there is nobody to feed.
  if (!selectedElfModel) return;
  if (auto d = foodDelegate.lock()) d->useFood_withElfInfoModel(backModel, selectedElfModel);
}

std::size_t PXElfFoodPromptView::collectionView_numberOfItemsInSection(CollectionView&, std::size_t) {
  return elfArr.size();
}

CollectionViewCellRef PXElfFoodPromptView::collectionView_cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
  auto cell = std::static_pointer_cast<PXElfFoodCell>(cv.dequeueReusableCellWithReuseIdentifier_forIndexPath("cell", ip));
  if (ip.row < elfArr.size()) cell->setElfFoodModel(elfArr[ip.row]);
  return cell;
}

void PXElfFoodPromptView::collectionView_didSelectItemAtIndexPath(CollectionView& cv, const IndexPath& ip) {
  if (ip.row >= elfArr.size()) return;
  // Brings the tapped cell's centre to the middle of the view: at a width of 296, a centre at x =
  // 400 gives an offset of 400 - 148 = 252.
  if (auto attrs = layout->layoutAttributesForItemAtIndexPath(ip))
    cv.setContentOffset_animated(os::Point{attrs->center().x - cv.frame().width() / 2, 0}, true);
  selectedElfModel = elfArr[ip.row];
  configExpProgressWithModel(*selectedElfModel);
}

// The row is read 0.3 seconds after the scroll stops, so it is whatever the layout has reported by
// then. The list can be replaced during that delay, hence the range check inside the delayed
// block.
void PXElfFoodPromptView::scrollViewDidEndDecelerating(ScrollView&) {
  os::RunLoop::main().after(0.3, os::bindWeak(this, [](const std::shared_ptr<PXElfFoodPromptView>& s) {
    if (s->middleRow < 0 || static_cast<std::size_t>(s->middleRow) >= s->elfArr.size()) return;
    s->selectedElfModel = s->elfArr[static_cast<std::size_t>(s->middleRow)];
    s->configExpProgressWithModel(*s->selectedElfModel);
  }));
}
