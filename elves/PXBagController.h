/*
 * Declares one object that serves as data source and delegate of a grid and also receives the
 * callbacks of its alerts and prompts, so user input from all of them ends up here. Composing is
 * split into a condition step that takes an item with its prompt view, a static text builder and a
 * confirm step that takes the item alone. Feeding joins two models, the food and the elf that gets
 * it. The views shown on the way are held in shared pointers, while the link to the elf controller
 * is weak.
 */
#pragma once
// PXBagController — the backpack page: the user's items in a grid; pieces are composed
// into an egg, food is fed to a grown elf, other items are only shown.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseViewController.h"
#include "elves/PXElfBackModel.h"
#include "elves/PXElfFoodPromptView.h"
#include "elves/PXPropsPromptView.h"
#include "os/ui/AlertView.h"
#include "os/ui/CollectionView.h"

// Forward declarations are enough here because these types appear only inside smart pointers; code
// that calls into them has to include their full headers.
class PXMyElfSectionView;
class PXElfController;
class PXAdoptedElfPromptView;

class PXBagController : public PXBaseViewController,
                        public os::ui::CollectionViewDataSource,
                        public os::ui::CollectionViewDelegate,
                        public os::ui::AlertViewDelegate,
                        public PXElfFoodPromptViewDelegate,
                        public PXBasePromptViewDelegate {
  OS_CLASS(PXBagController, PXBaseViewController)
 public:
  std::vector<std::shared_ptr<PXElfBackModel>> myElfModelArr;
  std::vector<PXMyElfInfoModelRef> allElfArr;
  std::shared_ptr<PXElfFoodPromptView> elfFoodPromptView;
  bool hasClick = false;
  std::shared_ptr<PXMyElfSectionView> sectionView;
  // Held weakly, so this page does not keep the other controller alive: lock it before each use
  // and expect null once that controller is gone.
  std::weak_ptr<PXElfController> elfController;
  std::shared_ptr<os::ui::CollectionView> collectionView;
  std::shared_ptr<PXPropsPromptView> lastPropsView;
  std::shared_ptr<PXAdoptedElfPromptView> lastAdoptedView;
  std::shared_ptr<os::ui::AlertView> lastAlert;
  PXMyElfInfoModelRef lastUpgradeModel;
  std::string lastToast;

  void setUI() override;
  void refresh();
  void displayFoodUseageWithModel(const std::shared_ptr<PXElfBackModel>& food);
  void useFood_withElfInfoModel(const std::shared_ptr<PXElfBackModel>& food, const PXMyElfInfoModelRef& elf) override;
  void composeElfConditionWithModel_withView(const std::shared_ptr<PXElfBackModel>& m,
                                             const std::shared_ptr<PXPropsPromptView>& v);
  // Static, so the text can depend only on the reply and the name passed in, not on the state of
  // the page.
  static std::string configPromptStr_withName(const PXElfBackModel& reply, const std::string& name);
  void confirmComposeElfEggWithModel(const std::shared_ptr<PXElfBackModel>& m);
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;
  void viewHadDisappearFromWindow() override;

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

  void toast(const std::string& text);

 private:
  std::shared_ptr<os::ui::AlertView> showAlert(const std::string& title, const std::string& message,
                                               const std::string& other, std::function<void(long)> action);
  // Keyed by the alert's raw address, which does not keep the alert alive. An entry must not
  // outlive its alert, since a later alert could get the same address and find the old action.
  std::map<const os::ui::AlertView*, std::function<void(long)>> alertActions_;
};
