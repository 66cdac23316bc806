#pragma once
// PXMyElfController — the my-elf page: "精灵", "背包" and "商城" side by side under a tab
// header, and the receive carousel for a user who has no elf yet.

#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseViewController.h"
#include "elves/public/PXElfNotifications.h"
#include "elves/public/PXCanReceiveElfView.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/ScrollView.h"

class PXMyElfSectionView;
class PXElfController;
class PXAdoptedElfPromptView;

class PXMyElfController : public PXBaseViewController,
                          public PXCanReceiveElfViewDelegate,
                          public os::ui::ScrollViewDelegate {
  OS_CLASS(PXMyElfController, PXBaseViewController)
 public:
  static constexpr const char* kAdoptedNotification = PXElfNotifications::kAdopted;
  // The elf rules page's address (a setting of the build: "elves.rulesURL").
  static std::string rulesURL();

  std::shared_ptr<PXMyElfSectionView> sectionView;
  std::shared_ptr<os::ui::ScrollView> scrollView;
  std::vector<std::shared_ptr<os::ui::ViewController>> viewControllerArray;
  std::shared_ptr<PXElfController> elfController;
  std::vector<PXMyElfInfoModelRef> canReceiveElfArr;
  std::shared_ptr<PXCanReceiveElfView> canReceiveElfView;
  PXMyElfInfoModelRef adoptedElfModel;
  std::shared_ptr<PXAdoptedElfPromptView> adoptedElfPromptView;

  void viewDidLoad() override;
  void setUI() override;
  void addChildViewControllerArray(const std::vector<std::shared_ptr<os::ui::ViewController>>& screens);
  void showViewController_animate(const std::shared_ptr<os::ui::ViewController>& screen, bool animate);
  void sectionChanged();
  void scrollViewDidEndDecelerating(os::ui::ScrollView& sv) override;
  void ElfPlayRule();
  void getCanReceiveElf();
  void hadAdoptElf(const PXMyElfInfoModelRef& m) override;
};

// Opens the diamond purchase screen on the screen's navigation stack.
void PXElfOpenJewelScreen(os::ui::ViewController& from, bool animated);
