#pragma once
// PXRideManagementController — "座驾管理": the mounts the signed-in user may use
// ("live.mount" loadMounts), with a mark on the one in use. Tapping a row chooses
// that mount ("setMount") and loads the list again, so the mark follows the
// server; the list ignores touches until that has ended one way or another.
//
// PXMountsModel — one mount; PXRideManagementCell shows it (icon, name coloured by
// rarity, description, badge, "in use" mark).

#include <cstdint>
#include <memory>
#include <vector>

#include "app/base/PXBaseTableViewController.h"
#include "framework/model/KRModel.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/TableViewCell.h"

class PXMountsModel : public KRModel {
  OS_CLASS(PXMountsModel, KRModel)
 public:
  os::Value remark;
  std::int64_t status = 0;  // 0 not in use; any other value: in use
  std::int64_t uid = 0;
  std::int64_t code = 0;    // sent with "setMount"
  os::Value ico;
  os::Value title;
  std::int64_t avaLevel = 0;
  std::int64_t fkId = 0;
  std::int64_t rareId = 0;  // 0 none, 1-3 badge and name colour
};

class PXRideManagementCell : public os::ui::TableViewCell {
  OS_CLASS(PXRideManagementCell, os::ui::TableViewCell)
 public:
  std::shared_ptr<os::ui::ImageView> iconView;
  std::shared_ptr<os::ui::Label> nameLabel;
  std::shared_ptr<os::ui::Label> remarkLabel;
  std::shared_ptr<os::ui::View> lineView;
  std::shared_ptr<os::ui::ImageView> tickView;
  std::shared_ptr<os::ui::Label> usingLabel;
  std::shared_ptr<os::ui::ImageView> rareView;
  std::shared_ptr<PXMountsModel> mountsModel;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void setMountsModel(const std::shared_ptr<PXMountsModel>& model);
};

class PXRideManagementController : public PXBaseTableViewController {
  OS_CLASS(PXRideManagementController, PXBaseTableViewController)
 public:
  std::vector<std::shared_ptr<PXMountsModel>> rideArray;

  void loadView() override;
  void viewDidLoad() override;
  void refresh() override;
  void getRideInfoRequestion();
  void setMountRequstionWithCode(std::int64_t code);

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView&, std::size_t) override { return rideArray.size(); }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView&, const os::ui::IndexPath&) override { return 60; }
  std::optional<std::string> tableView_titleForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  double tableView_heightForHeaderInSection(os::ui::TableView&, std::size_t) override;
  os::ui::ViewRef tableView_viewForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
};
