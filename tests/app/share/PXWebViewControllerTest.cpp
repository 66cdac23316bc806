/*
 * Runs the web page controller inside a navigation controller on a key window and checks loading,
 * script injection, bridge links, picture saving, the bar buttons and sharing. Pages and pictures
 * come from the devserver, and share templates from its queued replies. Action sheets, progress
 * messages and the share sheet are found on the window or through the page, as a user would meet
 * them. The vendor clients, the photo album and the share manager outlive a single test, so the
 * fixtures reset them before each one.
 */
#include <gtest/gtest.h>

#include "app/share/PXShareSheet.h"
#include "app/share/PXTextManager.h"
#include "app/share/PXWebViewController.h"
#include "app/utils/PXAppUtils.h"
#include "os/gfx/Image.h"
#include "os/services/PhotoAlbum.h"
#include "os/ui/AlertView.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"
#include "os/ui/ProgressHUD.h"
#include "os/ui/Window.h"
#include "tests/app/share/ShareFixture.h"

using devserver::Reply;
using os::services::PhotoAlbum;
using os::services::WebView;

namespace {

class PXWebViewControllerTest : public share_test::ShareFixture {
 protected:
  // The base fixture goes first, since it points the API host at the devserver and resets the
  // vendor clients. The album is process-wide and would otherwise carry pictures or a write error
  // over from an earlier test.
  void SetUp() override {
    ShareFixture::SetUp();
    PhotoAlbum::resetForTesting();
    window_ = std::make_shared<os::ui::Window>();
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // Work still queued has to run before the base fixture unsets the API host.
    loop_.drainQueues(5);
    ShareFixture::TearDown();
  }

  // A page inside a navigation controller on the key window.
  std::shared_ptr<PXMyWebViewController> show(const std::function<void(PXMyWebViewController&)>& configure = {}) {
    auto page = std::make_shared<PXMyWebViewController>();
    page->url = "http://" + server_->hostPort() + "/pages/banner.html";
    page->navTitle = "活动";
    // Options are set before the page goes into a controller and a window, so they are in place by
    // the time its view loads.
    if (configure) configure(*page);
    nav_ = os::ui::NavigationController::make(page);
    // Replaces the page of an earlier show() in the same test, along with its navigation
    // controller.
    window_->setRootViewController(nav_);
    loop_.runUntilIdle();
    return page;
  }
  // Dereferences the page's web view, so the page must have gone through show() first.
  WebView& web(const std::shared_ptr<PXMyWebViewController>& page) { return *page->webView; }

  // Returns the first action sheet among the window's direct subviews, or null when there is none.
  // Tests use the null to show that a link opened nothing.
  std::shared_ptr<os::ui::ActionSheet> actionSheet() {
    for (const auto& v : window_->subviews())
      if (auto s = std::dynamic_pointer_cast<os::ui::ActionSheet>(v)) return s;
    return nullptr;
  }
  // Every text the window's overlays show now.
  std::vector<std::string> hudTexts() {
    // Reading the texts also moves the main loop on, so messages that are due get a chance to
    // appear before the window is scanned.
    loop_.runUntilIdle();
    std::vector<std::string> out;
    for (const auto& v : window_->subviews())
      if (auto h = std::dynamic_pointer_cast<os::ui::ProgressHUD>(v)) {
        if (!h->isShowing()) continue;
        if (!h->labelText().empty()) out.push_back(h->labelText());
        if (!h->detailsLabelText().empty()) out.push_back(h->detailsLabelText());
      }
    return out;
  }
  static bool has(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  }
  // Serves a real 20 x 20 PNG, so that the download can be decoded into a picture. The string is
  // built from iterators and keeps zero bytes in the data.
  void servePicture(const std::string& path) {
    os::Bytes png = os::gfx::Image::filled(os::gfx::Color::red(), {20, 20}, 1)->pngData();
    server_->addStaticFile(path, std::string(png.begin(), png.end()), "image/png");
  }

  std::shared_ptr<os::ui::Window> window_;
  std::shared_ptr<os::ui::NavigationController> nav_;
};

}  // namespace

TEST_F(PXWebViewControllerTest, PageLoadsItsAddressAndInjectsAfterEveryLoad) {
  // The pages are served, so each load ends when its fetch does (a page that is not
  // there would end the load as a failure, without the script).
  server_->addStaticFile("/pages/banner.html", "<p>banner</p>", "text/html");
  server_->addStaticFile("/pages/next.html", "<p>next</p>", "text/html");
  // Waits up to 10 for the load to end and returns false on a timeout, so callers assert the
  // result before they look at scripts.
  auto loaded = [&](const std::shared_ptr<PXMyWebViewController>& page) {
    return loop_.runUntil([&] { return !web(page).isLoading(); }, 10);
  };
  auto page = show();
  EXPECT_EQ(page->title(), "活动");
  ASSERT_TRUE(web(page).request());
  EXPECT_EQ(web(page).request()->url, page->url);
  EXPECT_TRUE(web(page).scalesPageToFit);
  EXPECT_EQ(web(page).frame(), page->view()->bounds());
  ASSERT_TRUE(loaded(page));
  // One finished load runs four scripts.
  EXPECT_EQ(web(page).evaluatedScripts().size(), 4u);
  // A link inside the page loads and gets the script again.
  EXPECT_TRUE(web(page).clickLink("http://" + server_->hostPort() + "/pages/next.html"));
  ASSERT_TRUE(loaded(page));
  // The count grows over the page's life: entries 0 to 3 belong to the first load and 4 to 7 to
  // the second, so index 5 is the second script of the second load. The size check is fatal
  // because of that index.
  ASSERT_EQ(web(page).evaluatedScripts().size(), 8u);
  EXPECT_EQ(web(page).evaluatedScripts()[5], "getImages()");
}

TEST_F(PXWebViewControllerTest, BridgeLinksReachOnlyThePictureSaving) {
  bool closed = false;
  auto page = show([&](PXMyWebViewController& p) {
    p.canSaveImage = true;
    p.closedCallback = [&] { closed = true; };
  });
  // Taken before the clicks, so the comparison below shows that no bridge link started a load.
  const std::size_t loads = web(page).loadedRequests().size();

  // A false result means the web view does not follow the link. With picture saving on, bridge
  // links are held back even when their command is unknown or does nothing here.
  EXPECT_FALSE(web(page).clickLink("jscallbackoc://evil_*x"));
  EXPECT_FALSE(web(page).clickLink("jscallbackoc://webViewDidClose"));
  EXPECT_FALSE(web(page).clickLink("jscallbackoc://shareLink"));
  // Gives delayed work time to show up; without it the checks that nothing happened could pass too
  // early.
  loop_.advance(1);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(actionSheet());
  EXPECT_FALSE(page->shareSheet());
  EXPECT_EQ(nav_->topViewController(), page);
  EXPECT_EQ(web(page).loadedRequests().size(), loads);

  // "_*" parts the command from its argument: saveImage is the command, and the picture's address
  // after the mark ends up in imageURL.
  EXPECT_FALSE(web(page).clickLink("jscallbackoc://saveImage_*http://img.example/qr.png"));
  auto sheet = actionSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->buttonTitleAtIndex(0), "保存图片");
  EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "取消");
  EXPECT_EQ(page->imageURL, "http://img.example/qr.png");
}

TEST_F(PXWebViewControllerTest, WithoutPictureSavingABridgeLinkIsAnOrdinaryLink) {
  auto page = show();
  // The same link is followed here because canSaveImage was left off, so it is not taken apart and
  // imageURL stays empty.
  EXPECT_TRUE(web(page).clickLink("jscallbackoc://saveImage_*http://img.example/qr.png"));
  EXPECT_FALSE(actionSheet());
  EXPECT_TRUE(page->imageURL.empty());
}

// "保存成功" is said once the download delivers the picture (the album's answer goes
// to the log only); a download that gives no picture says "保存失败".
TEST_F(PXWebViewControllerTest, SavedPictureIsReportedWhenTheDownloadDeliversIt) {
  servePicture("/qr.png");
  const std::string address = "http://" + server_->hostPort() + "/qr.png";
  // An empty albumError lets the album accept the picture. told is the message to wait for, and
  // saved is the number of pictures the album holds afterwards; the two differ in the "album
  // refuses" row, which says success with 0 saved.
  struct Case {
    const char* name;
    std::string address;
    std::optional<std::string> albumError;
    const char* told;
    std::size_t saved;
  } cases[] = {
      {"saved", address, std::nullopt, "保存成功", 1},
      {"album refuses", address, "denied", "保存成功", 0},
      {"no picture there", "http://" + server_->hostPort() + "/none.png", std::nullopt, "保存失败", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting first keeps the count below to this row's picture, and the error set next belongs
    // to this row alone.
    PhotoAlbum::resetForTesting();
    PhotoAlbum::setWriteError(c.albumError);
    auto page = show([](PXMyWebViewController& p) { p.canSaveImage = true; });
    page->saveImage(c.address);
    auto sheet = actionSheet();
    ASSERT_TRUE(sheet);
    sheet->tapButtonAtIndex(0);
    // Held in a local so that this same HUD can be asked at the end of the row whether it has
    // gone.
    auto saving = PXSharedHUD;
    ASSERT_TRUE(saving);
    EXPECT_EQ(saving->labelText(), "正在保存");
    // Texts are collected over the polls because messages hide themselves; one that has already
    // gone still counts as seen.
    std::vector<std::string> seen;
    ASSERT_TRUE(loop_.runUntil([&] {
      for (const auto& t : hudTexts()) seen.push_back(t);
      return has(seen, c.told);
    }));
    // Also catches a success message in the row where the download gives no picture.
    EXPECT_EQ(has(seen, "保存成功"), std::string(c.told) == "保存成功");
    EXPECT_EQ(PhotoAlbum::savedImages().size(), c.saved);
    loop_.advance(3);  // the messages hide themselves
    EXPECT_FALSE(saving->isShowing());
  }
}

TEST_F(PXWebViewControllerTest, BarButtonsAndClosing) {
  auto shareOnly = show([](PXMyWebViewController& p) { p.canShare = true; });
  auto item = shareOnly->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(item);
  // The share button has no title, which tells it apart from the close button below.
  EXPECT_TRUE(item->title().empty());

  int closedCalls = 0;
  auto both = show([&](PXMyWebViewController& p) {
    p.canShare = true;
    p.isHaveClose = true;
    p.closedCallback = [&] { ++closedCalls; };
  });
  item = both->navigationItem()->rightBarButtonItem();
  ASSERT_TRUE(item);
  // With both options on, the close button takes the single place on the right and there is no
  // share button beside it.
  EXPECT_EQ(item->title(), "关闭");
  EXPECT_EQ(both->navigationItem()->rightBarButtonItems().size(), 1u);

  // Presented modally, the close button runs the callback and dismisses the page.
  auto host = std::make_shared<os::ui::ViewController>();
  // A plain controller as root gives the page something to be presented on, and so something to be
  // dismissed from.
  window_->setRootViewController(host);
  auto modal = std::make_shared<PXMyWebViewController>();
  modal->url = "http://h/boot";
  modal->isHaveClose = true;
  modal->closedCallback = [&] { ++closedCalls; };
  host->presentViewController_animated_completion(os::ui::NavigationController::make(modal), false);
  loop_.advance(1);
  modal->navigationItem()->rightBarButtonItem()->sendAction();
  loop_.advance(1);
  // The earlier page has a callback on the same counter, but its button was not pressed. The 1
  // therefore comes from the modal page and also shows that replacing a root page does not count
  // as closing it.
  EXPECT_EQ(closedCalls, 1);
  EXPECT_FALSE(host->presentedViewController());
}

TEST_F(PXWebViewControllerTest, ShareButtonSharesThePageTextsWithTheUsersOwnCityAndName) {
  signIn(10001);
  os::Dictionary tmpl{{"id", 31}, {"code", "banner_7"}, {"title", "${name}邀你"}, {"content", "${city}见"},
                      {"url", "http://page.example/b7"}};
  // Queued before the tap because the button's action fetches the texts synchronously: the sheet
  // is expected right after sendAction, with no run of the loop between.
  server_->queueReply("mobile.getShareInfo", Reply::json(os::Dictionary{{"state", true}, {"result", tmpl}}));
  auto page = show([](PXMyWebViewController& p) {
    p.canShare = true;
    p.InviteShareCode = "banner_7";
  });
  page->navigationItem()->rightBarButtonItem()->sendAction();
  auto sheet = page->shareSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->superview(), window_);
  EXPECT_EQ(server_->lastCall("mobile.getShareInfo")->params.dict().get("code").str(), "banner_7");

  // Weibo: the content as text and description, the title as the link's title.
  const auto& buttons = sheet->subViewArray();
  ASSERT_EQ(buttons.size(), 4u);
  // Index 2 is Weibo, whose target is 4.
  buttons[2]->sendActionsForControlEvents(os::ui::ControlEventTouchUpInside);
  auto sent = os::services::WeiboSDK::lastSent<os::services::WBSendMessageToWeiboRequest>();
  ASSERT_TRUE(sent);
  // The signed-in record has the city 杭州 and the name 小鱼, so "${city}见" becomes "杭州见" and
  // "${name}邀你" becomes "小鱼邀你".
  EXPECT_EQ(sent->message.text, "杭州见");
  EXPECT_EQ(sent->message.mediaObject->title, "小鱼邀你");
  EXPECT_EQ(sent->message.mediaObject->description, "杭州见");
  EXPECT_EQ(sent->message.mediaObject->webpageUrl, "http://page.example/b7");
  // The manager keeps the content of the share under way, with the chosen target and the
  // template's id.
  auto pending = PXShareManager::defaultCloudManger()->currentShareContent;
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->shareTo, 4);
  EXPECT_EQ(pending->sid, 31);
  loop_.advance(1);
  EXPECT_FALSE(sheet->superview());
}
