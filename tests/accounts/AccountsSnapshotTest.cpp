// Pictures of the phone sign-in, the registration, a home page and the profile
// editor as the window draws them (PNG through the graphics layer), written under
// the test's folder ("snapshots/accounts/") for a person to look at.

#include <gtest/gtest.h>

#include <set>

#include "accounts/PXLoginRegController.h"
#include "accounts/profile/PXEditPersonalInfoController.h"
#include "accounts/profile/PXOtherHomePageController.h"
#include "accounts/signin/PXPhoneLoginController.h"
#include "accounts/signin/PXRegisterController.h"
#include "tests/accounts/AccountsFixture.h"

namespace accounts_snapshot_test {

class AccountsSnapshotTest : public px::test::AccountsTest {
 protected:
  // The picture is the whole screen at its scale and is not one flat colour.
  void expectDrawn(const std::string& path) {
    auto image = os::gfx::Image::fromFile(path);
    ASSERT_TRUE(image) << path;
    EXPECT_EQ(image->pixelWidth(), 750);
    EXPECT_EQ(image->pixelHeight(), 1334);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < image->pixelHeight(); y += 37)
      for (int x = 0; x < image->pixelWidth(); x += 29) {
        auto c = image->pixelAt(x, y);
        colours.insert((static_cast<std::uint32_t>(c.r * 255) << 16) | (static_cast<std::uint32_t>(c.g * 255) << 8) |
                       static_cast<std::uint32_t>(c.b * 255));
      }
    EXPECT_GT(colours.size(), 3u) << path;
  }
};


TEST_F(AccountsSnapshotTest, PhoneSignInAndRegistration) {
  auto screen = std::make_shared<PXPhoneLoginController>();
  show(screen);
  type(screen->useridTextField, devserver::world::kDemoPhone);
  type(screen->passwordField, "123456");
  screen->view()->endEditing(true);
  expectDrawn(snapshot("phone-sign-in"));

  auto reg = std::make_shared<PXRegisterController>();
  show(reg);
  type(reg->phoneNumberTextField, "13912345678");
  reg->view()->endEditing(true);
  expectDrawn(snapshot("registration"));
}

TEST_F(AccountsSnapshotTest, HomePageAndProfileEditor) {
  signInAs(devserver::world::kDemoUid);
  auto page = std::make_shared<PXOtherHomePageController>();
  page->setTid("10002");
  show(page);
  waitForCommand("user.info");
  ASSERT_TRUE(eventually([&] { return page->editInfoModel != nullptr; }));
  expectDrawn(snapshot("home-page"));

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
  expectDrawn(snapshot("profile-editor"));
  editor->ageviewShow();
  expectDrawn(snapshot("profile-editor-birthday"));
}

}  // namespace accounts_snapshot_test
