#pragma once
// PXZhiboController — "直播": the lives and replays of a user, handed over by the
// home page (its own list object, shown as it stands; no paging here). A row enters
// the live (type 1 while it is on) or the replay (type 2) through the room entry.

#include <memory>

#include "app/base/PXBaseTableViewController.h"
#include "models/PXAnchor.h"

class PXZhiboController : public PXBaseTableViewController {
  OS_CLASS(PXZhiboController, PXBaseTableViewController)
 public:
  // The entries as the server sent them ("id", "status", "pwd", "enterFee", "url",
  // "head", "name", "uid", "cover", "level", "title", ...).
  os::Array liveModelArray;
  void setLiveModelArray(const os::Array& lives) { liveModelArray = lives; }

  void setUI() override;
  void viewWillAppear(bool animated) override;

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return liveModelArray.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  // Measured once per row from a template of the row, filled with the same entry.
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;

  // What a tap on an entry enters: 1 a live that is on, 2 a replay; and whether the
  // entry goes the private way (a password or an entry fee).
  static int entryType(const os::Dictionary& live);
  static bool entryIsSecret(const os::Dictionary& live);
  // The entry's anchor: head, name, uid, the cover as the large picture, level.
  static std::shared_ptr<PXAnchor> anchorOf(const os::Dictionary& live);

 private:
  void showEmptyViewIfNeeded();
  void configureCell(os::ui::TableViewCell& cell, std::size_t row);
  bool usesLiveCell_ = false;
};
