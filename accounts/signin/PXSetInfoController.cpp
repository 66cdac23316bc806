/*
 * Gathers picture, nickname and gender, then registers the account and leaves the registration
 * flow. The choices arrive separately, through the image picker, the nickname screen's callback
 * and an action sheet, and each one calls checkNextStepShouldEnable. Nickname and gender are
 * written into the shared registerInfo, while the picture stays in headImageView until it is
 * uploaded. After that the order is fixed: nextStepClick registers and stores the user, upLoadHead
 * sends the picture, and goOn runs only when the upload reply reports success.
 */
#include "accounts/signin/PXSetInfoController.h"

#include "app/net/Api.h"
#include "accounts/PXFocusManyPeopleController.h"
#include "accounts/signin/PXSetNicknameController.h"
#include "app/PXAppRoutes.h"
#include "app/net/PXUploadFileManager.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/NavigationController.h"
#include "os/runloop/Bind.h"

using namespace os::ui;

// Buttons and the tap recognizer find their handlers by these strings. "nextStep" leads to
// nextStepClick, because the member called nextStep is the button itself.
OS_REGISTER(PXSetInfoController) {
  c.method("setHeadImage", 0, [](PXSetInfoController& s, const os::Args&) {
    s.setHeadImage();
    return os::Value();
  });
  c.method("setGender", 0, [](PXSetInfoController& s, const os::Args&) {
    s.setGender();
    return os::Value();
  });
  c.method("setNickname", 0, [](PXSetInfoController& s, const os::Args&) {
    s.setNickname();
    return os::Value();
  });
  c.method("nextStep", 0, [](PXSetInfoController& s, const os::Args&) {
    s.nextStepClick();
    return os::Value();
  });
}

namespace {

// Builds a row whose caption is a separate label on the left, while the hint is the button's own
// title, aligned right. Setting the title later therefore replaces the hint and leaves the caption
// alone; callers also switch the grey to black to show that a choice was made.
std::shared_ptr<Button> choiceRow(double y, double width, const std::string& title, const std::string& hint) {
  auto row = std::make_shared<Button>(makeRect(0, y, width, 50));
  row->setBackgroundColor(Color::white());
  auto label = std::make_shared<Label>(makeRect(15, 0, 80, 50));
  label->setText(title);
  label->setFont(Font::systemFont(15));
  label->setTextColor(PXAppUtils::colorWithHexString("#333333"));
  row->addSubview(label);
  row->setTitle_forState(hint, ControlStateNormal);
  row->setTitleColor_forState(PXAppUtils::colorWithHexString("#cccccc"), ControlStateNormal);
  row->titleLabel()->setFont(Font::systemFont(15));
  row->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
  row->setContentEdgeInsets(os::EdgeInsets{0, 0, 0, 15});
  return row;
}

}  // namespace

void PXSetInfoController::setUI() {
  PXBaseViewController::setUI();
  setTitle("设置资料");
  auto v = view();
  double w = v->width();
  headImageView = std::make_shared<ImageView>(makeRect((w - 90) / 2, 90, 90, 90));
  headImageView->setImage(os::gfx::Image::named("logo_default_1"));
  // Half of the 90-point width gives a radius of 45, a full circle; clipping has to be on for the
  // picture itself to be cut to it.
  headImageView->layer().setCornerRadius(headImageView->width() / 2);
  headImageView->setClipsToBounds(true);
  // The tap recognizer added below works only if the image view accepts touches.
  headImageView->setUserInteractionEnabled(true);
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget_action(shared_from_this(), "setHeadImage");
  headImageView->addGestureRecognizer(tap);
  v->addSubview(headImageView);

  setNicknameButton = choiceRow(210, w, "昵称", "请设置昵称");
  setNicknameButton->addTarget_action_forControlEvents(shared_from_this(), "setNickname", ControlEventTouchUpInside);
  v->addSubview(setNicknameButton);
  // The first row ends at 210 + 50 = 260, so starting at 260.5 leaves a half-point gap that reads
  // as a divider.
  setGenderButton = choiceRow(260.5, w, "性别", "请选择性别");
  setGenderButton->addTarget_action_forControlEvents(shared_from_this(), "setGender", ControlEventTouchUpInside);
  v->addSubview(setGenderButton);

  nextStep = std::make_shared<PXCommonButton_Green_Shadow>(makeRect(30, 340, w - 60, 60));
  nextStep->setTitle_forState("完成", ControlStateNormal);
  nextStep->setEnabled(false);
  nextStep->addTarget_action_forControlEvents(shared_from_this(), "nextStep", ControlEventTouchUpInside);
  v->addSubview(nextStep);
}

void PXSetInfoController::setHeadImage() {
  auto sheet = std::make_shared<ActionSheet>("", std::static_pointer_cast<ActionSheetDelegate>(self<PXSetInfoController>()),
                                             "取消", "", std::vector<std::string>{"从手机相册选择", "拍照"});
  // Both sheets report to the same delegate method, which tells them apart by this tag.
  sheet->setTag(0);
  sheet->showInView(view());
}

void PXSetInfoController::setGender() {
  auto sheet = std::make_shared<ActionSheet>("", std::static_pointer_cast<ActionSheetDelegate>(self<PXSetInfoController>()),
                                             "取消", "", std::vector<std::string>{"男", "女"});
  sheet->setTag(1);
  sheet->showInView(view());
}

void PXSetInfoController::setNickname() {
  auto nick = std::make_shared<PXSetNicknameController>();
  // The nickname screen gets the same object, not a copy, so the name it saves is already in
  // registerInfo when the callback runs.
  nick->registerInfo = registerInfo;
  // Bound weakly, so the callback stored in the nickname screen does not keep this one alive.
  nick->callback = os::bindWeak(this, [](PXSetInfoController& s) {
    if (!s.registerInfo || !s.registerInfo->name) return;
    s.setNicknameButton->setTitle_forState(*s.registerInfo->name, ControlStateNormal);
    s.setNicknameButton->setTitleColor_forState(Color::black(), ControlStateNormal);
    s.checkNextStepShouldEnable();
  });
  if (auto nav = navigationController()) nav->pushViewController_animated(nick, true);
}

void PXSetInfoController::actionSheet_clickedButtonAtIndex(ActionSheet& sheet, long index) {
  // Both sheets offer two choices at 0 and 1, which puts the cancel button at 2.
  if (index == 2) return;
  if (sheet.tag() == 1) {
    if (!registerInfo) return;
    // The sheet lists "男" then "女", so index 0 becomes 1 and index 1 becomes 2; 0 stays reserved
    // for "not chosen". Reordering the titles would change the gender that is sent.
    registerInfo->gender = index + 1;
    setGenderButton->setTitle_forState(registerInfo->gender == 2 ? "女" : "男", ControlStateNormal);
    setGenderButton->setTitleColor_forState(Color::black(), ControlStateNormal);
    checkNextStepShouldEnable();
    return;
  }
  if (index == 0) {
    openPicker(ImagePickerControllerSourceType::PhotoLibrary);
  } else if (index == 1) {
    if (ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera)) {
      openPicker(ImagePickerControllerSourceType::Camera);
    } else {
      // The empty delegate means nothing follows when this notice is closed.
      auto alert = std::make_shared<AlertView>("", "当前相机不可用", std::weak_ptr<AlertViewDelegate>(), "确定",
                                               std::vector<std::string>{});
      alert->show();
    }
  }
}

void PXSetInfoController::openPicker(ImagePickerControllerSourceType type) {
  auto picker = std::make_shared<ImagePickerController>();
  picker->setSourceType(type);
  // Editing has to be allowed because the result handler reads only the edited image.
  picker->setAllowsEditing(true);
  picker->setDelegate(std::static_pointer_cast<ImagePickerControllerDelegate>(self<PXSetInfoController>()));
  presentViewController_animated_completion(picker, true);
}

void PXSetInfoController::imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                            const os::Dictionary& info) {
  picker.dismissViewControllerAnimated_completion(true);
  // The cast gives null when the entry is missing or is not an image; the picker is then already
  // closed and the earlier picture stays.
  auto edited = std::dynamic_pointer_cast<os::gfx::Image>(info.get(ImagePickerController::kEditedImage).object());
  if (!edited) return;
  headImageView->setImage(PXAppUtils::imageCompressSize(edited));
  // The view shows a default picture from the start, so having an image proves nothing; this flag
  // records that the user picked one.
  setedImage = true;
  checkNextStepShouldEnable();
}

void PXSetInfoController::imagePickerControllerDidCancel(ImagePickerController& picker) {
  picker.dismissViewControllerAnimated_completion(true);
}

void PXSetInfoController::checkNextStepShouldEnable() {
  // A missing registerInfo, a missing name, an unpicked picture or gender 0 each keep the button
  // disabled, in whatever order the choices are made.
  nextStep->setEnabled(registerInfo && registerInfo->name && setedImage && registerInfo->gender != 0);
}

void PXSetInfoController::nextStepClick() {
  if (!registerInfo) return;
  PXAppUtils::registerLogWithStep(7);
  view()->endEditing(true);
  // The parameters are built once, at the tap, from what registerInfo holds at that moment.
  os::Dictionary params = registerInfo->registerParams();
  UIViewControllerToast::showMessageManualHide("正在注册");
  api::post("user.register", params, weakSelf<PXSetInfoController>(),
            [](const std::shared_ptr<PXSetInfoController>& self, const api::Reply& r) {
              UIViewControllerToast::hideHUD();
              if (r.failed()) return UIViewControllerToast::showMessage(r.failureText());
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              UIViewControllerToast::showMessage("正在登录");
              if (auto user = PXUserInfoManager::instance()) {
                // A login key that is absent or not a string is stored as an empty string.
                os::Value key = r.dict.get("loginKey");
                user->updateUserInfo_userAccount_userValue_loginKey_phone_giftTop(
                    r.dict.get("user"), r.dict.get("account"), r.dict.get("userValue"),
                    key.isString() ? key.str() : std::string(), r.dict.get("number"), r.dict.get("giftTop"));
                // The account was made with a phone number: it signs in as a phone user.
                user->loginType = 4;
                // Comes last, after both the reply's data and the login type have been set on the
                // user.
                user->reverseWriteToSandBox();
              }
              os::Value recommend = r.dict.get("recommendUsers");
              // Anything but an array leaves the list as it was, empty by default, which sends
              // goOn straight to the main module.
              if (recommend.isArray()) self->recommandUserArr = recommend.array();
              // The upload follows the storing of the user, because its reply handler updates that
              // stored user with the picture's address.
              self->upLoadHead();
            });
}

void PXSetInfoController::upLoadHead() {
  auto picture = headImageView->image();
  if (!picture) return;
  // The picture is reduced again and encoded as JPEG at quality 0.6 before it is sent.
  os::Bytes data = PXAppUtils::imageCompressSize(picture)->jpegData(0.6);
  // The upload callbacks hold only this weak pointer, so a running upload does not keep the screen
  // alive.
  std::weak_ptr<PXSetInfoController> weak = weakSelf<PXSetInfoController>();
  auto upload = std::make_shared<PXUploadFileManager>();
  upload->UploadFileType_andData_andUserInfo_progress_completion_failed(
      "30", data, os::Value(), nullptr,
      [weak](const os::Dictionary& reply) {
        if (reply.get("state").toBool()) {
          // The stored user was made from the registration's reply, before the picture
          // was up: it takes the picture's address, so the new account's own bubbles
          // and pages show it from now on (and after a restart), not the server's
          // default face.
          std::string url = reply.get("url").isString() ? reply.get("url").str() : std::string();
          if (auto user = PXUserInfoManager::instance()) user->headPictureUploaded(url);
        }
        // The lock is taken only after the user has been updated, so the new picture address is
        // recorded even if the screen has gone; messages and navigation need the screen.
        auto s = weak.lock();
        if (!s) return;
        if (reply.get("state").toBool()) s->goOn();
        else UIViewControllerToast::showMessage("头像上传失败");
      },
      [weak](const os::ErrorRef& error) {
        if (!weak.lock()) return;
        // The upload client reports a refused upload as a failure without an error:
        // it reads as the refusal it is rather than as nothing at all.
        bool refusedUpload = !error || error->domain.empty();
        // A real error shows its domain as the message text.
        UIViewControllerToast::showMessage(refusedUpload ? "头像上传失败" : error->domain);
      });
}

void PXSetInfoController::goOn() {
  // The follows page is pushed on this navigation stack and takes over from there; an empty list
  // skips it.
  if (!recommandUserArr.empty()) {
    auto focus = std::make_shared<PXFocusManyPeopleController>();
    focus->setRecommandUserArr(recommandUserArr);
    if (auto nav = navigationController()) nav->pushViewController_animated(focus, true);
    return;
  }
  // Nobody to recommend: the recommended-follows page would have been the way out,
  // so the main tab bar comes at once.
  if (auto app = PXAppRoutes::shared()) app->createMainModule();
}
