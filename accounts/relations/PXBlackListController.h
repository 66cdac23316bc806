#pragma once
// PXBlackListController — "黑名单": the users the signed-in user has blocked, page by
// page. A left swipe offers "解除拉黑", which unblocks that user and takes the row
// away; a row tap opens the user's home page. The list is always the signed-in
// user's own, whoever opened it.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/session/PXAttentionModel.h"
#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXPagedList.h"

class PXBlackListController : public PXBaseTableViewController {
  OS_CLASS(PXBlackListController, PXBaseTableViewController)
 public:
  std::vector<std::shared_ptr<PXAttentionModel>> modelArray;
  PXPagedList pages;

  void viewDidLoad() override;
  void setUI() override;
  void refresh() override;
  void loadMore() override;
  // Unblocks the row's user; on success that user's row goes, wherever it is by then.
  void delteBlackList_AtIndexPath(const std::shared_ptr<PXAttentionModel>& model, const os::ui::IndexPath& indexPath);
  // The "黑名单为空" notice, made on first use.
  std::shared_ptr<os::ui::View> promptView();

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return modelArray.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  bool tableViewSupportsEditing(os::ui::TableView& tableView) override { return true; }
  void tableView_commitEditingStyle_forRowAtIndexPath(os::ui::TableView& tableView,
                                                      os::ui::TableViewCellEditingStyle style,
                                                      const os::ui::IndexPath& indexPath) override;
  std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(
      os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override {
    return std::string("解除拉黑");
  }

 private:
  std::shared_ptr<os::ui::View> promptView_;
};
