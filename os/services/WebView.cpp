#include "os/services/WebView.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "os/core/Log.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/HtmlDocument.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/ScrollView.h"

namespace os::services {

namespace {

bool isWebAddress(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// Where pages are built and laid out: one thread of its own, off the main thread,
// with a stack ample for the HTML library's recursion, taking pages one at a time.
class PageBuilder {
 public:
  static PageBuilder& shared() {
    static PageBuilder* builder = new PageBuilder;  // its thread runs until the process ends
    return *builder;
  }
  void post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(m_);
    jobs_.push_back(std::move(job));
    cv_.notify_one();
  }

 private:
  PageBuilder() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, os::gfx::HtmlDocument::kBuildStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int failed = pthread_create(&thread, &attr, [](void* self) -> void* {
      pthread_setname_np(pthread_self(), "web.pages");
      static_cast<PageBuilder*>(self)->run();
      return nullptr;
    }, this);
    pthread_attr_destroy(&attr);
    // Without its thread no page is built: every load ends at its deadline.
    if (failed) os::log("web pages: no thread to build them on");
  }
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

// A page let go of is taken apart on the builder's thread: a large one takes a
// while.
void discard(std::unique_ptr<os::gfx::HtmlDocument> document) {
  if (!document) return;
  PageBuilder::shared().post([doc = std::shared_ptr<os::gfx::HtmlDocument>(std::move(document))]() mutable { doc.reset(); });
}

// The page itself: as tall as its content, inside the web view's scroll view. Only
// what lies in the scroll view's visible part is drawn.
class WebPageView : public os::ui::View {
 public:
  std::weak_ptr<WebView> owner;
  void drawRect(os::gfx::GraphicsContext& ctx, const Rect& rect) override {
    auto web = owner.lock();
    if (!web || !web->document()) return;
    Rect area = rect;
    if (auto scroll = web->scrollView()) {
      Point offset = scroll->contentOffset();
      Rect visible = os::gfx::makeRect(offset.x, offset.y, scroll->bounds().size.width, scroll->bounds().size.height);
      area = os::gfx::rectIntersection(area, visible);
    }
    double x1, y1, x2, y2;
    cairo_clip_extents(ctx.cairo(), &x1, &y1, &x2, &y2);
    area = os::gfx::rectIntersection(area, os::gfx::makeRect(x1, y1, x2 - x1, y2 - y1));
    if (area.size.width <= 0 || area.size.height <= 0) return;
    web->document()->draw(ctx, area);
  }
};

}  // namespace

WebView::WebView() = default;
WebView::WebView(const Rect& frame) : os::ui::View(frame) {}

WebView::~WebView() {
  discard(std::move(document_));
  if (deadline_) deadline_->invalidate();
  if (task_) task_->cancel();
  liveGeneration_->store(0);
  // The page's pictures go with it.
  std::vector<std::string> addresses;
  for (const auto& [address, size] : pictures_) addresses.push_back(address);
  if (addresses.empty()) return;
  if (os::RunLoop::isMainThread()) os::ui::ImageLoader::shared().forgetImages(addresses);
  else os::RunLoop::main().post([addresses] { os::ui::ImageLoader::shared().forgetImages(addresses); });
}

void WebView::finishLoad() {
  if (!loading_) return;
  loading_ = false;
  if (deadline_) deadline_->invalidate();
  if (auto d = delegate.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::failLoad(const Error& error) {
  if (!loading_) return;
  loading_ = false;
  if (deadline_) deadline_->invalidate();
  if (auto d = delegate.lock()) d->webView_didFailLoadWithError(*this, error);
}

void WebView::ensurePageViews() {
  if (scrollView_) return;
  scrollView_ = std::make_shared<os::ui::ScrollView>(bounds());
  auto page = std::make_shared<WebPageView>();
  page->owner = self();
  pageView_ = page;
  scrollView_->addSubview(pageView_);
  addSubview(scrollView_);
  std::weak_ptr<WebView> weak = self();
  auto tap = std::make_shared<os::ui::TapGestureRecognizer>();
  tap->addAction([weak](os::ui::GestureRecognizer& recognizer) {
    auto web = weak.lock();
    if (!web || !web->document_) return;
    std::string link = web->document_->linkAt(recognizer.locationInView(web->pageView_.get()));
    if (!link.empty()) web->clickLink(link);
  });
  pageView_->addGestureRecognizer(tap);
}

void WebView::layoutSubviews() {
  os::ui::View::layoutSubviews();
  if (!scrollView_) return;
  scrollView_->setFrame(bounds());
  // Another width lays the page out again (off the main thread).
  if (!html_.empty() && bounds().size.width != builtWidth_) buildPage();
}

std::string WebView::linkAtPoint(Point p) {
  if (!document_ || !pageView_) return "";
  Point offset = scrollView_->contentOffset();
  return document_->linkAt({p.x + offset.x, p.y + offset.y});
}

void WebView::showNothing() {
  discard(std::move(document_));
  html_.clear();
  builtWidth_ = -1;
  if (!pictures_.empty()) {
    std::vector<std::string> addresses;
    for (const auto& [address, size] : pictures_) addresses.push_back(address);
    os::ui::ImageLoader::shared().forgetImages(addresses);
    pictures_.clear();
  }
  if (pageView_) {
    pageView_->setFrame(bounds());
    scrollView_->setContentSize(bounds().size);
    pageView_->setNeedsDisplay();
  }
}

void WebView::fetch(const os::net::URLRequest& request) {
  OS_ASSERT_MAIN_THREAD();
  std::uint64_t generation = ++generation_;
  liveGeneration_->store(generation);
  building_ = rebuildWanted_ = false;
  if (task_) task_->cancel();
  task_.reset();
  if (deadline_) deadline_->invalidate();
  showNothing();
  std::weak_ptr<WebView> weak = self();
  // Only web addresses are fetched; anything else (a bridge call let through, a
  // blank page) shows nothing and ends the load at once.
  if (!isWebAddress(request.url)) {
    os::RunLoop::main().post([weak, generation] {
      if (auto web = weak.lock(); web && web->generation_ == generation) web->finishLoad();
    });
    return;
  }
  // However the server drips its reply, and however long the page takes to build,
  // the load ends in time.
  deadline_ = os::RunLoop::main().after(
      kLoadDeadline,
      [weak, generation] {
        if (auto web = weak.lock(); web && web->generation_ == generation) web->loadTimedOut();
      },
      os::RunLoopMode::Common);
  os::net::URLRequest bounded = request;
  bounded.maximumResponseBytes = std::min<std::int64_t>(bounded.maximumResponseBytes, kMaxPageBytes);
  std::string url = request.url;
  task_ = os::net::Session::shared().dataTask(
      bounded, [weak, generation, url](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response,
                                       const ErrorRef& error) {
        std::string body;
        ErrorRef failure = error;
        if (!failure && response && response->statusCode >= 400)
          failure = makeError("WebKitErrorDomain", response->statusCode);
        if (!failure && data.size() > kMaxPageBytes) failure = makeError("WebKitErrorDomain", 102);
        if (!failure) body.assign(data.begin(), data.end());
        os::RunLoop::main().post([weak, generation, url, body = std::move(body), failure]() mutable {
          auto web = weak.lock();
          if (!web || web->generation_ != generation) return;
          web->task_.reset();
          if (failure) {
            os::log("web page " + url + " did not load");
            web->failLoad(*failure);
            return;
          }
          web->html_ = std::move(body);
          web->pageURL_ = url;
          if (web->html_.empty()) return web->finishLoad();
          web->scrollView_->setContentOffset({0, -web->scrollView_->contentInset().top});
          web->buildPage();
        });
      });
  task_->resume();
}

void WebView::loadTimedOut() {
  os::log("web page " + (request_ ? request_->url : std::string()) + " timed out");
  ++generation_;
  liveGeneration_->store(generation_);
  if (task_) task_->cancel();
  task_.reset();
  building_ = rebuildWanted_ = false;
  std::string url = request_ ? request_->url : std::string();
  showNothing();
  failLoad(*os::net::makeURLError(os::net::kURLErrorTimedOut, "the page did not load in time", url));
}

void WebView::buildPage() {
  OS_ASSERT_MAIN_THREAD();
  if (html_.empty()) return;
  if (building_) {
    rebuildWanted_ = true;
    return;
  }
  building_ = true;
  rebuildWanted_ = false;
  double width = bounds().size.width;
  std::uint64_t generation = generation_;
  // What the build may read and where it leaves what it asks for: its own copies,
  // as it runs on another thread.
  auto sizes = std::make_shared<const std::map<std::string, Size>>(pictures_);
  auto asked = std::make_shared<std::vector<std::string>>();
  os::gfx::HtmlDocument::Hooks hooks;
  hooks.imageSize = [sizes](const std::string& address) {
    auto it = sizes->find(address);
    return it == sizes->end() ? Size{0, 0} : it->second;
  };
  hooks.loadImage = [asked, sizes](const std::string& address) {
    // Asked for on the building thread before the page comes back, and on the main
    // thread only afterwards (a tap restyling a link): never both at once.
    if (!sizes->count(address)) asked->push_back(address);
  };
  hooks.image = [](const std::string& address) { return os::ui::ImageLoader::shared().imageFromMemoryCache(address); };
  std::weak_ptr<WebView> weak = self();
  PageBuilder::shared().post([weak, live = liveGeneration_, generation, html = html_, url = pageURL_,
                              hooks = std::move(hooks), asked, width, budget = pageBudget]() mutable {
    if (live->load() != generation) return;  // the web view moved on meanwhile
    auto built = std::make_shared<os::gfx::HtmlDocument::Built>(
        os::gfx::HtmlDocument::build(html, url, std::move(hooks), width, budget));
    os::RunLoop::main().post([weak, generation, built, asked, width] {
      auto web = weak.lock();
      if (!web || web->generation_ != generation) return discard(std::move(built->document));
      web->pageBuilt(std::move(*built), std::move(*asked), width);
    });
  });
}

void WebView::pageBuilt(os::gfx::HtmlDocument::Built built, std::vector<std::string> asked, double width) {
  OS_ASSERT_MAIN_THREAD();
  building_ = false;
  if (!built.document) {
    os::log("web page " + pageURL_ + " refused: " + built.refusal);
    // A page shown already keeps what it showed; a new one shows nothing.
    if (loading_) {
      showNothing();
      failLoad(*makeError("WebKitErrorDomain", 102));
    }
    return;
  }
  discard(std::move(document_));
  document_ = std::move(built.document);
  builtWidth_ = width;
  Size size = document_->contentSize();
  pageView_->setFrame(os::gfx::makeRect(0, 0, size.width, std::max(size.height, bounds().size.height)));
  scrollView_->setContentSize(size);
  pageView_->setNeedsDisplay();
  askForPictures(asked);
  finishLoad();
  if (rebuildWanted_ || bounds().size.width != builtWidth_) buildPage();
}

void WebView::askForPictures(const std::vector<std::string>& addresses) {
  std::uint64_t generation = generation_;
  std::weak_ptr<WebView> weak = self();
  for (const auto& address : addresses) {
    if (!isWebAddress(address) || pictures_.count(address)) continue;
    pictures_[address] = Size{0, 0};  // asked for once
    os::ui::ImageLoader::shared().loadImageWithURL(
        address, [weak, generation, address](os::gfx::ImageRef image, os::ui::ImageCacheType) {
          auto web = weak.lock();
          if (!web || web->generation_ != generation || !image) return;
          web->pictureArrived(address, image);
        });
  }
}

void WebView::pictureArrived(const std::string& address, const os::gfx::ImageRef& image) {
  auto it = pictures_.find(address);
  if (it == pictures_.end()) return;
  Size size = image->size();
  bool resized = it->second.width != size.width || it->second.height != size.height;
  it->second = size;
  // A picture whose size the page did not know moves what follows it: lay out again.
  if (resized) buildPage();
  if (pageView_) pageView_->setNeedsDisplay();
}

}  // namespace os::services
