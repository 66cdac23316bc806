// The settings list (rows by stored phone and audit switch, the copy button, the
// screens its rows open, sharing the app) and the about page.

#include <gtest/gtest.h>

#include "accounts/relations/PXBlackListController.h"
#include "accounts/signin/PXResetPwdController.h"
#include "app/net/APIServer.h"
#include "app/share/PXShareManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/share/PXWebViewController.h"
#include "elves/PXPokemonPosterController.h"
#include "me/PXSettingController.h"
#include "me/mount/PXRideManagementController.h"
#include "me/settings/PXAboutAppController.h"
#include "me/settings/PXFeedbackController.h"
#include "me/settings/PXPushManagerController.h"
#include "os/services/WeChatClient.h"
#include "os/system/Pasteboard.h"
#include "tests/me/SettingsFixture.h"

namespace setting_screens_test {

using os::services::WeChatClient;

// Checks the settings list and the about page by what a person sees and can open from them. The
// tests set up the shared user, the audit flag or the shared config first, then show a screen,
// pick rows through the table's delegate and look at the cell titles, the top of the navigation
// stack, the pasteboard or the requests handed to WeChat. Rows are addressed by section and
// position, so adding, removing or moving a settings row means changing the numbers here too.
class SettingScreensTest : public px::test::MeScreensTest {};

TEST_F(SettingScreensTest, RowsFollowTheStoredPhoneAndTheAuditSwitch) {
  struct Case {
    const char* name;
    // An empty phone and one that fails the check both drop the 修改密码 row, leaving five rows in the
    // first section instead of six.
    const char* phone;
    // The audit switch removes only the share row, so 关于Kelva moves from row 2 to row 1 of the
    // second section.
    bool audit;
    std::vector<std::string> first, second;
  } cases[] = {
      {"phone user", "13800000000", false,
       {"Kelva号", "推送管理", "座驾管理", "精灵标语", "黑名单", "修改密码"},
       {"用户反馈", "把Kelva分享给好友", "关于Kelva"}},
      {"vendor user (no phone)", "", false,
       {"Kelva号", "推送管理", "座驾管理", "精灵标语", "黑名单"},
       {"用户反馈", "把Kelva分享给好友", "关于Kelva"}},
      {"a stored phone that fails the check", "2380000000", false,
       {"Kelva号", "推送管理", "座驾管理", "精灵标语", "黑名单"},
       {"用户反馈", "把Kelva分享给好友", "关于Kelva"}},
      {"audit switch on", "13800000000", true,
       {"Kelva号", "推送管理", "座驾管理", "精灵标语", "黑名单", "修改密码"},
       {"用户反馈", "关于Kelva"}},
  };
  signInAs("10001");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows depend on this shared user object and on the audit flag, so both are set before the
    // screen is made.
    PXUserInfoManager::instance()->phone = c.phone;
    routes().appState->isiOSHide = c.audit;
    auto settings = std::make_shared<PXSettingController>();
    show(settings);
    auto table = settings->tableView();
    ASSERT_EQ(table->numberOfSections(), 2u);
    EXPECT_EQ(rowTitles(table, 0), c.first);
    EXPECT_EQ(rowTitles(table, 1), c.second);
  }
}

TEST_F(SettingScreensTest, OnlyTheCopyButtonCopiesTheAccountId) {
  signInAs("10001");
  auto settings = std::make_shared<PXSettingController>();
  auto nav = show(settings);
  // Cleared first, so that an empty pasteboard after the row is selected shows that the row itself
  // copied nothing.
  os::Pasteboard::generalPasteboard().clear();
  selectRow(settings->tableView(), 0);
  EXPECT_FALSE(os::Pasteboard::generalPasteboard().string());
  EXPECT_EQ(nav->topViewController(), settings);

  // Sections come first in operationArray, then rows, so [0][0] is the same Kelva号 row that was
  // selected above.
  auto account = settings->operationArray()[0][0];
  EXPECT_EQ(account->detailText->string(), "10001");
  tap(account->otherControl);
  EXPECT_EQ(os::Pasteboard::generalPasteboard().string(), "10001");
  EXPECT_TRUE(toastShown("复制成功"));
}

TEST_F(SettingScreensTest, RowsOpenTheirScreens) {
  signInAs("10001");
  // Without a phone that passes the check, section 0 has no row 5 and the password case would have
  // nothing to open.
  PXUserInfoManager::instance()->phone = "13800000000";
  auto settings = std::make_shared<PXSettingController>();
  auto nav = show(settings);
  struct Case {
    std::size_t section, row;
    // Section 1 row 1 is left out of the cases because it brings up the share sheet, which the
    // sharing test covers.
    std::function<bool(const os::ui::ViewControllerRef&)> is;
  } cases[] = {
      {0, 1, [](auto& v) { return std::dynamic_pointer_cast<PXPushManagerController>(v) != nullptr; }},
      {0, 2, [](auto& v) { return std::dynamic_pointer_cast<PXRideManagementController>(v) != nullptr; }},
      {0, 3, [](auto& v) { return std::dynamic_pointer_cast<PXPokemonPosterController>(v) != nullptr; }},
      {0, 4, [](auto& v) { return std::dynamic_pointer_cast<PXBlackListController>(v) != nullptr; }},
      {0, 5, [](auto& v) { return std::dynamic_pointer_cast<PXResetPwdController>(v) != nullptr; }},
      {1, 0, [](auto& v) { return std::dynamic_pointer_cast<PXFeedbackController>(v) != nullptr; }},
      {1, 2, [](auto& v) { return std::dynamic_pointer_cast<PXAboutAppController>(v) != nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.section) + "/" + std::to_string(c.row));
    selectRow(settings->tableView(), c.row, c.section);
    EXPECT_TRUE(c.is(nav->topViewController()));
    // Returns to the settings before the next case, or its check would start from a stack still
    // holding this case's screen.
    nav->popToRootViewControllerAnimated(false);
    settle();
    loop().advance(1);
  }
}

TEST_F(SettingScreensTest, SharingTheAppSendsTheInvitationTexts) {
  signInAs("10001");
  PXConfig::shared().set("share.pictureHost", server().hostPort());
  WeChatClient::resetForTesting();
  WeChatClient::registerApp(PXShareKeys::weiXinLoginAppId());
  auto settings = std::make_shared<PXSettingController>();
  show(settings);
  selectRow(settings->tableView(), 1, 1);
  ASSERT_TRUE(settings->shareSheet());

  auto manager = PXShareManager::defaultCloudManger();
  settings->shareAppToTarget(32);  // copy link: no share call
  EXPECT_TRUE(WeChatClient::sentRequests().empty());
  // The content is built even for a copied link, but its shareTo stays 0; target 1 below turns it
  // into 1.
  ASSERT_TRUE(manager->currentShareContent);
  EXPECT_EQ(manager->currentShareContent->shareTo, 0);

  settings->shareAppToTarget(1);
  auto wx = WeChatClient::lastSent<os::services::WXSendMessageToWXReq>();
  ASSERT_TRUE(wx);
  // The sample world's template, with the user's name filled in.
  EXPECT_NE(wx->message.description.find(PXUserInfoManager::instance()->userInfo->name.str()), std::string::npos);
  EXPECT_EQ(wx->message.webpageUrl, server().baseURL() + "/");
  EXPECT_EQ(manager->currentShareContent->shareTo, 1);
  EXPECT_EQ(server().lastCall("mobile.getShareInfo")->params.dict().get("code").str(), "pexora_invite");
  // The shared config would otherwise carry this devserver's address on into later tests in the
  // same process.
  PXConfig::shared().unset("share.pictureHost");
}

TEST_F(SettingScreensTest, AboutPageShowsTheVersionAndOpensTheTwoPages) {
  auto about = std::make_shared<PXAboutAppController>();
  auto nav = show(about);
  // The version is read from the app while the build number is written out here, so a new build
  // number on the page means changing this line.
  EXPECT_EQ(about->versionLabel()->text(), "版本 " + PXAppUtils::appVersionString() + "  build 20161017");
  EXPECT_EQ(rowTitles(about->tableView, 0), (std::vector<std::string>{"用户协议", "联系我们"}));
  struct Case {
    std::size_t row;
    const char* title;
    const char* path;
    // Compared with canSaveImage: of the two pages, the contact page is the one expected to have
    // it set.
    bool bridge;
  } cases[] = {{0, "用户协议", "/mobile/helper/protocol.html", false}, {1, "联系我们", "/mobile/helper/contact.html", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    selectRow(about->tableView, c.row);
    auto web = topAs<PXMyWebViewController>(nav);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->navTitle, c.title);
    EXPECT_EQ(web->url, "http://" + PXAPIHost() + c.path);
    EXPECT_EQ(web->canSaveImage, c.bridge);
    nav->popToRootViewControllerAnimated(false);
    loop().advance(1);
  }
}

}  // namespace setting_screens_test
