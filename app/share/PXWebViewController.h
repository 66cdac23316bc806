#pragma once
// PXWebViewController — a screen that shows one web address in a web view, and
// PXMyWebViewController, the one every caller uses: a share button, a close button,
// saving of a picture from the page, the "jscallbackoc://" link bridge and the "@#"
// links that open screens of the application (page codes 1 to 7).
//
//   auto page = std::make_shared<PXMyWebViewController>();
//   page->url = banner.url;  page->navTitle = banner.name;
//   page->canShare = true;   page->InviteShareCode = banner.shareCode;
//   navigationController->pushViewController_animated(page, true);
//
// Configured through its properties before it is shown; main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "os/services/WebView.h"
#include "os/ui/AlertView.h"
#include "app/base/PXBaseViewController.h"

class PXShareSheet;

class PXWebViewController : public PXBaseViewController, public os::services::WebViewDelegate {
  OS_CLASS(PXWebViewController, PXBaseViewController)
 public:
  std::string url;
  std::optional<std::string> navTitle;
  std::function<void()> closedCallback;
  std::shared_ptr<os::services::WebView> webView;
  bool isHaveClose = false;

  // Builds the screen (after the base screen's own set-up): the title and a web view
  // over the whole view, loading `url`.
  void setUI() override;
};

class PXMyWebViewController : public PXWebViewController, public os::ui::ActionSheetDelegate {
  OS_CLASS(PXMyWebViewController, PXWebViewController)
 public:
  static constexpr const char* kBridgeProtocol = "jscallbackoc://";

  bool canShare = false;
  std::string InviteShareCode;  // the share kind of the page's texts
  bool canSaveImage = false;    // the page may use the link bridge
  std::string imageURL;

  void setUI() override;
  void shareLink();
  void webViewDidClose();
  // Offers the picture for saving (reachable from the page through the bridge).
  void saveImage(const std::string& address);
  void gotoOperaAppPage_andID_andUrl_andName(std::int64_t code, std::int64_t number, const std::string& address,
                                             const std::string& name);

  void webViewDidFinishLoad(os::services::WebView& webView) override;
  bool webView_shouldStartLoadWithRequest_navigationType(os::services::WebView& webView,
                                                         const os::net::URLRequest& request,
                                                         os::services::WebViewNavigationType type) override;
  void actionSheet_clickedButtonAtIndex(os::ui::ActionSheet& sheet, long index) override;
  // The end of the album write: the user was told at the download; this goes to the log.
  void image_didFinishSavingWithError_contextInfo(const os::gfx::ImageRef& image, const os::ErrorRef& error);

  // The sheet of the last shareLink (kept while it is shown).
  std::shared_ptr<PXShareSheet> shareSheet() const { return shareSheet_; }

 private:
  void savePicture();
  std::shared_ptr<PXShareSheet> shareSheet_;
};
