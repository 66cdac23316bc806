#pragma once
// PXFollowController — "粉丝": the users who follow one user, page by page; a row
// opens that fan's home page. The empty list reads differently on the signed-in
// user's own list ("送礼或开直播是涨粉利器哦") and on another user's ("还没有粉丝哦").

#include <cstdint>
#include <memory>
#include <vector>

#include "accounts/relations/PXFollowModel.h"
#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXPagedList.h"

class PXFollowController : public PXBaseTableViewController {
  OS_CLASS(PXFollowController, PXBaseTableViewController)
 public:
  std::string searchUids;
  void setSearchUids(const std::string& uid) { searchUids = uid; }
  std::vector<std::shared_ptr<PXFollowModel>> modelArrays;
  PXPagedList pages;

  void viewDidLoad() override;
  void setUI() override;
  void refresh() override;
  void loadMore() override;

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return modelArrays.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
};
