#pragma once
// os::services::WebView — the platform's web view: a view that shows a web page.
//
//   - loadRequest asks the delegate first, as the platform's web view does for every
//     load (navigation type Other), then fetches an http(s) page and draws its HTML
//     and CSS (os::gfx::HtmlDocument), its pictures through the app's image loader,
//     in a scroll view the size of the web view;
//   - a tap on a link follows it (navigation type LinkClicked): the delegate decides
//     whether it is loaded, in place; clickLink plays such a tap by address;
//   - the load ends with the fetch (finishLoad / failLoad end it sooner and tell the
//     delegate);
//   - no scripts run: scripts evaluated in the page are recorded; their results are
//     scripted (setScriptHandler), "" otherwise.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/core/Error.h"
#include "os/gfx/Image.h"
#include "os/net/URLSession.h"
#include "os/ui/View.h"

namespace os::gfx {
class HtmlDocument;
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
  void finishLoad() {
    if (!loading_) return;
    loading_ = false;
    if (auto d = delegate.lock()) d->webViewDidFinishLoad(*this);
  }
  void failLoad(const Error& error) {
    if (!loading_) return;
    loading_ = false;
    if (auto d = delegate.lock()) d->webView_didFailLoadWithError(*this, error);
  }
  // Pages larger than this are not drawn (the load fails).
  static constexpr std::size_t kMaxPageBytes = 4 << 20;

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
  void showPage(const std::string& html, const std::string& url);
  void pageImageArrived();
  void ensurePageViews();

  std::shared_ptr<os::ui::ScrollView> scrollView_;
  std::shared_ptr<os::ui::View> pageView_;
  std::unique_ptr<os::gfx::HtmlDocument> document_;
  std::map<std::string, os::gfx::ImageRef> images_;
  std::uint64_t generation_ = 0;

  std::optional<os::net::URLRequest> request_;
  std::vector<os::net::URLRequest> loaded_;
  std::vector<std::string> scripts_;
  std::function<std::string(const std::string&)> scriptHandler_;
  bool loading_ = false;
};

}  // namespace os::services
