/*
 * Shows a web page and lets it reach into the application. setUI builds the web view and the bar
 * button, whose actions are found by the names registered below. Every link the page starts to
 * load passes through the shouldStartLoad method, which hands bridge links to a registered method,
 * turns "@#" links into application screens and lets the rest load. Saving a picture runs in
 * steps: saveImage asks the user, the action sheet's answer starts savePicture, and the download
 * continues on the session's thread before it returns to the main one.
 */
#include "app/share/PXWebViewController.h"

#include <cstdlib>

#include "app/PXAppRoutes.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXShareManager.h"
#include "app/share/PXWebPageRoutes.h"
#include "app/share/PXShareSheet.h"
#include "app/share/PXTextManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/core/Log.h"
#include "os/gfx/Image.h"
#include "os/net/URLSession.h"
#include "os/runloop/RunLoop.h"
#include "os/runloop/ThreadCheck.h"
#include "os/services/PhotoAlbum.h"
#include "os/ui/BarButtonItem.h"
#include "os/ui/NavigationController.h"
#include "os/ui/NavigationItem.h"

OS_REGISTER(PXWebViewController) {}

OS_REGISTER(PXMyWebViewController) {
  // The bridge's operation, and the bar buttons' actions.
  c.method("saveImage", 1, [](PXMyWebViewController& self, const os::Args& a) {
    // The argument comes from the page, so a missing one or one that is not a text is turned into
    // an empty address instead of being read as a string.
    self.saveImage(a.empty() || !a[0].isString() ? std::string() : a[0].str());
    return os::Value();
  });
  // This name and the next must match the strings given to setTarget_action in setUI.
  c.method("shareLink", 0, [](PXMyWebViewController& self, const os::Args&) {
    self.shareLink();
    return os::Value();
  });
  c.method("webViewDidClose", 0, [](PXMyWebViewController& self, const os::Args&) {
    self.webViewDidClose();
    return os::Value();
  });
}

namespace {

// Profile fields may hold a text or a number; anything else, null included, reads as empty.
std::string pageText(const os::Value& v) { return v.isString() ? v.str() : (v.isNumber() ? v.description() : ""); }

// A text read as an integer the way the platform reads one: leading blanks, a
// sign, digits; 0 when it does not begin with them.
std::int64_t integerValue(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Returns at least one part, the whole text when sep does not occur, so callers may use the first
// and last part unchecked. sep must not be empty, or the search would never move on.
std::vector<std::string> splitLink(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + sep.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

// ---------------------------------------------------------------------------

void PXWebViewController::setUI() {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::setUI();
  if (navTitle) setTitle(*navTitle);
  webView = std::make_shared<os::services::WebView>(view()->bounds());
  // Set before loadRequest, so that the first load already goes through the link checks.
  webView->delegate = std::dynamic_pointer_cast<os::services::WebViewDelegate>(shared_from_this());
  view()->addSubview(webView);
  webView->scalesPageToFit = true;
  webView->loadRequest(os::net::URLRequest(url));
}

// ---------------------------------------------------------------------------

void PXMyWebViewController::setUI() {
  OS_ASSERT_MAIN_THREAD();
  PXWebViewController::setUI();
  auto self = shared_from_this();
  if (canShare) {
    auto item = os::ui::BarButtonItem::withImage(os::gfx::Image::named("btn_web_share_normal"));
    item->setTarget_action(self, "shareLink");
    navigationItem()->setRightBarButtonItem(item);
  }
  // Both buttons use the right-hand place, so with both flags set the close button is the one that
  // remains.
  if (isHaveClose) {
    auto item = os::ui::BarButtonItem::withTitle("关闭");
    item->setTarget_action(self, "webViewDidClose");
    navigationItem()->setRightBarButtonItem(item);
  }
}

void PXMyWebViewController::webViewDidClose() {
  // The owner hears of the closing before the screen is dismissed.
  if (closedCallback) closedCallback();
  dismissViewControllerAnimated_completion(false);
}

void PXMyWebViewController::shareLink() {
  shareSheet_ = std::make_shared<PXShareSheet>();
  shareSheet_->show();
  // The user's own city and name fill the page's template.
  auto user = PXUserInfoManager::instance();
  // With no user or no profile the city and name stay empty, and the text manager turns each into
  // a single blank.
  std::string city = user && user->userInfo ? pageText(user->userInfo->city) : std::string();
  std::string name = user && user->userInfo ? pageText(user->userInfo->name) : std::string();
  auto texts = PXTextManager::instance();
  ShareContentRef content =
      texts ? texts->shareTextType_city_name_lid_inviteCode(InviteShareCode, city, name, 0, 0) : nullptr;
  // The texts are fetched synchronously on this thread, so the callback is in place before a tap
  // can be handled. It captures the content and not the controller: the controller owns the sheet,
  // and a strong reference back would be a cycle. Null content gives empty texts.
  shareSheet_->setCallback([content](std::int32_t target) {
    auto manager = PXShareManager::defaultCloudManger();
    const std::string logo = "http://" + PXShareKeys::pictureHost() + "/logo/256.png";
    const std::string title = content ? content->titleText() : std::string();
    const std::string text = content ? content->contentText() : std::string();
    const std::string link = content ? content->urlText() : std::string();
    bool sent = manager->shareLinkTo(target, title, text, logo, link);
    // For this target a separate call carries the share, and it counts as sent whatever
    // shareLinkTo returned.
    if (target == PXShareManager::kSina) {
      manager->sinaShareText_imageName_linkUrlStr_linkTitle_linkDescription(text, std::nullopt, link, title, text);
      sent = true;
    }
    // Copy link on a web page only records the share.
    if (sent && content) content->shareTo = target;
    manager->setCurrentShareContent(content);
  });
}

// Injected after each load, because a page's scripts do not survive the move to the next page.
void PXMyWebViewController::webViewDidFinishLoad(os::services::WebView& view) { PXAppUtils::injectJS(view); }

bool PXMyWebViewController::webView_shouldStartLoadWithRequest_navigationType(os::services::WebView&,
                                                                             const os::net::URLRequest& request,
                                                                             os::services::WebViewNavigationType) {
  const std::string& t = request.url;
  // Tests that the link begins with the protocol. When canSaveImage is off, a bridge link gets no
  // special handling and goes on to the checks below.
  if (t.rfind(kBridgeProtocol, 0) == 0 && canSaveImage) {
    PXAppUtils::performJSMethodWithURL_protocolName_performViewController(t, kBridgeProtocol, shared_from_this());
    return false;
  }
  if (t.find("@#") != std::string::npos) {
    // For a link ending in "/7@#42" the parts are the text up to "/7" and "42"; the last path
    // piece gives code 7 and the number is 42, so the home page of user 42 opens. Having found
    // "@#" ensures that parts[1] exists.
    std::vector<std::string> parts = splitLink(t, "@#");
    std::vector<std::string> path = splitLink(parts[0], "/");
    std::int64_t code = integerValue(path.back());
    std::int64_t number = integerValue(parts[1]);
    gotoOperaAppPage_andID_andUrl_andName(code, number, std::string(), std::string());
    // The link is stopped even when its code opens nothing, since it is no address to load.
    return false;
  }
  return true;
}

void PXMyWebViewController::gotoOperaAppPage_andID_andUrl_andName(std::int64_t code, std::int64_t number,
                                                                  const std::string&, const std::string&) {
  auto nav = navigationController();
  auto routes = PXAppRoutes::shared();
  if (code == 1) {
    if (routes) routes->enterLiveWithId_currentController_type(
          number, std::static_pointer_cast<os::ui::ViewController>(shared_from_this()), 1);
    return;
  }
  namespace page = webpage::routes;
  // Stays null for an unknown code or a road that is not served, and then nothing is pushed. The
  // same holds when the page is not inside a navigation controller.
  os::ui::ViewControllerRef screen;
  switch (code) {
    case 2: screen = page::myJewel(); break;
    case 3: screen = page::myCash(); break;
    case 4: screen = page::myLevel(); break;
    case 5: screen = page::myReward(); break;
    case 6: screen = page::feedback(); break;
    case 7: screen = page::otherHomePage(std::to_string(number)); break;
    default: break;
  }
  if (screen && nav) nav->pushViewController_animated(screen, true);
}

// ---------------------------------------------------------------------------
// Saving a picture

void PXMyWebViewController::saveImage(const std::string& address) {
  auto sheet = std::make_shared<os::ui::ActionSheet>(
      "", std::dynamic_pointer_cast<os::ui::ActionSheetDelegate>(shared_from_this()), "取消", "",
      std::vector<std::string>{"保存图片"});
  sheet->showInView(view());
  // Kept in a member because the sheet's answer carries only a button index; savePicture reads the
  // address from here.
  imageURL = address;
}

void PXMyWebViewController::actionSheet_clickedButtonAtIndex(os::ui::ActionSheet&, long index) {
  // Index 0 is taken as the save button; any other answer, cancel included, leaves things as they
  // are.
  if (index == 0) savePicture();
}

void PXMyWebViewController::savePicture() {
  UIViewControllerToast::showMessageManualHide("正在保存");
  // The download does not keep the screen alive. If the screen has gone by then, the messages and
  // the album write still happen, and only the final log line takes another way.
  std::weak_ptr<PXMyWebViewController> weak = std::static_pointer_cast<PXMyWebViewController>(shared_from_this());
  auto task = os::net::Session::shared().dataTask(
      os::net::URLRequest(imageURL),
      [weak](const os::Bytes& data, const std::optional<os::net::HTTPURLResponse>&, const os::ErrorRef&) {
        // Decoded here, on the session's thread: only the picture goes to the main one.
        os::gfx::ImageRef image = data.empty() ? nullptr : os::gfx::Image::fromData(data);
        // The messages are user interface and belong on the main thread. The waiting message has
        // no timeout of its own, so it is taken down first, on success and on failure alike.
        os::RunLoop::main().post([weak, image] {
          UIViewControllerToast::hideHUD();
          if (!image) {
            // The download gave no picture: the message comes down and the user is
            // told the picture was not saved.
            UIViewControllerToast::showMessage("保存失败");
            return;
          }
          // The picture is in hand: the user is told at once; the album's answer
          // comes later and goes to the log.
          UIViewControllerToast::showMessage("保存成功");
          os::services::PhotoAlbum::writeImageToSavedPhotosAlbum(image, [weak, image](const os::ErrorRef& error) {
            if (auto s = weak.lock()) s->image_didFinishSavingWithError_contextInfo(image, error);
            else os::log(error ? "保存失败" : "保存成功");
          });
        });
      });
  task->resume();
}

void PXMyWebViewController::image_didFinishSavingWithError_contextInfo(const os::gfx::ImageRef&,
                                                                       const os::ErrorRef& error) {
  os::log(error ? "保存失败" : "保存成功");
}
