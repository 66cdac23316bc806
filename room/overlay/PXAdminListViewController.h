#pragma once
// PXAdminListViewController — "管理员列表": the signed-in anchor's administrators
// ("admin.list") with the count against the allowed number in the header; a left
// swipe on a row offers "删除", which removes that administrator ("admin.operate"
// type 2, no live id). It fetches when it loads and on every pull; it keeps nothing
// between openings. Main thread only.
//
// PXAdminCell — one administrator: round avatar with the level icon at its corner,
// the name with gender and level pictures, the signature below.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseCell.h"
#include "app/base/PXBaseTableViewController.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "models/PXAdminModel.h"

class PXAdminCell : public PXBaseCell {
  OS_CLASS(PXAdminCell, PXBaseCell)
 public:
  static constexpr const char* kReuseIdentifier = "PXAdminCell";

  std::shared_ptr<PXAdminModel> adminModel() const { return adminModel_; }
  void setAdminModel(const std::shared_ptr<PXAdminModel>& model);
  std::shared_ptr<os::ui::ImageView> levelIcon;

  // Always the subtitle style.
  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<PXAdminModel> adminModel_;
};

class PXAdminListViewController : public PXBaseTableViewController {
  OS_CLASS(PXAdminListViewController, PXBaseTableViewController)
 public:
  static constexpr double kRowHeight = 60.5;
  static constexpr double kEmptyHeight = 246;

  std::vector<std::shared_ptr<PXAdminModel>> adminArray;
  std::int64_t adminTotal = 5;  // the allowed number, from the reply
  std::shared_ptr<os::ui::Label> headLabel;
  // The notice of an empty list, made on first use.
  std::shared_ptr<os::ui::View> emptyView();

  void viewDidLoad() override;
  void setUI() override;
  void refresh() override;
  void adminListRequest();
  void updateAdminNum();
  void removeAdminRequestWithTid_block(const std::string& tid, std::function<void()> block);

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return adminArray.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView&, const os::ui::IndexPath&) override { return kRowHeight; }
  double tableView_heightForFooterInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::ViewRef tableView_viewForFooterInSection(os::ui::TableView& tableView, std::size_t section) override;
  bool tableViewSupportsEditing(os::ui::TableView& tableView) override { return true; }
  void tableView_commitEditingStyle_forRowAtIndexPath(os::ui::TableView& tableView,
                                                      os::ui::TableViewCellEditingStyle style,
                                                      const os::ui::IndexPath& indexPath) override;
  std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(
      os::ui::TableView&, const os::ui::IndexPath&) override {
    return std::string("删除");
  }

 private:
  std::shared_ptr<os::ui::View> emptyView_;
};
