/*
 * Declares one screen that feeds its own item grid and also answers the purchase pop-up and the
 * alert. The pop-up reports back through two callbacks: a tap on buy hands over the item shown,
 * and a plus tap beyond the allowance hands over the allowance record. The chosen quantity is in
 * neither, since it stays in the pop-up's count.
 */
#pragma once
// PXMallController — the elf shop: a paged grid of items priced in diamonds, the
// purchase pop-up with today's allowance, the result card, and the recharge offer.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseViewController.h"
#include "app/base/PXPagedList.h"
#include "elves/PXMallPromptView.h"
#include "elves/PXPropsModel.h"
#include "os/ui/AlertView.h"
#include "os/ui/CollectionView.h"

class PXBagController;
class PXMallCongratulationView;

class PXMallController : public PXBaseViewController,
                         public os::ui::CollectionViewDataSource,
                         public os::ui::CollectionViewDelegate,
                         public PXMallPromptViewDelegate,
                         public os::ui::AlertViewDelegate {
  OS_CLASS(PXMallController, PXBaseViewController)
 public:
  std::vector<std::shared_ptr<PXPropsModel>> propsArray;
  PXPagedList pages{1};
  std::shared_ptr<os::ui::CollectionView> mallCollectionView;
  std::shared_ptr<PXMallPromptView> mallPromptView;
  std::shared_ptr<PXMallCongratulationView> mallCongratulationView;
  // Set by the my-elf page, which holds the bag and this shop side by side. The weak link keeps
  // the shop from prolonging the bag's life, so it has to be locked and checked at each use.
  std::weak_ptr<PXBagController> bagController;
  std::string lastToast;
  std::shared_ptr<os::ui::AlertView> lastAlert;

  void setUI() override;
  void getMallInfoRequestion();
  void refresh();
  void loadMore();
  // PXMallModel::modelWithValue leaves propId at 0, and the pop-up honours only a record whose
  // propId equals the ElfId of the item shown. The answer therefore needs this propId written into
  // it before it goes to setMallModel.
  void getCanBuyNumInfoWithPropId(std::int64_t propId);
  void getPropBuyRequestionWithPropId_andBuyNum(std::int64_t propId, std::int64_t buyNum);
  // The item is null if the pop-up was never given one.
  void buyBtnDidClickWithModel(const std::shared_ptr<PXPropsModel>& m) override;
  // Runs while the pop-up's count is still one too high: with canBuyNum 3 it reads 4 here and
  // returns to 3 after the call.
  void plusBtnDidClickWithModel(const std::shared_ptr<PXMallModel>& m) override;
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

  std::size_t collectionView_numberOfItemsInSection(os::ui::CollectionView& cv, std::size_t section) override;
  os::ui::CollectionViewCellRef collectionView_cellForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                      const os::ui::IndexPath& ip) override;
  void collectionView_didSelectItemAtIndexPath(os::ui::CollectionView& cv, const os::ui::IndexPath& ip) override;
  std::optional<os::Size> collectionView_layout_sizeForItemAtIndexPath(os::ui::CollectionView& cv,
                                                                       os::ui::CollectionViewLayout& l,
                                                                       const os::ui::IndexPath& ip) override;
  std::optional<os::EdgeInsets> collectionView_layout_insetForSectionAtIndex(os::ui::CollectionView& cv,
                                                                             os::ui::CollectionViewLayout& l,
                                                                             std::size_t section) override;
  std::optional<double> collectionView_layout_minimumLineSpacingForSectionAtIndex(os::ui::CollectionView& cv,
                                                                                  os::ui::CollectionViewLayout& l,
                                                                                  std::size_t section) override;
  std::optional<double> collectionView_layout_minimumInteritemSpacingForSectionAtIndex(
      os::ui::CollectionView& cv, os::ui::CollectionViewLayout& l, std::size_t section) override;

  void toast(const std::string& text);
  std::shared_ptr<PXMallPromptView> promptView();
};
