/*
 * Builds the diamond reward page and the form for entering an inviter's code. The page first shows
 * placeholder values; one "user.invite" request then fills in the total, the code, the bind button
 * and the rules, writing straight into views that setUI makes, so setUI must have run before the
 * reply comes. Sharing runs from the button through a kept sheet to a switch on the chosen target.
 * The form posts to the same endpoint with another type, and on success it pops itself and calls
 * the block the page gave it, which hides the bind button.
 */
#include "me/invite/PXMyRewardController.h"

#include "app/base/PXCommonButton.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXShareManager.h"
#include "app/share/PXTextManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "me/invite/PXRewardListController.h"
#include "os/gfx/Image.h"
#include "os/gfx/TextLayout.h"
#include "os/runloop/Bind.h"
#include "os/system/Pasteboard.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationBar.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"

using namespace os::ui;

OS_REGISTER(PXMyRewardController) {}
OS_REGISTER(PXWriteInviteCodeController) {}

namespace {

// A value that is not a string reads as empty, so the share texts never receive a number or null
// in its place.
std::string rewardText(const os::Value& v) { return v.isString() ? v.str() : std::string(); }

std::shared_ptr<Label> rewardLabelWith(const os::Rect& frame, double size, const Color& color) {
  auto l = std::make_shared<Label>(frame);
  l->setFont(Font::systemFont(size));
  l->setTextColor(color);
  l->setTextAlignment(TextAlignment::Center);
  return l;
}

}  // namespace

// ---------------------------------------------------------------- the reward page

void PXMyRewardController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  // Asked for once per load and not on each appearance, so coming back from the form does not
  // fetch again.
  inviteInfoRequest();
}

void PXMyRewardController::setUI() {
  PXBaseViewController::setUI();
  setTitle("钻石奖励");
  setAutomaticallyAdjustsScrollViewInsets(false);
  // This controller owns the views and bar item that keep these handlers; a strong capture in them
  // would form a cycle and the page would never be freed.
  std::weak_ptr<PXMyRewardController> weak = weakSelf<PXMyRewardController>();
  navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle(
      "奖励记录", BarButtonItemStyle::Plain, os::bindWeak(weak, [](PXMyRewardController& self, BarButtonItem&) {
        self.enterInviteRewardList();
      })));

  auto root = view();
  double w = root->width();
  scrollView = std::make_shared<ScrollView>(root->bounds());
  root->addSubview(scrollView);

  view1 = std::make_shared<View>(makeRect(0, 0, w, 250));
  view1_background = std::make_shared<ImageView>(view1->bounds());
  view1_background->setImage(os::gfx::Image::named("bg_invite"));
  view1_background->setBackgroundColor(PXAppUtils::colorWithHexString("#f45b5b"));
  view1->addSubview(view1_background);
  writeInviterAccount = Button::buttonWithType(ButtonType::Custom);
  writeInviterAccount->setFrame(makeRect(w - 110, 64, 100, 28));
  writeInviterAccount->setTitleColor_forState(Color::white(), ControlStateNormal);
  writeInviterAccount->titleLabel()->setFont(Font::systemFont(13));
  // Stays hidden until a reply brings a title for it; see inviteInfoRequest.
  writeInviterAccount->setHidden(true);
  writeInviterAccount->addTarget_action_forControlEvents(
      shared_from_this(),
      os::bindWeak(weak, [](PXMyRewardController& self, Control&, Event*) {
        self.writeInviterAccount_();
      }),
      ControlEventTouchUpInside, "writeInviterAccount");
  view1_imageView = std::make_shared<ImageView>(os::gfx::Image::named("pic_pexora_diamond"));
  // A 60-point square centred at y 98, so it ends at 128. The caption then spans 156 to 172 and
  // the total 187 to 219, inside the 250 of view1.
  view1_imageView->setFrame(makeRect(w / 2 - 30, 98 - 30, 60, 60));
  view1->addSubview(view1_imageView);
  view1_label = rewardLabelWith(makeRect(0, view1_imageView->frame().maxY() + 28, w, 16), 14, Color::white());
  view1_label->setText("累计获得钻石");
  view1->addSubview(view1_label);
  rewardLabel = rewardLabelWith(makeRect(0, view1_label->frame().maxY() + 15, w, 32), 28, Color::white());
  rewardLabel->setText("0");
  view1->addSubview(rewardLabel);
  // Added after the background image, which fills view1 and would cover the button if added later.
  view1->addSubview(writeInviterAccount);
  scrollView->addSubview(view1);

  view2 = std::make_shared<View>(makeRect(0, view1->frame().maxY(), w, 150));
  view2->setBackgroundColor(Color::white());
  view2_label = std::make_shared<Label>(makeRect(40, 24, w - 80, 16));
  view2_label->setText("我的邀请码");
  view2_label->setFont(Font::systemFont(14));
  view2_label->setTextColor(PXAppUtils::colorWithHexString("#999999"));
  view2->addSubview(view2_label);
  inviteCodeLabel = rewardLabelWith(makeRect(0, 48, w, 32), 26, PXAppUtils::colorWithHexString("#333333"));
  // The user's own id stands in until the reply replaces it with inviteCode.
  inviteCodeLabel->setText(PXUserInfoManager::currentUid());
  view2->addSubview(inviteCodeLabel);
  // The top is 90, so the button ends at 134 and leaves 16 points below it in the 150-point panel.
  view2_button = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(40, 150 - 16 - 44, w - 80, 44));
  view2_button->setTitle_forState("邀请好友", ControlStateNormal);
  view2_button->setTitleColor_forState(Color::white(), ControlStateNormal);
  view2_button->addTarget_action_forControlEvents(
      shared_from_this(),
      os::bindWeak(weak, [](PXMyRewardController& self, Control&, Event*) {
        self.inviteFriend();
      }),
      ControlEventTouchUpInside, "inviteFriend");
  view2->addSubview(view2_button);
  scrollView->addSubview(view2);

  view3 = std::make_shared<View>(makeRect(0, view2->frame().maxY() + 24, w, 20));
  view3_Label = rewardLabelWith(makeRect(0, 0, 0, 20), 14, PXAppUtils::colorWithHexString("#999999"));
  view3_Label->setText("奖励规则");
  // The label starts with no width; it must be sized and centred before the two lines are placed,
  // because they are measured from its edges.
  view3_Label->sizeToFit();
  view3_Label->setCenter({w / 2, 10});
  view3->addSubview(view3_Label);
  // Each line stops 24 points short of the label and 38 from the page's edge. With w 375 and a
  // 56-point label, lineEnd is 135.5, so line1 runs from 38 to 135.5 and line2 from 239.5 to 337.
  double lineEnd = view3_Label->frame().minX() - 24;
  line1 = std::make_shared<View>(makeRect(38, 9.75, lineEnd - 38, 0.5));
  line2 = std::make_shared<View>(makeRect(view3_Label->frame().maxX() + 24, 9.75, lineEnd - 38, 0.5));
  for (auto& l : {line1, line2}) {
    l->setBackgroundColor(PXAppUtils::colorWithHexString("#dbdbdb"));
    view3->addSubview(l);
  }
  scrollView->addSubview(view3);

  // The height of 60 is a minimum: showRules makes the label taller but never shorter.
  inviteRuleTextView = std::make_shared<Label>(makeRect(38, view3->frame().maxY() + 10, w - 76, 60));
  inviteRuleTextView->setNumberOfLines(0);
  inviteRuleTextView->setFont(Font::systemFont(13));
  inviteRuleTextView->setTextColor(PXAppUtils::colorWithHexString("#666666"));
  scrollView->addSubview(inviteRuleTextView);
  scrollView->setContentSize({w, inviteRuleTextView->frame().maxY() + 24});
}

void PXMyRewardController::viewWillAppear(bool animated) {
  PXBaseViewController::viewWillAppear(animated);
  // Matched by end() in viewWillDisappear, so it is also ended when another page is pushed over
  // this one and begun again on return.
  clearBar_.begin(navigationController());
}

void PXMyRewardController::viewWillDisappear(bool animated) {
  PXBaseViewController::viewWillDisappear(animated);
  clearBar_.end();
}

void PXMyRewardController::inviteInfoRequest() {
  os::Dictionary params{{"type", 1}, {"uid", PXUserInfoManager::currentUid()}};
  // After a failed call or a refusal there is only a toast: the views keep their values and
  // inviteInfoModel is not touched, so it can still be null when inviteFriend reads it. An empty
  // title in a good reply hides the bind button.
  api::post("user.invite", params, weakSelf<PXMyRewardController>(),
            [](const std::shared_ptr<PXMyRewardController>& self, const api::Reply& r) {
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              auto info = KRModel::modelWithDictionary<InviteInfoModel>(r.dict);
              self->inviteInfoModel = info;
              std::string can = info->inviteCanText();
              self->writeInviterAccount->setHidden(can.empty());
              if (!can.empty()) self->writeInviterAccount->setTitle_forState(can, ControlStateNormal);
              self->inviteCodeLabel->setText(std::to_string(info->inviteCode));
              self->rewardLabel->setText(std::to_string(info->inviteJewel));
              self->showRules(info->inviteRuleText());
            });
}

void PXMyRewardController::showRules(const std::string& html) {
  // Font and colour repeat those set on the label in setUI, since the attributed text carries its
  // own; tags in the rules change them from there.
  os::gfx::AttributedString text = PXAttributedTextFromHTML(
      html, os::gfx::TextAttributes::withFontAndColor(Font::systemFont(13), PXAppUtils::colorWithHexString("#666666")));
  inviteRuleTextView->setAttributedText(text);
  auto frame = inviteRuleTextView->frame();
  // Measured at the label's width with a height of 1e7, in effect unlimited, so the text wraps as
  // it will on screen and no line is cut off.
  double height = os::gfx::boundingRectWithSize(text, {frame.width(), 1e7}).height();
  // For a text 200 high, the label grows from 60 to 200 and the scroll content by the same 140; a
  // text of 60 or less leaves both as they are.
  if (height > frame.height()) {
    frame.size.height = height;
    inviteRuleTextView->setFrame(frame);
    scrollView->setContentSize({scrollView->contentSize().width, frame.maxY() + 24});
  }
}

void PXMyRewardController::enterInviteRewardList() {
  if (auto nav = navigationController()) nav->pushViewController_animated(std::make_shared<PXRewardListController>(), true);
}

void PXMyRewardController::writeInviterAccount_() {
  auto nav = navigationController();
  if (!nav) return;
  auto write = std::make_shared<PXWriteInviteCodeController>();
  // Called by the form once it has popped itself after a successful bind. The button is hidden
  // directly, with no new request.
  write->setCompleteBlock(os::bindWeak(this, [](const std::shared_ptr<PXMyRewardController>& self) {
    self->writeInviterAccount->setHidden(true);
    UIViewControllerToast::showMessage("绑定成功");
  }));
  nav->pushViewController_animated(write, true);
}

void PXMyRewardController::inviteFriend() {
  if (!shareSheet_) {
    shareSheet_ = std::make_shared<PXShareSheet>();
    shareSheet_->setShareWayNum(6);
    // Bound weakly because this page owns the sheet that stores the callback.
    shareSheet_->setCallback(os::bindWeak(this, &PXMyRewardController::shareInviteToTarget));
  }
  // Stays null when either manager is missing. The sheet opens all the same, shareInviteToTarget
  // then returns at once, and the next tap tries again.
  if (!shareContent_) {
    auto texts = PXTextManager::instance();
    auto user = PXUserInfoManager::instance();
    if (texts && user)
      shareContent_ = texts->shareTextType_city_name_lid_inviteCode(
          PXTextManager::kInviteCode, rewardText(user->userInfo->city), rewardText(user->userInfo->name), 0,
          inviteInfoModel ? inviteInfoModel->inviteCode : 0);
  }
  shareSheet_->show();
}

void PXMyRewardController::shareInviteToTarget(std::int32_t target) {
  if (!shareContent_) return;
  auto share = PXShareManager::defaultCloudManger();
  auto user = PXUserInfoManager::instance();
  std::string avatar = user ? rewardText(user->userInfo->head) : std::string();
  const std::string title = shareContent_->titleText(), content = shareContent_->contentText(),
                    url = shareContent_->urlText();
  // Cases 1, 2 and 4 store their own number in shareTo before the content is handed to the share
  // manager below, so the number goes with it.
  switch (target) {
    case 1:
      share->weiXinShareToPeopleWithTitle_text_WebImgUrl_ForLinkStr(title, content, avatar, url);
      shareContent_->shareTo = 1;
      break;
    case 2:
      // This call takes no title, so only the content, avatar and link are passed.
      share->weiXinShareToGroupText_WebImgUrl_ForLinkStr(content, avatar, url);
      shareContent_->shareTo = 2;
      break;
    case 4:
      // The title goes out as the message text here and the content as the link's description; no
      // image or link title is given.
      share->sinaShareText_imageName_linkUrlStr_linkTitle_linkDescription(title, std::nullopt, url, std::nullopt, content);
      shareContent_->shareTo = 4;
      break;
    case 32:
      os::Pasteboard::generalPasteboard().setString("邀请你来玩Kelva直播" + url);
      UIViewControllerToast::showMessage("复制成功");
      break;
    default:
      break;
  }
  share->setCurrentShareContent(shareContent_);
}

// ---------------------------------------------------------------- binding an inviter

void PXWriteInviteCodeController::viewDidLoad() {
  PXTextFieldController::viewDidLoad();
  // The base class makes textField, so this must follow its viewDidLoad.
  textField->becomeFirstResponder();
}

void PXWriteInviteCodeController::setUI() {
  // Comes first because textField and countLabel, adjusted below, are the base class's.
  PXTextFieldController::setUI();
  setTitle("填写邀请码");
  double w = view()->width();
  maxCount = 20;
  countLabel->setHidden(true);
  textField->setFrame(makeRect(0, 84, w, 50));
  // An empty view 12 points wide, used as padding before the text.
  textField->setLeftView(std::make_shared<View>(makeRect(0, 0, 12, 50)));
  textField->setLeftViewMode(TextFieldViewMode::Always);
  textField->setPlaceholder("请输入邀请码");
  textField->setKeyboardType(KeyboardType::NumberPad);
  sumitButton = std::make_shared<PXCommonBigButton>(makeRect(40, textField->frame().maxY() + 36, w - 80, 36));
  sumitButton->setTitle_forState("确认", ControlStateNormal);
  sumitButton->titleLabel()->setFont(Font::systemFont(16));
  // Nothing has been typed yet; textDidChanged enables it.
  sumitButton->setEnabled(false);
  sumitButton->addTarget_action_forControlEvents(
      shared_from_this(),
      os::bindWeak(this, [](PXWriteInviteCodeController& self, Control&, Event*) {
        self.submit();
      }),
      ControlEventTouchUpInside, "submit");
  view()->addSubview(sumitButton);
}

// Clearing the field disables the button again, so a tap can't submit empty text, which atoll
// would turn into 0.
void PXWriteInviteCodeController::textDidChanged() { sumitButton->setEnabled(textField->textLength() > 0); }

void PXWriteInviteCodeController::submit() {
  // This message stays until hideHUD, which the reply handler calls before it looks at the result,
  // so success and both failures remove it.
  UIViewControllerToast::showMessageManualHide("正在提交");
  // The code is sent as a number, the type inviteCode has in the model; leading zeros are lost, so
  // "0123" goes out as 123.
  os::Dictionary params{{"type", 2},
                        {"uid", PXUserInfoManager::currentUid()},
                        {"inviteCode", static_cast<long long>(std::atoll(textField->text().c_str()))}};
  api::post("user.invite", params, weakSelf<PXWriteInviteCodeController>(),
            [](const std::shared_ptr<PXWriteInviteCodeController>& self, const api::Reply& r) {
              UIViewControllerToast::hideHUD();
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              // Reached only on success; a failure returns earlier and leaves the form open for
              // another try. The block is copied first and run after the pop, and it may be unset.
              auto done = self->completeBlock;
              if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
              if (done) done();
            });
}
