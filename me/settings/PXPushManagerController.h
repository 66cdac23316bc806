#pragma once
// PXPushManagerController — "推送管理": which live-start notices the user receives.
// A master switch turns every live notice on or off on the server (and is kept on the
// device under "PXtheChangeAllSwitchStateKey", YES when all are off); below it the
// followed anchors, page by page, each with its own switch, disabled while the master
// switch is off. A switch moves back when the server refuses or the call fails.
//
// PXPushManagerCell — one followed anchor: head picture, gender, name and switch.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/session/PXAttentionModel.h"
#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXPagedList.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Switch.h"
#include "os/ui/TableViewCell.h"

class PXPushManagerCell : public os::ui::TableViewCell {
  OS_CLASS(PXPushManagerCell, os::ui::TableViewCell)
 public:
  std::shared_ptr<os::ui::Switch> stateSwitch;
  std::shared_ptr<os::ui::Label> liveMessageLabel;
  std::shared_ptr<os::ui::ImageView> headImageView;
  std::shared_ptr<os::ui::ImageView> sexImageView;
  std::shared_ptr<os::ui::Label> userNameLabel;
  std::shared_ptr<os::ui::View> splitLine;
  std::shared_ptr<PXAttentionModel> attentionModel;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  // Switch on for `notice` 0, off otherwise; picture, gender and name.
  void setAttentionModel(const std::shared_ptr<PXAttentionModel>& model);
};

class PXPushManagerController : public PXBaseTableViewController {
  OS_CLASS(PXPushManagerController, PXBaseTableViewController)
 public:
  static constexpr const char* kAllSwitchOffKey = "PXtheChangeAllSwitchStateKey";

  PXPushManagerController() : PXBaseTableViewController(os::ui::TableViewStyle::Grouped) {}

  std::vector<std::shared_ptr<PXAttentionModel>> modelArray;
  PXPagedList pages;
  bool theChangeAllSwitchState = true;  // YES while the master switch is on

  void viewDidLoad() override;
  void setUI() override;
  void refresh() override;
  void loadMore() override;
  // The master switch changed (by the user).
  void changeAllPushStates(const std::shared_ptr<os::ui::Switch>& sender);
  // A row's switch changed (by the user).
  void changePersonalPushStates(const std::shared_ptr<os::ui::Switch>& sender);

  const std::shared_ptr<os::ui::Switch>& allSwitch() const { return allSwitch_; }

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView&, std::size_t) override { return modelArray.size(); }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView&, const os::ui::IndexPath&) override { return 52; }
  double tableView_heightForHeaderInSection(os::ui::TableView&, std::size_t) override { return 32; }
  double tableView_heightForFooterInSection(os::ui::TableView&, std::size_t) override { return 0; }
  os::ui::ViewRef tableView_viewForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::ViewRef tableView_viewForFooterInSection(os::ui::TableView&, std::size_t) override { return nullptr; }
  bool tableView_shouldHighlightRowAtIndexPath(os::ui::TableView&, const os::ui::IndexPath&) override { return false; }

 private:
  std::shared_ptr<os::ui::Switch> allSwitch_;
};
