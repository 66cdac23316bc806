#pragma once
// PXElfController — the first page of the my-elf page: the grid of the user's elves
// and eggs, three cards a row, where eggs are hatched, given away or finished with
// diamonds, and a grown elf opens its detail card.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseViewController.h"
#include "elves/PXElfEggView.h"
#include "elves/PXElfInfoAndAbilityPromptView.h"
#include "elves/PXElfSublimationView.h"
#include "elves/PXElfUpgraedPromptView.h"
#include "elves/PXUpgradeConditionView.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/AlertView.h"
#include "os/ui/CollectionView.h"

class PXMyElfSectionView;
class PXAdoptedElfPromptView;

class PXElfController : public PXBaseViewController,
                        public os::ui::CollectionViewDataSource,
                        public os::ui::CollectionViewDelegate,
                        public os::ui::AlertViewDelegate,
                        public PXElfInfoAndAbilityPromptViewDelegate {
  OS_CLASS(PXElfController, PXBaseViewController)
 public:
  std::shared_ptr<os::ui::CollectionView> collectionView;
  std::vector<PXMyElfInfoModelRef> myElfModelArr;
  std::shared_ptr<PXElfEggView> elfEggView;
  std::shared_ptr<PXMyElfSectionView> sectionView;
  // Pop-ups this screen opened last (tests and the flows look at them).
  std::shared_ptr<PXElfEggView> lastEggView;
  std::shared_ptr<PXAdoptedElfPromptView> lastAdoptedView;
  std::shared_ptr<os::ui::AlertView> lastAlert;
  std::string lastToast;
  // Opens the diamond purchase screen.
  std::function<void()> openJewelHandler;

  void setUI() override;
  void refresh();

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

  void displayNonHatchEggInfoWithModel(const PXMyElfInfoModelRef& m);
  void displayHatchingEggInfoWithModel(const PXMyElfInfoModelRef& m);
  void configHatchingEggInfoWithView_withModel(const std::shared_ptr<PXElfEggView>& v, const PXMyElfInfoModelRef& m);
  void hatchEggWithModel(const PXMyElfInfoModelRef& m);
  void cancleHatchElfWithModel(const PXMyElfInfoModelRef& m);
  void immediatelyHatchElfWithModel_withView(const PXMyElfInfoModelRef& m, const std::shared_ptr<PXElfEggView>& v);
  void patchElfSuccessWithModel(const PXMyElfInfoModelRef& m);
  void GiveEggToFriendWithModel(const PXMyElfInfoModelRef& m);

  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

  // A two-button alert carrying its action (run with the tapped button's index).
  std::shared_ptr<os::ui::AlertView> showAlert(const std::string& title, const std::string& message,
                                               const std::string& cancel, const std::string& other,
                                               std::function<void(long)> action);
  void toast(const std::string& text);
  void announce(const PXMyElfInfoModelRef& m);
  // The result pop-up for a new privilege, an advance or a sublimation.
  void announceUpgrade(const PXMyElfInfoModelRef& m);
  // The detail card of a grown elf.
  void openDetailCard(const PXMyElfInfoModelRef& m);
  PXMyElfInfoModelRef lastUpgradeModel;

  // Advancing and sublimation, started from the detail card's advance button
  // (PXElfController+Upgrade.cpp).
  std::shared_ptr<PXElfInfoAndAbilityPromptView> elfInfoAndAbilityPromptView;
  std::shared_ptr<PXUpgradeConditionView> UpgradeConditionView;
  PXMyElfInfoModelRef elfUPgradeConditionModel;
  std::shared_ptr<PXElfSublimationView> elfSublimationView;
  std::shared_ptr<PXElfUpgraedPromptView> elfUpgraedPromptView;  // the last result pop-up

  void manualElfUpgradeWithElfId(std::int64_t userPetId) override;
  void confirmUpgradeElf(const PXMyElfInfoModelRef& m);
  // The confirmation text of an advance that uses universal pieces; nothing otherwise.
  static std::optional<std::string> configElfUpgradeConditionStr(const PXMyElfInfoModel& m);
  // The text of the "合成失败" alert: what is short of advancing, the item and/or the
  // pieces (pieces counted with the universal ones that make up for them).
  static std::string upgradeShortageText(const PXMyElfInfoModel& m);
  void UpgradeElf(const PXMyElfInfoModelRef& m);
  void manualElfSublimationWithElfId(std::int64_t userPetId) override;
  void confirmSublimationElfWithElfId(std::int64_t userPetId);

 private:
  std::shared_ptr<PXElfEggView> keptEggView();
  std::map<const os::ui::AlertView*, std::function<void(long)>> alertActions_;
};
