#pragma once
// PXMyLiveController — "我的直播": the signed-in anchor's own lives, current and past,
// paged through "user.infoFree" type 2. A swipe deletes a past live
// ("live.deleteLive"); a tap opens the live or its replay; on leaving, the me tab
// hears how many lives were deleted (updateMyLiveCount).
//
// The me tab opens it through the broadcast area's road `myLive`
// (broadcast/public/BroadcastRoutes.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXPagedList.h"
#include "models/PXLiveModel.h"

class PXMyLiveController : public PXBaseTableViewController {
  OS_CLASS(PXMyLiveController, PXBaseTableViewController)
 public:
  static constexpr const char* kEmptyText = "用直播连接世界";
  static constexpr const char* kEmptyImage = "pic_pexora_link";

  void setTid(const std::string& t) { tid = t; }
  // The block is called with the number of lives deleted.
  void setUpdateMyLiveCount(std::function<void(std::int64_t)> block);

  void setUI() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void refresh() override;
  void loadMore() override;

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  bool tableViewSupportsEditing(os::ui::TableView&) override { return true; }
  void tableView_commitEditingStyle_forRowAtIndexPath(os::ui::TableView& tableView,
                                                      os::ui::TableViewCellEditingStyle style,
                                                      const os::ui::IndexPath& indexPath) override;
  std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(
      os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override {
    return std::string("删除");
  }
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;

  void deleteLive_withIndexPath(std::int64_t liveId, const os::ui::IndexPath& indexPath);

  // The platform's full sentence for a failed request.
  static std::string errorSentence(const os::Error& error);

  std::vector<std::shared_ptr<PXLiveModel>> modelArray;
  PXPagedList pages{1};  // from page 1; a load-more before any refresh asks for page 2
  os::Value tid;                // text
  std::int64_t hadDeletedLiveCount = 0;
  os::Value updateMyLiveCount;  // a block taking the count

 private:
  // The fields of a "user.infoFree" request for one page of the lives.
  os::Dictionary pageParams(std::int64_t page) const;
  void showPlaceholder(bool emptyReply);
};
