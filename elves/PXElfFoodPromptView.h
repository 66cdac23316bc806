/*
 * Declares a pop-up that acts as its own carousel's data source and delegate. The owner sets
 * foodDelegate and passes elves and food together through the reload call; the feed button returns
 * the selected pair through that delegate.
 */
#pragma once
// PXElfFoodPromptView — the food picker: the grown elves in a centring carousel, the
// food and its experience, the chosen elf's experience bar, and the feed button.

#include <memory>
#include <vector>

#include "app/base/PXBasePromptView.h"
#include "elves/PXElfBackModel.h"
#include "elves/PXLineLayout.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/Button.h"
#include "os/ui/CollectionView.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXElfFoodPromptViewDelegate {
 public:
  virtual ~PXElfFoodPromptViewDelegate() = default;
  // The food is the one from the last reload and is null if null was passed there. The elf is not
  // null, because the button handler returns early without a selection.
  virtual void useFood_withElfInfoModel(const std::shared_ptr<PXElfBackModel>& food, const PXMyElfInfoModelRef& elf) = 0;
};

class PXElfFoodPromptView : public PXBasePromptView,
                            public os::ui::CollectionViewDataSource,
                            public os::ui::CollectionViewDelegate {
  OS_CLASS(PXElfFoodPromptView, PXBasePromptView)
 public:
  std::shared_ptr<os::ui::Label> label1, label2, progressLabel;
  std::shared_ptr<os::ui::CollectionView> collectionView;
  std::shared_ptr<PXLineLayout> layout;
  std::shared_ptr<os::ui::ImageView> rateBgImageView, rateImageVIew;
  std::shared_ptr<os::ui::Button> confirmBtn;
  // Carousel rows index straight into this list, so replacing it goes together with a reloadData.
  std::vector<PXMyElfInfoModelRef> elfArr;
  std::shared_ptr<PXElfBackModel> backModel;
  // One of the records in elfArr, or null after a reload with an empty list.
  PXMyElfInfoModelRef selectedElfModel;
  // The last row reported by the layout; it is checked against elfArr before use.
  long middleRow = 0;
  std::weak_ptr<PXElfFoodPromptViewDelegate> foodDelegate;

  void awakeFromNib() override;
  void reloadCollectionViewDatas_withModel(const std::vector<PXMyElfInfoModelRef>& elves,
                                           const std::shared_ptr<PXElfBackModel>& food);
  void configExpProgressWithModel(const PXMyElfInfoModel& m);
  void setConfirBtnClick();

  std::size_t collectionView_numberOfItemsInSection(os::ui::CollectionView& cv, std::size_t section) override;
  os::ui::CollectionViewCellRef collectionView_cellForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                      const os::ui::IndexPath& ip) override;
  void collectionView_didSelectItemAtIndexPath(os::ui::CollectionView& cv, const os::ui::IndexPath& ip) override;
  void scrollViewDidEndDecelerating(os::ui::ScrollView& sv) override;
};
