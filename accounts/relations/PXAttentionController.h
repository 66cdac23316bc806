#pragma once
// PXAttentionController — "关注": the users one user follows, page by page. When the
// reply brings recommended anchors instead (the list owner follows nobody), they are
// shown with a follow button each under the banner "你还未关注任何主播". On the
// signed-in user's own list "添加" opens the user search. A row opens that user's
// home page.
//
// Egg mode (opened by the elf list): a row tap offers to give the elf egg to that
// user ("live.pet" action "petSend"); after a gift the elf list is told and the
// screen goes back to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/session/PXAttentionModel.h"
#include "app/base/PXBaseTableViewController.h"
#include "app/base/PXPagedList.h"
#include "elves/public/PXMyElfInfoModel.h"
#include "os/ui/AlertView.h"

class PXAttentionController : public PXBaseTableViewController, public os::ui::AlertViewDelegate {
  OS_CLASS(PXAttentionController, PXBaseTableViewController)
 public:
  std::string searchUid;
  void setSearchUid(const std::string& uid) { searchUid = uid; }
  bool isEnterFromElfController = false;
  void setIsEnterFromElfController(bool e) { isEnterFromElfController = e; }
  // The egg to give in egg mode; its `ElfId` is sent as "userPetId".
  PXMyElfInfoModelRef elfInfoModel;
  void setElfInfoModel(const PXMyElfInfoModelRef& m) { elfInfoModel = m; }
  std::function<void()> giftElfEggSuccessBlock;
  void setGiftElfEggSuccessBlock(std::function<void()> b) { giftElfEggSuccessBlock = std::move(b); }

  std::int64_t type = 1;  // 1 rows of follows, 2 rows of recommended anchors
  std::vector<std::shared_ptr<PXAttentionModel>> modelArray;
  PXPagedList pages;

  void viewDidLoad() override;
  void setUI() override;
  void refresh() override;
  void loadMore() override;
  void addFollow(const std::shared_ptr<PXAttentionModel>& model);
  void giveElfEggToFriendWithModel(const std::shared_ptr<PXAttentionModel>& model);
  // "添加": the user search.
  void addButtonClick();

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return modelArray.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  double tableView_heightForFooterInSection(os::ui::TableView& tableView, std::size_t section) override { return 0; }
  os::ui::ViewRef tableView_viewForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::ViewRef tableView_viewForFooterInSection(os::ui::TableView& tableView, std::size_t section) override {
    return nullptr;
  }
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

  // The name shown in the gift question: a name of four or more characters becomes
  // its first three and "...".
  static std::string giftName(const std::string& name);

 private:
  std::shared_ptr<os::ui::View> noFollowBanner();
  void showRows(const os::Array& rows, std::int64_t result, bool append);
  std::shared_ptr<PXAttentionModel> pendingGift_;
};
