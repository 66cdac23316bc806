/*
 * Gives a controller a table as its view and serves as that table's data source and delegate,
 * clearing leftover selection before each appearance unless told not to.
 */
#include "os/ui/TableViewController.h"

namespace os::ui {

OS_REGISTER(TableViewController) {}

// Null when the view is not a table, which viewWillAppear checks for.
TableViewRef TableViewController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void TableViewController::setTableView(const TableViewRef& table) {
  // A null table is ignored, so the current view stays.
  if (!table) return;
  auto self = std::static_pointer_cast<TableViewController>(shared_from_this());
  table->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  table->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  setView(table);
}

void TableViewController::loadView() {
  auto t = std::make_shared<TableView>(Screen::main().bounds(), style_);
  t->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  setTableView(t);
}

void TableViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (!clearsSelection_) return;
  auto t = tableView();
  if (!t) return;
  for (auto& ip : t->indexPathsForSelectedRows()) t->deselectRowAtIndexPath_animated(ip, animated);
}

}  // namespace os::ui
