#pragma once
// PXOtherHomePageController — one user's home page as the signed-in viewer sees it:
// the home page header, a short table of profile facts, and a bottom bar to follow,
// write to and block the user. "user.info" runs on every appearance (the header, the
// relation titles and the banned state follow it); the user's lives are paged with
// "user.infoFree" type 2. From here the follow list, the fans list, the lives, the
// contribution ranking, the user's live, a private chat and the large avatar open.
//
// The relation with the user lives in the button titles, which every action reads:
// "＋ 关注" (no reply yet: a tap does nothing), "+ 关注", "已关注"; " 拉黑",
// " 解除拉黑".

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "accounts/profile/PXEdModel.h"
#include "accounts/public/PXEditInfo.h"
#include "accounts/public/PXHomePageHeaderView.h"
#include "app/base/PXBaseViewController.h"
#include "app/base/PXPagedList.h"
#include "app/session/PXGiftTopModel.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "os/ui/AlertView.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/TableView.h"

class PXOtherHomePageController : public PXBaseViewController,
                                  public os::ui::TableViewDataSource,
                                  public os::ui::TableViewDelegate,
                                  public os::ui::AlertViewDelegate {
  OS_CLASS(PXOtherHomePageController, PXBaseViewController)
 public:
  // The follow button's titles (the full-width plus: before the first reply).
  static constexpr const char* kFollowTitleWaiting = "＋ 关注";
  static constexpr const char* kFollowTitle = "+ 关注";
  static constexpr const char* kFollowedTitle = "已关注";
  static constexpr const char* kBlockTitle = " 拉黑";
  static constexpr const char* kUnblockTitle = " 解除拉黑";
  static constexpr const char* kMessageTitle = " 私信";
  static constexpr const char* kBannedText = "该用户违规操作被封号";

  PXOtherHomePageController() = default;

  // ---- set by the opener ----
  std::string tid;
  void setTid(const std::string& t) { tid = t; }
  std::shared_ptr<PXOtherHomePageHeadModel> otherHomePageHeadModel;
  void setOtherHomePageHeadModel(const std::shared_ptr<PXOtherHomePageHeadModel>& m) { otherHomePageHeadModel = m; }
  bool isHiddenLiveButton = false;
  void setIsHiddenLiveButton(bool h) { isHiddenLiveButton = h; }
  // After a follow (true), an unfollow or a block (false), with the user's id.
  std::function<void(bool followed, const std::string& tid)> active;
  void setActive(std::function<void(bool, const std::string&)> a) { active = std::move(a); }

  // ---- own state ----
  std::shared_ptr<PXHomePageHeaderView> headerView;
  std::shared_ptr<os::ui::TableView> tableView;
  std::shared_ptr<os::ui::View> buttomView;
  std::shared_ptr<os::ui::Button> followButton, messageButton, blackListButton;
  std::shared_ptr<PXEditInfo> editInfoModel;
  std::vector<std::shared_ptr<PXEdModel>> editInfoModelArr;
  std::vector<std::shared_ptr<PXGiftTopModel>> giftTopModelArray;
  os::Array liveModelArray;  // the user's lives, as the server sent them
  PXPagedList pages;
  std::int64_t relationBlack = 0;
  bool isForbiden = false;
  std::shared_ptr<os::ui::View> backgroudView;    // the avatar preview
  std::shared_ptr<os::ui::ImageView> preViewImage;
  std::shared_ptr<os::ui::Button> saveBtn;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void setUI() override;
  os::ui::StatusBarStyle preferredStatusBarStyle() const override { return statusBarStyle_; }

  // The bottom bar, made on first use.
  std::shared_ptr<os::ui::View> bottomView();
  void getPersonalInfo();
  void refresh();
  void loadMore();
  void configKernixList(const std::vector<std::shared_ptr<PXGiftTopModel>>& top);
  void setEditInfoModelArr();
  // "你猜" (0), "保密" (-1), or the birthday with its sign.
  static std::string birthdayDetail(const PXEditInfo& info);

  void getAttentionList();
  void getFollowList();
  void getZhiboList();
  void getKernixList();
  void backButtonClick();
  void liveButtonClick();
  void messageButtonClick();
  void setFollowState();
  void blackListButtonClick();
  void addAttention();
  void cancleAttention();
  void pullBlackList();
  void removeFromBlackList();
  void closeForbidUserInteraction();
  void judgeBottomButtonCanBeClick();

  void clickIconView();
  void closePreview();
  void saveImageToPhone();

  std::size_t tableView_numberOfRowsInSection(os::ui::TableView& tableView, std::size_t section) override {
    return editInfoModelArr.size();
  }
  os::ui::TableViewCellRef tableView_cellForRowAtIndexPath(os::ui::TableView& tableView,
                                                           const os::ui::IndexPath& indexPath) override;
  double tableView_heightForHeaderInSection(os::ui::TableView& tableView, std::size_t section) override { return 10; }
  double tableView_heightForRowAtIndexPath(os::ui::TableView& tableView, const os::ui::IndexPath& indexPath) override {
    return 45;
  }
  void scrollViewDidScroll(os::ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(os::ui::ScrollView& scrollView) override;
  void scrollViewDidEndDragging_willDecelerate(os::ui::ScrollView& scrollView, bool decelerate) override;
  void alertView_clickedButtonAtIndex(os::ui::AlertView& alert, long index) override;

 private:
  void relationCommand(int type, std::function<void(PXOtherHomePageController&)> onSuccess);
  std::shared_ptr<os::ui::View> tableHeaderContainer_;
  std::shared_ptr<os::ui::TapGestureRecognizer> bannedTap_;
  os::ui::StatusBarStyle statusBarStyle_ = os::ui::StatusBarStyle::Default;
  int reachabilityToken_ = -1;
  bool previewLoaded_ = false;
};
