// The web view fetches a page from a real server, draws its HTML and CSS, and follows
// a link tapped on it through the delegate, in place.

#include <gtest/gtest.h>

#include "os/gfx/HtmlDocument.h"
#include "os/gfx/Image.h"
#include "os/services/WebView.h"
#include "os/ui/Render.h"
#include "os/ui/ScrollView.h"
#include "os/ui/Window.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace web_view_test {

using os::services::WebView;
using os::services::WebViewNavigationType;

struct Recorder : os::services::WebViewDelegate {
  std::vector<std::pair<std::string, WebViewNavigationType>> asked;
  int finished = 0, failed = 0;
  bool refuse = false;
  bool webView_shouldStartLoadWithRequest_navigationType(WebView&, const os::net::URLRequest& r,
                                                         WebViewNavigationType type) override {
    asked.emplace_back(r.url, type);
    return !refuse;
  }
  void webViewDidFinishLoad(WebView&) override { ++finished; }
  void webView_didFailLoadWithError(WebView&, const os::Error&) override { ++failed; }
};

constexpr const char* kPage =
    "<html><head><meta charset=\"utf-8\"><title>活动</title>"
    "<style>body{margin:0;background:#ffffff}"
    ".top{background:#ff0000;height:100px}"
    "a{display:block;height:40px;background:#0000ff;color:#fff}</style></head>"
    "<body><div class=\"top\"></div><a href=\"next.html\">下一页</a>"
    "<p style=\"height:900px\">长长的内容</p></body></html>";

class WebViewTest : public px::test::DevServerTest {
 protected:
  void SetUp() override {
    server().addStaticFile("/pages/a/first.html", kPage, "text/html; charset=utf-8");
    server().addStaticFile("/pages/a/next.html", "<html><body><h1>第二页</h1></body></html>",
                           "text/html; charset=utf-8");
    window_ = std::make_shared<os::ui::Window>(os::gfx::makeRect(0, 0, 375, 667));
    web_ = std::make_shared<WebView>(window_->bounds());
    web_->delegate = recorder_;
    window_->addSubview(web_);
    window_->makeKeyAndVisible();
  }
  std::string page(const std::string& name) { return "http://" + server().hostPort() + "/pages/a/" + name; }
  void load(const std::string& url) {
    web_->loadRequest(os::net::URLRequest(url));
    int before = recorder_->finished + recorder_->failed;
    ASSERT_TRUE(loop_.runUntil([&] { return recorder_->finished + recorder_->failed > before; }));
  }
  px::test::ScopedSandbox sandbox_;
  px::test::MainLoop loop_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<os::ui::Window> window_;
  std::shared_ptr<WebView> web_;
};

TEST_F(WebViewTest, DrawsThePageAndScrollsItsLength) {
  load(page("first.html"));
  ASSERT_EQ(recorder_->finished, 1);
  ASSERT_NE(web_->document(), nullptr);
  EXPECT_EQ(web_->document()->title(), "活动");
  // The styles took: a red band, then the blue link, and the page is longer than the view.
  auto picture = os::ui::renderView(*window_, 1);
  ASSERT_TRUE(picture);
  auto red = picture->pixelAt(180, 50), blue = picture->pixelAt(180, 120), below = picture->pixelAt(5, 400);
  EXPECT_GT(red.r, 0.9);
  EXPECT_LT(red.b, 0.1);
  EXPECT_GT(blue.b, 0.9);
  EXPECT_LT(blue.r, 0.1);
  EXPECT_GT(below.r, 0.9);
  EXPECT_GT(below.b, 0.9);
  EXPECT_GT(web_->scrollView()->contentSize().height, 1000);
}

TEST_F(WebViewTest, ATappedLinkAsksTheDelegateAndLoadsInPlace) {
  load(page("first.html"));
  // Nothing to follow on the red band.
  EXPECT_EQ(web_->linkAtPoint({180, 50}), "");
  window_->tap({180, 120});
  ASSERT_TRUE(loop_.runUntil([&] { return recorder_->finished == 2; }));
  ASSERT_EQ(recorder_->asked.size(), 2u);
  EXPECT_EQ(recorder_->asked[1].first, page("next.html"));
  EXPECT_EQ(recorder_->asked[1].second, WebViewNavigationType::LinkClicked);
  EXPECT_EQ(web_->request()->url, page("next.html"));

  // A link the delegate keeps for itself is not loaded.
  load(page("first.html"));
  recorder_->refuse = true;
  window_->tap({180, 120});
  loop_.runUntilIdle();
  EXPECT_EQ(web_->request()->url, page("first.html"));
}

TEST_F(WebViewTest, AMissingPageFailsTheLoad) {
  load(page("none.html"));
  EXPECT_EQ(recorder_->failed, 1);
  EXPECT_EQ(recorder_->finished, 0);
}

TEST(HtmlDocumentAddresses, ResolveAgainstThePage) {
  struct Case {
    const char* base;
    const char* ref;
    const char* expected;
  } cases[] = {
      {"http://h:1/a/b.html?x=1", "c.html", "http://h:1/a/c.html"},
      {"http://h:1/a/b.html", "/app/1@#1001", "http://h:1/app/1@#1001"},
      {"http://h:1/a/b.html", "https://other/x", "https://other/x"},
      {"http://h:1/a/b.html", "jscallbackoc://saveImage_*http://p/q.png", "jscallbackoc://saveImage_*http://p/q.png"},
      {"http://h:1/a/b.html", "//cdn/x.png", "http://cdn/x.png"},
      {"http://h:1", "x.html", "http://h:1/x.html"},
      {"http://h:1/a/b.html", "#top", "http://h:1/a/b.html#top"},
  };
  for (const auto& c : cases) EXPECT_EQ(os::gfx::HtmlDocument::resolveURL(c.base, c.ref), c.expected) << c.ref;
}

}  // namespace web_view_test
