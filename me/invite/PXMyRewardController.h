#pragma once
// PXMyRewardController — "钻石奖励": the diamonds earned by inviting, the user's invite
// code, the reward rules, the invitation share and, while the server offers it, the
// button that binds the inviter's code (PXWriteInviteCodeController). Its bar item
// lists the invited users (PXRewardListController).
//
// PXWriteInviteCodeController — "填写邀请码": the inviter's code, sent with
// "user.invite" type 2; on success the screen goes and completeBlock runs.

#include <functional>
#include <memory>

#include "app/base/PXBaseViewController.h"
#include "me/PXClearNavigationBar.h"
#include "app/share/PXShareSheet.h"
#include "app/share/ShareContent.h"
#include "app/text/PXTextViewController.h"
#include "me/invite/PXInviteModels.h"
#include "os/ui/Button.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/ScrollView.h"

class PXMyRewardController : public PXBaseViewController {
  OS_CLASS(PXMyRewardController, PXBaseViewController)
 public:
  std::shared_ptr<InviteInfoModel> inviteInfoModel;

  std::shared_ptr<os::ui::ScrollView> scrollView;
  std::shared_ptr<os::ui::View> view1, view2, view3;
  std::shared_ptr<os::ui::ImageView> view1_background, view1_imageView;
  std::shared_ptr<os::ui::Label> view1_label, rewardLabel;
  std::shared_ptr<os::ui::Button> writeInviterAccount;
  std::shared_ptr<os::ui::Label> view2_label, inviteCodeLabel;
  std::shared_ptr<os::ui::Button> view2_button;
  std::shared_ptr<os::ui::Label> view3_Label;
  std::shared_ptr<os::ui::View> line1, line2;
  std::shared_ptr<os::ui::Label> inviteRuleTextView;

  void viewDidLoad() override;
  void setUI() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void inviteInfoRequest();
  void enterInviteRewardList();
  void writeInviterAccount_();
  void inviteFriend();
  // What a chosen share target does with the invitation.
  void shareInviteToTarget(std::int32_t target);

  // The sheet, made at the first invite tap and kept.
  const std::shared_ptr<PXShareSheet>& shareSheet() const { return shareSheet_; }
  const ShareContentRef& shareContent() const { return shareContent_; }

 private:
  // Shows the rules and makes room for them.
  void showRules(const std::string& html);

  std::shared_ptr<PXShareSheet> shareSheet_;
  ShareContentRef shareContent_;
  PXClearNavigationBar clearBar_;
};

class PXWriteInviteCodeController : public PXTextFieldController {
  OS_CLASS(PXWriteInviteCodeController, PXTextFieldController)
 public:
  std::shared_ptr<os::ui::Button> sumitButton;
  std::function<void()> completeBlock;
  void setCompleteBlock(std::function<void()> block) { completeBlock = std::move(block); }

  void viewDidLoad() override;
  void setUI() override;
  void textDidChanged() override;
  void submit();
};
