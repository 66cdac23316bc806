#pragma once
// PXExchangeDiamondViewController — "Kernix兑换钻石": the Kernix balance over the
// server's exchange packages ("exchange.getCatalog", once per screen); choosing a
// package asks for confirmation and "确定" sends one "exchange.handle". The balance
// shown afterwards is the server's. "兑换记录" opens the history.
//
// PXExchangeDiamondModel — one package; PXExchangeDiamondCell — its row;
// PXExchangeHeaderView — the header of this screen and of the history.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/base/PXBaseCell.h"
#include "app/base/PXBaseTableViewController.h"
#include "framework/model/KRModel.h"
#include "me/PXClearNavigationBar.h"
#include "os/ui/AlertView.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"

class PXExchangeDiamondModel : public KRModel {
  OS_CLASS(PXExchangeDiamondModel, KRModel)
 public:
  os::Value name;
  std::int64_t code = 0;
  std::int64_t score = 0;
  std::int64_t jewel = 0;
  os::Value icon;
};

class PXExchangeHeaderView : public os::ui::View {
  OS_CLASS(PXExchangeHeaderView, os::ui::View)
 public:
  // As wide as the screen, high in the designed 375 × 244 proportion.
  static std::shared_ptr<PXExchangeHeaderView> create();
  std::shared_ptr<os::ui::Label> titleLabel;
  std::shared_ptr<os::ui::Label> numLabel;
  std::shared_ptr<os::ui::ImageView> diamondPic;
  double numCenterX = 0;
  void layoutSubviews() override;
};

class PXExchangeDiamondCell : public PXBaseCell {
  OS_CLASS(PXExchangeDiamondCell, PXBaseCell)
 public:
  std::shared_ptr<os::ui::Label> diamondNumLabel;
  std::shared_ptr<os::ui::Button> kernixBtn;
  std::function<void(os::ui::Button&)> clickBlock;
  std::shared_ptr<PXExchangeDiamondModel> model;

  void initWithStyle_reuseIdentifier(os::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void layoutSubviews() override;
  void setModel(const std::shared_ptr<PXExchangeDiamondModel>& m);
  void btnClick(os::ui::Button& sender);
};

// The section header of both exchange screens ("   兑换:", "   兑换记录:").
os::ui::ViewRef exchangeSectionHeader(double width, const std::string& text);

class PXExchangeDiamondViewController : public PXBaseTableViewController, public os::ui::AlertViewDelegate {
  OS_CLASS(PXExchangeDiamondViewController, PXBaseTableViewController)
 public:
  static constexpr long kSuccessAlertTag = 999;

  std::vector<std::shared_ptr<PXExchangeDiamondModel>> dataArr;
  std::int64_t score = 0;
  std::int64_t codee = 0;
  std::shared_ptr<PXExchangeHeaderView> remainKernixLabel;

  void setUI() override;
  void viewDidLoad() override;
  void ExchangeGetCatalog();
  void ExchangeHandleWithCode(std::int64_t code);
  void exchangeRecord();
  // A package chosen (its price button or its row): the confirmation alert.
  void choosePackage(std::size_t row);

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return dataArr.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  double tableView_heightForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override { return 40; }
  os::ui::ViewRef tableView_viewForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

  std::shared_ptr<os::ui::AlertView> shownAlert() const { return alert_.lock(); }

  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  // The header picture runs under a see-through navigation bar while shown.
  PXClearNavigationBar clearBar_;
  std::weak_ptr<os::ui::AlertView> alert_;
};
