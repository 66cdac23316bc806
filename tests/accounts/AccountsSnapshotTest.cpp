// Pictures of the phone sign-in, the registration, a home page and the profile
// editor as the window draws them (PNG through the graphics layer), written among
// the build's outputs and compared with the reviewed pictures (snapshots/accounts/).

#include <gtest/gtest.h>

#include "accounts/PXLoginRegController.h"
#include "accounts/profile/PXEditPersonalInfoController.h"
#include "accounts/profile/PXOtherHomePageController.h"
#include "accounts/signin/PXPhoneLoginController.h"
#include "accounts/signin/PXRegisterController.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/app/ReferencePicture.h"

namespace accounts_snapshot_test {

class AccountsSnapshotTest : public px::test::AccountsTest {
 protected:
  // The picture drawn now is the reviewed one under snapshots/accounts/.
  void expectDrawn(const std::string& name) { EXPECT_MATCHES_REFERENCE(snapshot(name), "accounts/" + name); }
};


TEST_F(AccountsSnapshotTest, PhoneSignInAndRegistration) {
  auto screen = std::make_shared<PXPhoneLoginController>();
  show(screen);
  type(screen->useridTextField, devserver::world::kDemoPhone);
  type(screen->passwordField, "123456");
  screen->view()->endEditing(true);
  expectDrawn("phone-sign-in");

  auto reg = std::make_shared<PXRegisterController>();
  show(reg);
  type(reg->phoneNumberTextField, "13912345678");
  reg->view()->endEditing(true);
  expectDrawn("registration");
}

TEST_F(AccountsSnapshotTest, HomePageAndProfileEditor) {
  signInAs(devserver::world::kDemoUid);
  auto page = std::make_shared<PXOtherHomePageController>();
  page->setTid("10002");
  show(page);
  waitForCommand("user.info");
  ASSERT_TRUE(eventually([&] { return page->editInfoModel != nullptr; }));
  expectDrawn("home-page");

  auto editor = std::make_shared<PXEditPersonalInfoController>();
  editor->userName = devserver::world::kDemoNickName;
  editor->userSex = "男";
  editor->userSign = "欢迎来到Pexora";
  editor->userImage = photo(200, 200);
  auto info = std::make_shared<PXEditInfo>();
  info->birday = "1995-5-21";
  info->starSign = 5;
  info->hometown = "浙江 杭州";
  info->emotionState = "自由单身";
  editor->infoModel = info;
  show(editor);
  expectDrawn("profile-editor");
  editor->ageviewShow();
  expectDrawn("profile-editor-birthday");
}

}  // namespace accounts_snapshot_test
