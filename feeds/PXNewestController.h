#pragma once
// PXNewestController — the newest feed ("live.newList", paged). While the home screen
// is shown it refreshes the watch counts and covers of every loaded row with one
// "live.refresh" every 10.2 s, in the common modes (a drag does not hold it back),
// from a timer made 9 s after the screen appears.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/base/PXPagedList.h"
#include "feeds/PXBaseDragController.h"
#include "feeds/PXNewestModel.h"
#include "os/runloop/RunLoop.h"

class PXNewestController : public PXBaseDragController {
  OS_CLASS(PXNewestController, PXBaseDragController)
 public:
  static constexpr double kStartDelay = 9.0;
  static constexpr double kRefreshInterval = 10.2;

  PXNewestController() = default;
  ~PXNewestController() override;

  void setUI() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void refresh() override;
  void loadMore() override;
  void liveRefreshWith();
  // The ids of the loaded rows in row order, joined by ",".
  std::string lidsArraySting();

  std::int64_t pageIndex() const { return pages_.page(); }
  const std::vector<std::shared_ptr<PXNewestModel>>& modelArray() const { return modelArray_; }
  os::TimerRef liveRefreshTimer() const { return liveRefreshTimer_.lock(); }

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView&, const os::ui::IndexPath&) override { return 100; }
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;

 private:
  void showNotice(const std::string& text, const std::string& image);

  std::vector<std::shared_ptr<PXNewestModel>> modelArray_;
  PXPagedList pages_{1};
  std::weak_ptr<os::Timer> liveRefreshTimer_;
  os::TimerRef pendingStart_;
  std::string lids_;
};
