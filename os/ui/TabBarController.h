#pragma once
// os::ui::TabBarController — switches between sibling controllers with a tab bar:
// the controllers (one item each, from their tabBarItem), the selected index, a
// delegate asked before a user's tap selects (shouldSelect) and told after
// (didSelect), and a replaceable tab bar (setTabBar, or key-value coding with the
// key "tabBar", which is how the application installs its own bar).
//
// A switch orders the appearance calls from.willDisappear, to.willAppear,
// from.didDisappear, to.didAppear (no animation). The tab bar hides while the selected
// tab is a navigation stack holding a controller that hides the bottom bar.

#include <memory>
#include <vector>

#include "os/ui/TabBar.h"
#include "os/ui/ViewController.h"

namespace os::ui {

class TabBarController;

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool tabBarController_shouldSelectViewController(TabBarController& tbc, ViewController& vc) { return true; }
  virtual void tabBarController_didSelectViewController(TabBarController& tbc, ViewController& vc) {}
};

class TabBarController : public ViewController {
  OS_CLASS(TabBarController, ViewController)
 public:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
  TabBarController();
  ~TabBarController() override;

  const std::vector<ViewControllerRef>& viewControllers() const { return childViewControllers(); }
  void setViewControllers_animated(std::vector<ViewControllerRef> controllers, bool animated);
  void setViewControllers(std::vector<ViewControllerRef> controllers) { setViewControllers_animated(std::move(controllers), false); }

  std::size_t selectedIndex() const { return selected_; }
  void setSelectedIndex(std::size_t index);
  ViewControllerRef selectedViewController() const;
  void setSelectedViewController(const ViewControllerRef& vc);

  TabBarRef tabBar();
  // Installs another bar (its items become the controllers' items).
  void setTabBar(const TabBarRef& bar);

  void setDelegate(const std::weak_ptr<TabBarControllerDelegate>& d) { delegate_ = d; }
  std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }

  // Shows or hides the bar for the selected tab (navigation stacks call it).
  void updateTabBarVisibility();
  // Rebuilds the bar's items from the controllers.
  void tabBarItemsChanged();
  // The same as a user's tap on the item at `index`.
  void userSelectedIndex(std::size_t index);

  void loadView() override;
  std::vector<ViewControllerRef> childViewControllersForAppearance() const override;
  void setValue_forKey(const Value& value, const std::string& key) override;
  Value valueForKey(const std::string& key) const override;
  void layoutContent();

 protected:
  Rect frameForChildView(const ViewController& child) const override;

 private:
  class BarDelegate;
  void showSelected(const ViewControllerRef& from, const ViewControllerRef& to);
  TabBarRef bar_;
  ViewRef container_;
  std::size_t selected_ = kNotFound;
  std::weak_ptr<TabBarControllerDelegate> delegate_;
  std::shared_ptr<TabBarDelegate> barDelegate_;
};
using TabBarControllerRef = std::shared_ptr<TabBarController>;

}  // namespace os::ui
