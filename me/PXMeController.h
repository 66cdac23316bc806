#pragma once
// PXMeController — the me tab ("我"): the signed-in user's own home-page header
// (head picture, nickname, sign, follow / fans / lives counters, the three top
// givers) above the rows that lead into the wallet, level, elf, invitation and
// settings screens. Every appearance reloads the user ("user.info") into
// PXUserInfoManager, where the rows read the balances and the elf state.
//
// A chat opens a second one with a back button (setIsShowBackButton) when the user
// taps his own head picture.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "accounts/public/PXEditInfo.h"
#include "accounts/public/PXHomePageHeaderView.h"
#include "app/base/PXBaseTableViewController.h"
#include "app/session/PXGiftTopModel.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "models/PXSimpleModel.h"
#include "os/gfx/Image.h"
#include "os/ui/AlertView.h"
#include "os/ui/ImagePickerController.h"

class PXMeController : public PXBaseTableViewController,
                       public os::ui::ImagePickerControllerDelegate,
                       public os::ui::ActionSheetDelegate {
  OS_CLASS(PXMeController, PXBaseTableViewController)
 public:
  static constexpr double kHeaderHeight = 430;
  static constexpr double kPullLimit = -100;

  std::shared_ptr<PXHomePageHeaderView> headerView;
  std::shared_ptr<os::ui::View> headerViews;
  std::shared_ptr<PXOtherHomePageHeadModel> otherHomePageHeadModel();
  std::vector<std::shared_ptr<PXGiftTopModel>> giftTopModelArray;
  std::shared_ptr<PXEditInfo> editInfoModel;
  os::gfx::ImageRef userImage;
  os::gfx::ImageRef useHeaderImage;
  std::int64_t attentionCount = 0;
  std::int64_t unreadCount = 0;
  bool isRefreshing = false;
  bool isShowBackButton = false;
  void setIsShowBackButton(bool show) { isShowBackButton = show; }

  // The rows (section 0, section 1), built from the stored user on first use.
  const std::vector<std::vector<std::shared_ptr<PXSimpleModel>>>& operationArray();
  void updateOperationArray();

  void setUI() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void getPersonalInfo();
  void setPersonalInfoFromSanBox();
  void expendEditArea();
  void configKernixList(const std::vector<std::shared_ptr<PXGiftTopModel>>& top);
  void attentionCountDidChange(const os::Value& object);
  void layoutMessageCountButtonFrame();
  void updateMessageUnreadCount();
  // The live counter after the my-lives screen deleted `deleted` lives.
  void updateMyLiveCount(std::int64_t deleted);
  void updateUserInfo(const std::string& name, const std::string& sex, const std::string& sign,
                      const os::gfx::ImageRef& image);

  // ---- header actions ----
  void editPersonalInfo();
  void getAttentionList();
  void getFollowList();
  void getKernixList();
  void liveCountButtonClick();
  void enterMessageList();
  void searchClick();
  void backButtonClick();
  void setHeadImage();
  void updateHead(const os::gfx::ImageRef& image);

  // ---- table, scrolling, picker, sheet ----
  std::size_t numberOfSectionsInTableView(os::ui::TableView& tableView) override;
  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override;
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override { return 12; }
  double tableView_heightForFooterInSection(os::ui::TableView& tableView, std::size_t section) override { return 0.01; }
  void tableView_didSelectRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override;
  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging_willDecelerate(os::ui::ScrollView& scrollView, bool decelerate) override;
  void imagePickerController_didFinishPickingMediaWithInfo(os::ui::ImagePickerController& picker,
                                                           const os::Dictionary& info) override;
  void imagePickerControllerDidCancel(os::ui::ImagePickerController& picker) override;
  void actionSheet_clickedButtonAtIndex(os::ui::ActionSheet& sheet, long index) override;

  // The elf row's detail for a stored elf state (0 carried, 11 none carried, 12 none).
  static std::string elfDetailText(std::int64_t result, const std::string& petNick);

 private:
  void push(const os::ui::ViewControllerRef& screen);
  std::shared_ptr<PXOtherHomePageHeadModel> headModel_;
  std::vector<std::vector<std::shared_ptr<PXSimpleModel>>> operationArray_;
  bool rowsBuilt_ = false;
};
