#include "os/services/WebView.h"

#include <algorithm>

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

// The page itself: as tall as its content, inside the web view's scroll view.
class WebPageView : public os::ui::View {
 public:
  std::weak_ptr<WebView> owner;
  void drawRect(os::gfx::GraphicsContext& ctx, const Rect& rect) override {
    auto web = owner.lock();
    if (web && web->document()) web->document()->draw(ctx, rect);
  }
};

}  // namespace

WebView::WebView() = default;
WebView::WebView(const Rect& frame) : os::ui::View(frame) {}
WebView::~WebView() = default;

void WebView::ensurePageViews() {
  if (scrollView_) return;
  scrollView_ = std::make_shared<os::ui::ScrollView>(bounds());
  auto page = std::make_shared<WebPageView>();
  page->owner = std::static_pointer_cast<WebView>(shared_from_this());
  pageView_ = page;
  scrollView_->addSubview(pageView_);
  addSubview(scrollView_);
  std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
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
  if (document_) {
    document_->layout(bounds().size.width);
    Size size = document_->contentSize();
    pageView_->setFrame(os::gfx::makeRect(0, 0, size.width, std::max(size.height, bounds().size.height)));
    scrollView_->setContentSize(size);
    pageView_->setNeedsDisplay();
  }
}

std::string WebView::linkAtPoint(Point p) {
  if (!document_ || !pageView_) return "";
  Point offset = scrollView_->contentOffset();
  return document_->linkAt({p.x + offset.x, p.y + offset.y});
}

void WebView::fetch(const os::net::URLRequest& request) {
  OS_ASSERT_MAIN_THREAD();
  std::uint64_t generation = ++generation_;
  // Only web addresses are fetched; anything else (a bridge call let through, a
  // blank page) shows nothing and ends the load at once.
  if (!isWebAddress(request.url)) {
    document_.reset();
    if (pageView_) pageView_->setNeedsDisplay();
    os::RunLoop::main().post([weak = std::weak_ptr<WebView>(std::static_pointer_cast<WebView>(shared_from_this())),
                              generation] {
      if (auto web = weak.lock(); web && web->generation_ == generation) web->finishLoad();
    });
    return;
  }
  std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
  std::string url = request.url;
  auto task = os::net::Session::shared().dataTask(
      request, [weak, generation, url](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>& response,
                                       const ErrorRef& error) {
        std::string body;
        ErrorRef failure = error;
        if (!failure && response && response->statusCode >= 400)
          failure = makeError("WebKitErrorDomain", response->statusCode);
        if (!failure && data.size() > kMaxPageBytes) failure = makeError("WebKitErrorDomain", 102);
        if (!failure) body.assign(data.begin(), data.end());
        os::RunLoop::main().post([weak, generation, url, body = std::move(body), failure] {
          auto web = weak.lock();
          if (!web || web->generation_ != generation) return;
          if (failure) {
            os::log("web page " + url + " did not load");
            web->failLoad(*failure);
            return;
          }
          web->showPage(body, url);
          web->finishLoad();
        });
      });
  task->resume();
}

void WebView::showPage(const std::string& html, const std::string& url) {
  OS_ASSERT_MAIN_THREAD();
  ensurePageViews();
  images_.clear();
  std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
  os::gfx::HtmlDocument::Hooks hooks;
  hooks.image = [weak](const std::string& address) -> os::gfx::ImageRef {
    auto web = weak.lock();
    if (!web) return nullptr;
    auto it = web->images_.find(address);
    return it == web->images_.end() ? nullptr : it->second;
  };
  std::uint64_t generation = generation_;
  hooks.loadImage = [weak, generation](const std::string& address) {
    auto web = weak.lock();
    if (!web || !isWebAddress(address) || web->images_.count(address)) return;
    web->images_[address] = nullptr;  // asked for once
    os::ui::ImageLoader::shared().loadImageWithURL(
        address, [weak, generation, address](os::gfx::ImageRef image, os::ui::ImageCacheType) {
          auto page = weak.lock();
          if (!page || page->generation_ != generation || !image) return;
          page->images_[address] = image;
          page->pageImageArrived();
        });
  };
  document_ = std::make_unique<os::gfx::HtmlDocument>(html, url, std::move(hooks));
  scrollView_->setContentOffset({0, -scrollView_->contentInset().top});
  setNeedsLayout();
  layoutIfNeeded();
}

void WebView::pageImageArrived() {
  if (!document_) return;
  setNeedsLayout();
  layoutIfNeeded();
}

}  // namespace os::services
