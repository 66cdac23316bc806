// The web view fetches a page from a real server, draws its HTML and CSS, and follows
// a link tapped on it through the delegate, in place.

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "os/gfx/HtmlDocument.h"
#include "os/gfx/Image.h"
#include "os/services/WebView.h"
#include "os/ui/Render.h"
#include "os/ui/ScrollView.h"
#include "os/ui/Window.h"
#include "tests/support/os/DevServerFixture.h"
#include "os/ui/ImageLoader.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/os/ScriptedHttpServer.h"

namespace web_view_test {

using os::services::WebView;
using os::services::WebViewNavigationType;

// Allows every load until refuse is set; a refused request is still noted in asked.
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

// With no body margin the red band covers y 0 to 100 and the link 100 to 140, so the tests look
// and tap at y 50 and 120. The 900px paragraph brings the length to at least 1040, well past the
// 667 of the window.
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
  // Returns once one more load has finished or failed. Either outcome ends the wait, so callers
  // check which it was. A failed ASSERT here leaves only this helper, not the test that called it.
  void load(const std::string& url) {
    web_->loadRequest(os::net::URLRequest(url));
    int before = recorder_->finished + recorder_->failed;
    ASSERT_TRUE(runTimingTurns([&] { return recorder_->finished + recorder_->failed > before; }));
  }
  // Runs the main thread until `done`, noting its longest stretch of work between
  // two looks: the processor time the main thread itself spent (seconds), which
  // other processes and threads on a busy machine do not lengthen.
  static double mainThreadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }
  // Measures from inside the predicate, which runUntil calls between turns. The time is noted
  // before done() runs, so work done in one look, such as drawing, counts towards the next
  // stretch.
  bool runTimingTurns(const std::function<bool()>& done) {
    double last = mainThreadSeconds();
    return loop_.runUntil([&] {
      double now = mainThreadSeconds();
      longestTurn_ = std::max(longestTurn_, now - last);
      last = now;
      return done();
    });
  }
  // Keeps the maximum over all the timed waits of a test; it is not reset between loads.
  double longestTurn_ = 0;
  px::test::ScopedSandbox sandbox_;
  // Members are destroyed in reverse order, so the fixture lets go of the web view, window and
  // recorder before the loop and the sandbox end.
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
  // Drawn at scale 1, a pixel is a point. The third sample lies in the tall paragraph below its
  // text, where red and blue both high mean the white background.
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
  // Loads started by the application are asked about too: entry 0 is the first page, entry 1 the
  // tapped link.
  ASSERT_EQ(recorder_->asked.size(), 2u);
  EXPECT_EQ(recorder_->asked[1].first, page("next.html"));
  EXPECT_EQ(recorder_->asked[1].second, WebViewNavigationType::LinkClicked);
  EXPECT_EQ(web_->request()->url, page("next.html"));

  // A link the delegate keeps for itself is not loaded.
  load(page("first.html"));
  // Set only after the page has loaded, since the delegate is asked about that load as well.
  recorder_->refuse = true;
  window_->tap({180, 120});
  loop_.runUntilIdle();
  EXPECT_EQ(web_->request()->url, page("first.html"));
}

TEST_F(WebViewTest, AMissingPageFailsTheLoad) {
  // No file was added under this name, so the server has no page to give.
  load(page("none.html"));
  EXPECT_EQ(recorder_->failed, 1);
  EXPECT_EQ(recorder_->finished, 0);
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(WebViewTest, HostilePagesFailTheLoadOrDrawWithoutHoldingTheMainThread) {
  std::string sizes;
  // Font sizes run from 8 to 2007 px, so no two spans share one.
  for (int i = 0; i < 2000; ++i) sizes += "<span style=\"font-size:" + std::to_string(8 + i) + "px\">x</span>";
  os::Bytes dot = os::gfx::Image::filled(os::gfx::Color::red(), {1, 1})->pngData();
  // Answers every picture request on the spot with the same one-pixel PNG, so no picture is
  // fetched from the server.
  os::ui::ImageLoader::shared().setFetcher([dot](const std::string&, std::function<void(os::Bytes)> done) { done(dot); });
  struct Case {
    const char* name;
    std::string html;
    bool loads;
  } cases[] = {
      {"spans.html", repeat("<span>", 22000) + "x", false},
      {"divs.html", repeat("<div>", 10000) + "x", false},
      {"sizes.html", sizes, false},
      {"list.html", "<ol>" + repeat("<li>", 100000) + "</ol>", false},
      {"tiles.html", "<body style=\"margin:0\"><div style=\"height:100000px;background:url(dot.png)\"></div></body>", true},
  };
  int failed = 0;
  for (const auto& c : cases) {
    server().addStaticFile(std::string("/pages/a/") + c.name, c.html, "text/html");
    load(page(c.name));
    EXPECT_FALSE(web_->isLoading()) << c.name;
    if (!c.loads) {
      // failed is the running total of expected failures, as the recorder counts across all the
      // pages.
      EXPECT_EQ(recorder_->failed, ++failed) << c.name;
      EXPECT_EQ(web_->document(), nullptr) << c.name;
    }
  }
  // The tiled page: its picture comes, the page is drawn where it is scrolled to.
  ASSERT_NE(web_->document(), nullptr);
  EXPECT_EQ(web_->scrollView()->contentSize().height, 100000);
  // The window now shows page heights 50000 to 50667, so the pixel looked at below lies at 50300.
  web_->scrollView()->setContentOffset({0, 50000});
  // Draws again on each look until the picture has arrived, and through the timed wait, so the
  // cost of drawing counts as well.
  EXPECT_TRUE(runTimingTurns([&] {
    auto picture = os::ui::renderView(*window_, 1);
    return picture->pixelAt(100, 300) == os::gfx::Color::red();
  }));
  os::ui::ImageLoader::shared().setFetcher(nullptr);
  // A generous bound: the stretches to catch were tens of seconds of work.
  EXPECT_LT(longestTurn_, 2.0);
}

TEST_F(WebViewTest, ALoadThatNeverEndsFailsAtItsDeadline) {
  // These three are declared before the server so that they outlive it: its handler uses them by
  // reference.
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  px::test::ScriptedHttpServer dripping;
  dripping.on("/slow.html", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock<std::mutex> lock(m);
    // Holds the reply back until the test releases it; the 20 s limit lets the handler end even if
    // a failed assertion leaves the test early.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    res.set_content("<p>late</p>", "text/html");
  });
  // Not load(), which would wait for an outcome that comes only once the clock is moved.
  web_->loadRequest(os::net::URLRequest(dripping.url("/slow.html")));
  // The request must have reached the server before time moves, so that the deadline passes while
  // a reply is pending.
  ASSERT_TRUE(loop_.runUntil([&] { return !dripping.requests().empty(); }));
  loop_.advance(WebView::kLoadDeadline - 1);
  EXPECT_TRUE(web_->isLoading());
  // One second past the deadline, after the check one second short of it.
  loop_.advance(2);
  EXPECT_FALSE(web_->isLoading());
  EXPECT_EQ(recorder_->failed, 1);
  {
    std::lock_guard<std::mutex> lock(m);
    // Changed under the lock, so the waiting handler cannot miss it between testing the flag and
    // going to sleep.
    release = true;
  }
  cv.notify_all();
  // The late reply changes nothing.
  loop_.runUntil([] { return false; }, 0.3);
  EXPECT_EQ(recorder_->finished, 0);
  EXPECT_EQ(web_->document(), nullptr);
}

TEST_F(WebViewTest, APagesPicturesStayWithinTheSharedBudgetAndGoWithThePage) {
  // Eight pictures that decode to 64 MB each.
  os::Bytes big = os::gfx::Image::filled(os::gfx::Color::green(), {4096, 4096})->pngData();
  auto& loader = os::ui::ImageLoader::shared();
  // The loader is shared by the whole process, so pictures left by other tests would distort the
  // cost and the count.
  loader.clearMemory();
  loader.setFetcher([big](const std::string&, std::function<void(os::Bytes)> done) { done(big); });
  std::string imgs;
  std::vector<std::string> addresses;
  for (int i = 0; i < 8; ++i) {
    imgs += "<img src=\"p" + std::to_string(i) + ".png\" width=\"40\" height=\"40\">";
    // The full address to which the page's relative src resolves, and under which the cache is
    // asked below. Eight addresses make eight entries, though the bytes are the same.
    addresses.push_back(page("p" + std::to_string(i) + ".png"));
  }
  server().addStaticFile("/pages/a/pictures.html", "<body>" + imgs + "</body>", "text/html");
  load(page("pictures.html"));
  // Eight such decodes take 8 s under the sanitizers on two free cores and more than
  // 30 s on two busy ones: the wait is long, only so as not to hang.
  ASSERT_TRUE(loop_.runUntil([&] { return loader.loadingCount() == 0; }, 150));
  EXPECT_LE(loader.memoryCost(), os::ui::ImageLoader::kMemoryBudgetBytes);
  int kept = 0;
  for (const auto& a : addresses) kept += loader.imageFromMemoryCache(a) != nullptr;
  EXPECT_GE(kept, 1);
  EXPECT_LE(kept, 2);

  web_->removeFromSuperview();
  // The window and the fixture each hold the web view, so both must let go before it is destroyed
  // and its pictures leave the cache.
  web_.reset();
  for (const auto& a : addresses) EXPECT_EQ(loader.imageFromMemoryCache(a), nullptr) << a;
  loader.setFetcher(nullptr);
}

// A plain name replaces the last path segment and drops the base's query, a leading slash keeps
// only the host, and two slashes keep only the scheme. A reference with its own scheme stays
// untouched, even an unknown one with another address inside it.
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
