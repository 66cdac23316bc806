#pragma once
// PXBaseTableViewController — the base of list screens: the look of every screen
// (background, back arrow), the set-up order, a pull-to-refresh header that calls
// refresh and an automatic load-more footer that calls loadMore (hidden while the
// table is empty, no texts, only the spinner), no separator lines, grey section
// header and footer views, and errorView: the "nothing here" / "network failed"
// placeholder whose tap starts a new refresh through the header.
//
// PXSubTableViewController — the same without the pull-to-refresh header.

#include <memory>

#include "app/base/PXNetworkErrorPromptView.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/TableViewController.h"

class PXBaseTableViewController : public os::ui::TableViewController, public os::ui::GestureRecognizerDelegate {
  OS_CLASS(PXBaseTableViewController, os::ui::TableViewController)
 public:
  explicit PXBaseTableViewController(os::ui::TableViewStyle style = os::ui::TableViewStyle::Plain)
      : TableViewController(style) {}
  ~PXBaseTableViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  virtual void setUI();
  virtual void addNotificationObserver() {}
  // Hooks: the first page (pull or header told to refresh) and the next page.
  virtual void refresh() {}
  virtual void loadMore() {}
  virtual void navigationBackItemClick();

  // Made on first access with the table's size at that moment.
  std::shared_ptr<PXNetworkErrorPromptView> errorView();

  os::ui::ViewRef tableView_viewForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::ViewRef tableView_viewForFooterInSection(os::ui::TableView& tableView, std::size_t section) override;

 private:
  std::shared_ptr<PXNetworkErrorPromptView> errorView_;
};

class PXSubTableViewController : public PXBaseTableViewController {
  OS_CLASS(PXSubTableViewController, PXBaseTableViewController)
 public:
  using PXBaseTableViewController::PXBaseTableViewController;
  void setUI() override;
};
