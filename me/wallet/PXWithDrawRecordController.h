#pragma once
// PXWithDrawRecordController — "提现记录", the withdrawal history, page by page
// ("score.getWithdrawRecord") under a header with the total withdrawn.
//
// PXWithDrawrRecordModel — one withdrawal; PXWithDrawRecordCell — its row.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseCell.h"
#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXPagedList.h"
#include "framework/model/KRModel.h"
#include "me/PXClearNavigationBar.h"
#include "os/ui/Label.h"

class PXWithDrawrRecordModel : public KRModel {
  OS_CLASS(PXWithDrawrRecordModel, KRModel)
 public:
  std::int64_t amt = 0;
  os::Value id;
  os::Value time;
  os::Value uid;
};

class PXWithDrawRecordCell : public PXBaseCell {
  OS_CLASS(PXWithDrawRecordCell, PXBaseCell)
 public:
  std::shared_ptr<os::ui::Label> timeLabel;
  std::shared_ptr<os::ui::Label> moneyLabel;
  std::shared_ptr<PXWithDrawrRecordModel> withDrawRecordModel;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;
  void setWithDrawRecordModel(const std::shared_ptr<PXWithDrawrRecordModel>& model);
};

class PXWithDrawRecordController : public PXBaseTableViewController {
  OS_CLASS(PXWithDrawRecordController, PXBaseTableViewController)
 public:
  std::vector<std::shared_ptr<PXWithDrawrRecordModel>> modelArray;
  PXPagedList pages;

  void setUI() override;
  void viewDidLoad() override;
  void refresh() override;
  void loadMore() override;
  // The header: the total withdrawn ("累计提现：" and "￥ <total>"), or "暂无提现记录".
  os::ui::ViewRef tableViewHeaderView_hasWithDrawRecord(const std::string& total, bool hasRecord);

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return modelArray.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;

  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  // The header picture runs under a see-through navigation bar while shown.
  PXClearNavigationBar clearBar_;
  void request(bool firstPage);
};
