#pragma once
// PXSettingController — "设置": the account id with its copy button, the entries to
// push management, mounts, elf slogans, the blacklist, password change, feedback,
// sharing the app and the about page, and the logout button under the list.
//
// Logout asks for confirmation, posts "user.loginOut" and, when the server agrees,
// clears the logged-in flag (uid and login key stay stored), closes the message
// database and the messaging client and makes the login screen the window's root.
// A refusal or a failed call leaves the user signed in with the reason shown.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/base/PXBaseTableViewController.h"
#include "app/share/PXShareSheet.h"
#include "models/PXSimpleModel.h"
#include "os/ui/AlertView.h"
#include "os/ui/Button.h"

class PXSettingController : public PXSubTableViewController, public os::ui::AlertViewDelegate {
  OS_CLASS(PXSettingController, PXSubTableViewController)
 public:
  using Section = std::vector<std::shared_ptr<PXSimpleModel>>;

  // The two sections, built on first use from the stored user and the audit switch,
  // and kept for the screen's life.
  const std::vector<Section>& operationArray();

  void setUI() override;
  // The logout button's action: "确定退出当前账号？" with "取消" and "确定".
  void showLoginOutAlert();
  // Any button but the first ("取消") logs out.
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;
  // The logout request and, on the server's agreement, the sign-out.
  void LoginOut();
  // The share sheet of "把Kelva分享给好友", and what a chosen target does.
  void shareApp();
  void shareAppToTarget(std::int32_t target);

  const std::shared_ptr<os::ui::Button>& loginOutButton() const { return loginOutButton_; }
  const std::shared_ptr<os::ui::AlertView>& loginOutAlert() const { return loginOutAlert_; }
  const std::shared_ptr<PXShareSheet>& shareSheet() const { return shareSheet_; }

  std::size_t numberOfSectionsInTableView(os::ui::TableView& tableView) override;
  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView&, const os::ui::IndexPath&) override { return 44; }
  double tableView_heightForFooterInSection(os::ui::TableView&, std::size_t) override { return 16; }
  double tableView_heightForHeaderInSection(os::ui::TableView&, std::size_t) override { return 0; }
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;

 private:
  void push(const os::ui::ViewControllerRef& screen);

  std::optional<std::vector<Section>> operationArray_;
  std::shared_ptr<os::ui::Button> loginOutButton_;
  std::shared_ptr<os::ui::AlertView> loginOutAlert_;
  std::shared_ptr<PXShareSheet> shareSheet_;
};
