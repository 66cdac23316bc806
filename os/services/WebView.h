#pragma once
// os::services::WebView — the platform's web view: a view that shows a web page.
//
//   - loadRequest asks the delegate first, as the platform's web view does for every
//     load (navigation type Other), then fetches an http(s) page and draws its HTML
//     and CSS (os::gfx::HtmlDocument), its pictures through the app's image loader,
//     in a scroll view the size of the web view;
//   - a tap on a link follows it (navigation type LinkClicked): the delegate decides
//     whether it is loaded, in place; clickLink plays such a tap by address;
//   - the page is built and laid out off the main thread (the load goes on
//     meanwhile), within a budget (os::gfx::HtmlDocument::Budget): a page past it,
//     or a load not done within kLoadDeadline seconds, fails the load and shows
//     nothing; the load ends once the page is laid out (finishLoad / failLoad end it
//     sooner and tell the delegate);
//   - the page's pictures are kept by the image loader under its memory budget; the
//     web view keeps only their sizes, and its pictures leave that cache with the
//     page;
//   - no scripts run: scripts evaluated in the page are recorded; their results are
//     scripted (setScriptHandler), "" otherwise.
//
// Main thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Error.h"
#include "os/gfx/HtmlDocument.h"
#include "os/gfx/Image.h"
#include "os/net/URLSession.h"
#include "os/ui/View.h"

namespace os {
class Timer;
}
namespace os::ui {
class ScrollView;
}

namespace os::services {

class WebView;

enum class WebViewNavigationType {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5,
};

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webView_shouldStartLoadWithRequest_navigationType(WebView& webView, const os::net::URLRequest& request,
                                                                 WebViewNavigationType type) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView& webView) {}
  virtual void webViewDidFinishLoad(WebView& webView) {}
  virtual void webView_didFailLoadWithError(WebView& webView, const Error& error) {}
};

class WebView : public os::ui::View {
 public:
  static const ::os::ClassInfo& staticClassInfo() {
    static const ::os::ClassInfo* info = ::os::detail::buildClass<WebView>(
        "UIWebView", &os::ui::View::staticClassInfo(), [](::os::ClassBuilder<WebView>&) {});
    return *info;
  }
  const ::os::ClassInfo& declaredClassInfo() const override { return staticClassInfo(); }

  WebView();
  explicit WebView(const Rect& frame);
  ~WebView() override;

  std::weak_ptr<WebViewDelegate> delegate;
  bool scalesPageToFit = false;

  // The request being shown (or loaded), if any.
  const std::optional<os::net::URLRequest>& request() const { return request_; }
  bool isLoading() const { return loading_; }
  // Every request that was let through and loaded, in order.
  const std::vector<os::net::URLRequest>& loadedRequests() const { return loaded_; }
  // Every script evaluated in the page, in order.
  const std::vector<std::string>& evaluatedScripts() const { return scripts_; }

  void loadRequest(const os::net::URLRequest& request) { navigate(request, WebViewNavigationType::Other); }

  // The page on show (null before a page arrived) and the view that scrolls it.
  os::gfx::HtmlDocument* document() const { return document_.get(); }
  std::shared_ptr<os::ui::ScrollView> scrollView() const { return scrollView_; }
  // The address a tap at `p` (in the web view) follows, "" when there is no link.
  std::string linkAtPoint(Point p);

  void layoutSubviews() override;

  // The page follows a link. True when it was loaded (the delegate let it through).
  bool clickLink(const std::string& url) {
    return navigate(os::net::URLRequest(url), WebViewNavigationType::LinkClicked);
  }

  // The current load ends.
  void finishLoad();
  void failLoad(const Error& error);
  // Pages larger than this are not drawn (the load fails).
  static constexpr std::size_t kMaxPageBytes = 4 << 20;
  // Seconds a load may take in all, fetching, building and laying out the page.
  static constexpr double kLoadDeadline = 30;
  // What a page may cost to build (see HtmlDocument::Budget).
  os::gfx::HtmlDocument::Budget pageBudget;

  std::string stringByEvaluatingJavaScriptFromString(const std::string& script) {
    scripts_.push_back(script);
    return scriptHandler_ ? scriptHandler_(script) : std::string();
  }
  // What evaluated scripts answer (tests).
  void setScriptHandler(std::function<std::string(const std::string&)> handler) { scriptHandler_ = std::move(handler); }

 private:
  bool navigate(const os::net::URLRequest& request, WebViewNavigationType type) {
    auto d = delegate.lock();
    if (d && !d->webView_shouldStartLoadWithRequest_navigationType(*this, request, type)) return false;
    request_ = request;
    loaded_.push_back(request);
    loading_ = true;
    if (auto d2 = delegate.lock()) d2->webViewDidStartLoad(*this);
    ensurePageViews();
    fetch(request);
    return true;
  }
  void fetch(const os::net::URLRequest& request);
  void showNothing();
  void buildPage();
  void pageBuilt(os::gfx::HtmlDocument::Built built, std::vector<std::string> asked, double width);
  void askForPictures(const std::vector<std::string>& addresses);
  void pictureArrived(const std::string& address, const os::gfx::ImageRef& image);
  void loadTimedOut();
  void ensurePageViews();
  std::shared_ptr<WebView> self() { return std::static_pointer_cast<WebView>(shared_from_this()); }

  std::shared_ptr<os::ui::ScrollView> scrollView_;
  std::shared_ptr<os::ui::View> pageView_;
  std::unique_ptr<os::gfx::HtmlDocument> document_;
  // The page's markup and address, built again when its width or a picture's size changes.
  std::string html_;
  std::string pageURL_;
  // The page's pictures by address: their sizes once they came (the pictures
  // themselves stay in the image loader's cache).
  std::map<std::string, Size> pictures_;
  // The load (and what it builds) under way; work of an older one is dropped.
  std::uint64_t generation_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> liveGeneration_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  bool building_ = false;
  bool rebuildWanted_ = false;
  double builtWidth_ = -1;
  std::shared_ptr<os::net::DataTask> task_;
  std::shared_ptr<os::Timer> deadline_;

  std::optional<os::net::URLRequest> request_;
  std::vector<os::net::URLRequest> loaded_;
  std::vector<std::string> scripts_;
  std::function<std::string(const std::string&)> scriptHandler_;
  bool loading_ = false;
};

}  // namespace os::services
