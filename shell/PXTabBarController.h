#pragma once
// PXTabBarController — the main module's root: the home and me tabs under the
// application's own tab bar, the go-live checks before the broadcasting screen
// (camera and microphone permission, audio session, system version, network), and
// the update prompt of the last stored version check.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/PXTabBar.h"
#include "os/ui/AlertView.h"
#include "os/ui/TabBarController.h"


class PXTabBarController : public os::ui::TabBarController,
                           public PXTabBarDelegate,
                           public os::ui::AlertViewDelegate {
  OS_CLASS(PXTabBarController, os::ui::TabBarController)
 public:
  PXTabBarController();
  ~PXTabBarController() override;

  std::weak_ptr<os::ui::ViewController> indexController;
  std::string downloadURL;

  // Installs the application's tab bar and shows the update prompt when the stored
  // version check asks for an update.
  void viewDidLoad() override;
  // A tap on a tab item, seen before the selection changes.
  void tabBar_didSelectItem(os::ui::TabBar& bar, os::ui::TabBarItem& item);
  // The go-live checks (central button, "开播" shortcut).
  void shouldPresentLiveController() override;
  void videoAuthorizationCompletionHandler(std::function<void()> completion);
  void audioAuthorizationCompletionHandler(std::function<void()> completion);
  void modalLiveController();
  // The update prompt's buttons (the only alert with this delegate): 0 "稍后提醒",
  // any other "立即更新".
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

  // The alerts shown by this controller, latest last.
  struct Alert {
    std::string title, message;
    std::vector<std::string> buttons;
    bool hasDelegate = false;
    os::ui::AlertViewRef view;
  };
  const std::vector<Alert>& shownAlerts() const { return alerts_; }
  // Messages shown as toasts by the go-live checks.
  const std::vector<std::string>& shownMessages() const { return messages_; }

 private:
  class BarForwarder;
  void showAlert(Alert alert);
  void showMessage(const std::string& text);
  std::vector<Alert> alerts_;
  std::vector<std::string> messages_;
  std::shared_ptr<BarForwarder> forwarder_;
};
