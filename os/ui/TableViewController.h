#pragma once
// os::ui::TableViewController — a controller whose view is a table view that it
// serves itself (data source and delegate). Subclasses answer the data source and
// delegate operations they need; the defaults give an empty table.

#include "os/ui/TableView.h"
#include "os/ui/ViewController.h"

namespace os::ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
  OS_CLASS(TableViewController, ViewController)
 public:
  explicit TableViewController(TableViewStyle style = TableViewStyle::Plain) : style_(style) {}

  TableViewStyle tableViewStyle() const { return style_; }
  // The table (the view, loaded on first access).
  TableViewRef tableView();
  void setTableView(const TableViewRef& table);
  bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
  void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

  void loadView() override;
  void viewWillAppear(bool animated) override;

  std::size_t tableView_numberOfRowsInSection(TableView& tableView, std::size_t section) override { return 0; }
  TableViewCellRef tableView_cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override {
    return nullptr;
  }

 private:
  TableViewStyle style_;
  bool clearsSelection_ = true;
};

}  // namespace os::ui
