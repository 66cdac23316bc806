#pragma once
// PXHotspotController — the hot feed: banners over the anchors live now and, below
// them, recent replays ("live.liveList" type 1, paged). While the home screen is
// shown it refreshes itself every 10.1 s in the default run-loop mode, so a drag
// (tracking mode) holds the refresh back. A card tap enters the live or the replay.

#include <optional>
#include <cstdint>
#include <memory>
#include <vector>

#include "models/PXAdScrollModel.h"
#include "app/base/PXAdScrollView.h"
#include "app/base/PXPagedList.h"
#include "feeds/PXBaseDragController.h"
#include "models/PXLiveModel.h"
#include "feeds/PXSectionView.h"
#include "os/runloop/RunLoop.h"

class PXHotspotController : public PXBaseDragController, public PXAdScrollViewDelegate {
  OS_CLASS(PXHotspotController, PXBaseDragController)
 public:
  static constexpr double kRefreshInterval = 10.1;

  PXHotspotController() : PXBaseDragController(os::ui::TableViewStyle::Grouped) {}

  void setSectionView(const std::shared_ptr<PXSectionView>& s) { sectionView_ = s; }
  std::shared_ptr<PXSectionView> sectionView() const { return sectionView_.lock(); }

  void setUI() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void refresh() override;
  void loadMore() override;
  void getBannerImages();
  // The periodic refresh: asks for page 1 again, whatever load-more has reached, so
  // the reply that replaces both lists is the head of the list.
  void liveRefreshWith();

  std::int64_t pageIndex() const { return pages_.page(); }
  bool isFirstRequest() const { return isFirstRequest_; }
  const std::vector<std::shared_ptr<PXLiveModel>>& livingArray() const { return livingArray_; }
  const std::vector<std::shared_ptr<PXLiveModel>>& replayArray() const { return replayArray_; }
  const std::vector<std::shared_ptr<PXAdScrollModel>>& bannerModelArray() const { return bannerModelArray_; }
  std::shared_ptr<PXAdScrollView> adScrollView() const { return adScrollView_; }
  os::TimerRef liveRefreshTimer() const { return liveRefreshTimer_.lock(); }

  std::size_t numberOfSectionsInTableView(os::ui::TableView&) override { return 2; }
  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  double tableView_heightForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  double tableView_heightForFooterInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::ViewRef tableView_viewForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::ViewRef tableView_viewForFooterInSection(os::ui::TableView& tableView, std::size_t section) override;
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  void adScrollView_imageInfoObject(PXAdScrollView& view, const os::Value& object) override;

  // The label takes `font` (the hot feed's system font 14 when none is given).
  static os::ui::ViewRef headForSection_string(const os::ui::ImageRef& image, const std::string& text,
                                               std::optional<os::gfx::Font> font = std::nullopt);

 private:
  enum class ListRequest { Refresh, Periodic };
  void requestList(std::int64_t page, ListRequest kind);
  void takeListReply(const os::Dictionary& reply, ListRequest kind);
  const std::vector<std::shared_ptr<PXLiveModel>>& rows(std::size_t section) const;

  PXPagedList pages_{1};
  bool isFirstRequest_ = true;
  std::vector<std::shared_ptr<PXAdScrollModel>> bannerModelArray_;
  std::shared_ptr<PXAdScrollView> adScrollView_;
  std::weak_ptr<os::Timer> liveRefreshTimer_;
  std::vector<std::shared_ptr<PXLiveModel>> livingArray_;
  std::vector<std::shared_ptr<PXLiveModel>> replayArray_;
  std::weak_ptr<PXSectionView> sectionView_;
};
