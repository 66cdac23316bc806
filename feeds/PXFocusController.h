#pragma once
// PXFocusController — the follow feed: the followed anchors live now and the replays
// of followed anchors ("live.liveList" type 3). A followed anchor going live
// ("NotificationFocusLive", observed on the main queue) marks the follow title and
// refreshes the list the next time it is shown.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/base/PXPagedList.h"
#include "feeds/PXBaseDragController.h"
#include "app/session/PXAttentionModel.h"
#include "models/PXLiveModel.h"
#include "feeds/PXSectionView.h"
#include "os/ui/Button.h"
#include "os/ui/TableViewCell.h"

class PXFocusController : public PXBaseDragController {
  OS_CLASS(PXFocusController, PXBaseDragController)
 public:
  PXFocusController() : PXBaseDragController(os::ui::TableViewStyle::Grouped) {}
  ~PXFocusController() override;

  void setSectionView(const std::shared_ptr<PXSectionView>& s) { sectionView_ = s; }
  void setUI() override;
  void addNotificationObserver() override;
  // A followed anchor went live: the follow title's dot shows and the list refreshes
  // the next time it is shown (main thread).
  void hasNewLive();
  void refresh() override;
  void loadMore() override;
  void ViewDidShow() override;
  // The recommended anchors' first page (the user follows nobody).
  void getRecommanList();
  void addFollow(const std::shared_ptr<PXAttentionModel>& model);
  // Shows the hot section through the section bar.
  void goToHotPage();

  bool hasFocus() const { return hasFocus_; }
  bool needRefresh() const { return needRefresh_; }
  std::int64_t pageIndex() const { return pages_.page(); }
  const std::vector<std::shared_ptr<PXLiveModel>>& livingArray() const { return livingArray_; }
  const std::vector<std::shared_ptr<PXLiveModel>>& replayArray() const { return replayArray_; }
  const std::vector<std::shared_ptr<PXAttentionModel>>& recommandArray() const { return recommandArray_; }
  // The notice rows, made on first use.
  os::ui::TableViewCellRef attenttionNoLiveView();
  os::ui::TableViewCellRef attenttionNoReplayView();
  os::ui::TableViewCellRef noAttenttionView();
  std::shared_ptr<os::ui::Button> goToHotButton() const { return goToHotButton_; }

  std::size_t numberOfSectionsInTableView(os::ui::TableView&) override { return 2; }
  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  double tableView_heightForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  double tableView_heightForFooterInSection(os::ui::TableView&, std::size_t) override;
  os::ui::ViewRef tableView_viewForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::ViewRef tableView_viewForFooterInSection(os::ui::TableView&, std::size_t) override { return nullptr; }
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;

 private:
  void takeList(const os::Array& list);
  os::Dictionary relationsParams() const;
  const std::vector<std::shared_ptr<PXLiveModel>>& rows(std::size_t section) const;

  std::vector<std::shared_ptr<PXLiveModel>> livingArray_, replayArray_;
  std::vector<std::shared_ptr<PXAttentionModel>> recommandArray_;
  os::ui::TableViewCellRef attenttionNoLiveView_, attenttionNoReplayView_, noAttenttionView_;
  std::shared_ptr<os::ui::Button> goToHotButton_;
  std::map<std::pair<std::size_t, std::size_t>, double> replayHeights_;  // by (section, row)
  bool hasFocus_ = false;
  PXPagedList pages_{1};
  bool needRefresh_ = false;
  bool appeard_ = false;
  std::weak_ptr<PXSectionView> sectionView_;
  os::ObserverToken observer_;
};
