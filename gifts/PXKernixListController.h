#pragma once
// PXKernixListController — "Kernix贡献榜": the users who gave an anchor the most
// Kernix points ("gift.giftTop" type 1 total, type 2 this live), pages from 1 by
// pull-down and load-more. Opened from a room or a replay it has the section bar
// (total / this live); otherwise one line with the anchor's total. A row or its
// picture opens the giver's home page.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXPagedList.h"
#include "gifts/KernixSection.h"
#include "gifts/PXKernixListModel.h"
#include "gifts/public/PXKernixCommand.h"
#include "os/ui/Label.h"

class PXKernixListController : public PXBaseTableViewController {
  OS_CLASS(PXKernixListController, PXBaseTableViewController)
 public:
  using Rows = std::vector<std::shared_ptr<PXKernixListModel>>;

  static constexpr const char* kCommand = PXKernixCommand::kCommand;
  static constexpr const char* kTitle = "Kernix贡献榜";
  static constexpr const char* kOwnEmptyText = "还没收到礼物，快去直播吧";
  static constexpr const char* kOtherEmptyText = "做第一个送礼物给播主的人吧";

  // Settings before the push (the routes' maker sets them for other areas).
  os::Value uid;  // whose ranking (text)
  std::int64_t lid = 0;
  bool hasSection = false;
  void setUid(const std::string& u) { uid = u; }
  void setLid(std::int64_t l) { lid = l; }
  void setHasSection(bool h) { hasSection = h; }
  // The uid as text (a number in its plain form).
  std::string uidText() const;

  // Each list lives in a shared holder so a reply fills the list it asked for.
  std::shared_ptr<Rows> totalArray = std::make_shared<Rows>();
  std::shared_ptr<Rows> nowArray = std::make_shared<Rows>();
  PXPagedList pages;
  std::int32_t listType = 1;  // 1 total, 2 this live
  std::shared_ptr<KernixSection> sectionView;
  std::shared_ptr<os::ui::View> totalKernixView;
  std::shared_ptr<os::ui::Label> totoalKernixLabel;
  std::int64_t incomeAll = 0;
  std::int64_t income = 0;

  void viewDidLoad() override;
  void setUI() override;
  void refresh() override;
  void loadMore() override;
  void getKernixList();
  void sectionChange();
  void HeadImageButtonClick(os::ui::Control& button);

  // The empty-list prompts (made on first use).
  std::shared_ptr<os::ui::View> otherNoKernixListPromotView();
  std::shared_ptr<os::ui::View> meNoKernixListPromotView();

  // The rows of the list shown now.
  const Rows& currentRows() const { return listType == 2 ? *nowArray : *totalArray; }

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;

 private:
  void showTotals();
  void buildTotalLine();
  void removePrompts();
  void openHomePage(std::size_t row);
  std::shared_ptr<os::ui::View> makePrompt(const char* text);

  std::shared_ptr<os::ui::View> otherPrompt_, mePrompt_;
};
