/*
 * Declares a table screen whose loaded records sit in one vector, with the page position kept
 * beside it in pages. A reply replaces or extends the vector, and the table takes its row count
 * and its row models directly from it. The header view and the section header are shared with the
 * exchange screen, hence the include of its header file.
 */
#pragma once
// PXExchangeRecordViewController — "兑换记录": past exchanges of Kernix for diamonds,
// page by page ("exchange.getRecords"), under a header with the total diamonds
// obtained.
//
// PXExchangeRecordModel — one exchange; PXExchangeRecordTableViewCell — its row.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/base/PXBaseCell.h"
#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXPagedList.h"
#include "framework/model/KRModel.h"
#include "me/PXClearNavigationBar.h"
#include "me/wallet/PXExchangeDiamondViewController.h"
#include "os/ui/Label.h"

class PXExchangeRecordModel : public KRModel {
  OS_CLASS(PXExchangeRecordModel, KRModel)
 public:
  // Loose like time, so that a null or a number from the server can be held as well; the cell
  // converts both when it shows them.
  os::Value remark;
  std::int64_t cost = 0;
  os::Value time;
};

class PXExchangeRecordTableViewCell : public PXBaseCell {
  OS_CLASS(PXExchangeRecordTableViewCell, PXBaseCell)
 public:
  std::shared_ptr<os::ui::Label> consumeLabel;
  std::shared_ptr<os::ui::Label> timeLabel;
  std::shared_ptr<os::ui::Label> diamondNum;
  std::shared_ptr<PXExchangeRecordModel> model;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;
  void setModel(const std::shared_ptr<PXExchangeRecordModel>& m);
};

class PXExchangeRecordViewController : public PXBaseTableViewController {
  OS_CLASS(PXExchangeRecordViewController, PXBaseTableViewController)
 public:
  std::vector<std::shared_ptr<PXExchangeRecordModel>> dataArr;
  // refresh() sets it to the first page and loadMore() to the next one, each before
  // exchangeGetRecords reads it.
  PXPagedList pages;
  std::shared_ptr<PXExchangeHeaderView> exchangeDiamondLabel;

  void setUI() override;
  void viewDidLoad() override;
  void refresh() override;
  void loadMore() override;
  void exchangeGetRecords();

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    // tableView_cellForRowAtIndexPath indexes dataArr without a check of its own, so the table
    // must be reloaded after the vector changes.
    return dataArr.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override { return 40; }
  os::ui::ViewRef tableView_viewForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;

  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  // The header picture runs under a see-through navigation bar while shown.
  PXClearNavigationBar clearBar_;
};
