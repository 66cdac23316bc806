#pragma once
// PXIndexController — the home tab's root screen: the follow, hot and newest feeds
// side by side in a horizontal pager, switched by the section bar in the navigation
// bar; a search button, a message button with the unread badge, the city upload once
// per view load, and the live a push asked for once the screen is shown.

#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseViewController.h"
#include "feeds/PXBaseDragController.h"
#include "feeds/PXSectionView.h"
#include "os/services/LocationManager.h"
#include "os/ui/Button.h"
#include "os/ui/ScrollView.h"
#include "feeds/public/PXHomeScreen.h"

class PXIndexController : public PXBaseViewController,
                          public os::ui::ScrollViewDelegate,
                          public os::services::LocationManagerDelegate,
                          public PXHomeScreen {
  OS_CLASS(PXIndexController, PXBaseViewController)
 public:
  PXIndexController() = default;
  ~PXIndexController() override;

  void setUI() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Opens the live that a push left in the application delegate's liveId (then clears it).
  void viewDidAppear(bool animated) override;
  // The home tab was tapped while selected: the visible list pulls to refresh.
  void shouldRefresh() override;

  std::shared_ptr<PXSectionView> sectionView() const { return sectionView_; }
  std::shared_ptr<os::ui::ScrollView> scrollView() const { return scrollView_; }
  const std::vector<std::shared_ptr<PXBaseDragController>>& viewControllerArray() const { return viewControllerArray_; }

  void sectionChanged();
  void updateMessageUnreadCount();
  void openPrivateLetterPage();
  std::shared_ptr<os::ui::Button> messageCountView();
  std::shared_ptr<os::ui::Button> messageCountButton() const { return messageCountButton_; }
  std::shared_ptr<os::ui::Button> messageButton() const { return messageButton_; }
  std::int64_t unreadCount = 0;

  // Location and the city upload.
  void startLocation();
  void uploadCityInfo();
  double longitute = 0;
  double latitude = 0;
  std::string cityInfo;
  void locationManager_didUpdateLocations(os::services::LocationManager& manager,
                                          const std::vector<os::services::Location>& locations) override;

  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(os::ui::ScrollView& scrollView) override;

 private:
  void showOnlyOnTop(std::size_t section);

  std::shared_ptr<PXSectionView> sectionView_;
  std::shared_ptr<os::ui::ScrollView> scrollView_;
  std::vector<std::shared_ptr<PXBaseDragController>> viewControllerArray_;
  std::shared_ptr<os::services::LocationManager> locationManager_;
  std::shared_ptr<os::ui::Button> messageCountView_, messageCountButton_, messageButton_;
  bool locatedOnce_ = false;
};
