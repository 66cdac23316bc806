#pragma once
// PXRewardListController — "奖励记录": the users the signed-in user invited, page by
// page ("user.invite" type 3), each with what that user contributed; a row opens the
// user's home page.
//
// PXRewardCell — one invited user: head picture, name with level badge, and
// "贡献 N 钻石".

#include <cstdint>
#include <memory>
#include <vector>

#include "app/base/PXBaseCell.h"
#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXPagedList.h"
#include "me/invite/PXInviteModels.h"

class PXRewardCell : public PXBaseCell {
  OS_CLASS(PXRewardCell, PXBaseCell)
 public:
  std::shared_ptr<PXRewardModel> model;
  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void setModel(const std::shared_ptr<PXRewardModel>& model);
  void layoutSubviews() override;
};

class PXRewardListController : public PXBaseTableViewController {
  OS_CLASS(PXRewardListController, PXBaseTableViewController)
 public:
  std::vector<std::shared_ptr<PXRewardModel>> rewardArray;
  PXPagedList pages;

  void viewDidLoad() override;
  void setUI() override;
  void refresh() override;
  void loadMore() override;

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView&, std::size_t) override { return rewardArray.size(); }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView&, const os::ui::IndexPath&) override { return 60.5; }
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;

 private:
  void request();
};
