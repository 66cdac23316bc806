/*
 * Reports shares to the server and lets a web page ask the app for an operation. injectJS makes a
 * picture in the page open a jscallbackoc address, and performJSMethodWithURL takes such an
 * address apart and calls the named operation on a controller. Both depend on one address form:
 * '_' stands for ':' in the name, '*' ends the name, and '$' separates the arguments.
 */
#include <set>

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXShareManager.h"
#include "app/share/ShareContent.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/core/Log.h"
#include "os/services/WebView.h"

namespace {

// Takes one target at a time: a sum of two, such as 3, gives "none".
std::string shareToName(std::int32_t target) {
  switch (target) {
    case 1: return "wechat";
    case 2: return "pengyouquan";
    case 4: return "weibo";
    case 8: return "qq-QQ";
    case 16: return "qqzone-QQ";
    default: return "none";
  }
}

// Gives at least one piece, so pieces[0] exists even for an empty text, and keeps empty pieces:
// "a**b" gives "a", "" and "b". The separator must not be empty, or the loop would not end.
std::vector<std::string> split(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + sep.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The operations of the web page screen that pages may call through the bridge, as
// the link names them. A page is outside content: it gets these and nothing else,
// whatever else the screen could be sent by name.
const std::set<std::string>& bridgeOperations() {
  // Names are listed with their colon, because the check comes after '_' has become ':'.
  static const std::set<std::string> ops{"saveImage:"};
  return ops;
}

}  // namespace

void PXAppUtils::shareLogWithShareContent(const std::shared_ptr<ShareContent>& content) {
  if (!content) return;
  // The list ends before the first missing value.
  const std::pair<const char*, os::Value> pairs[] = {
      {"uid", os::Value(PXUserInfoManager::currentUid())},
      {"shareId", os::Value(static_cast<long long>(content->sid))},
      {"shareCode", content->code},
      {"shareUrl", content->url},
      {"shareTo", os::Value(shareToName(content->shareTo))},
  };
  os::Dictionary params;
  for (const auto& [key, value] : pairs) {
    // A nil code therefore drops shareUrl and shareTo as well, and uid and shareId go out alone.
    if (value.isNil()) break;
    params.set(key, value);
  }
  api::post("logs.shareInfo", params);
}

void PXAppUtils::injectJS(os::services::WebView& webView) {
  const std::string qr = "http://" + PXShareKeys::storagePublicHost() + "/mobile/contact/erweima.png";
  // This defines the function and the next call runs it. The handler goes on the third picture, so
  // a page with fewer than three is left alone.
  webView.stringByEvaluatingJavaScriptFromString(
      "function getImages(){"
      "var objs = document.getElementsByTagName(\"img\");"
      "if (objs.length > 2) {"
      "objs[2].onclick=function(){"
      "document.location.href=\"jscallbackoc://saveImage_*" + qr + "\";"
      "};"
      "}"
      "return objs.length;"
      "};");
  webView.stringByEvaluatingJavaScriptFromString("getImages()");
  webView.stringByEvaluatingJavaScriptFromString("document.documentElement.style.webkitUserSelect='none';");
  webView.stringByEvaluatingJavaScriptFromString("document.documentElement.style.webkitTouchCallout='none';");
}

void PXAppUtils::performJSMethodWithURL_protocolName_performViewController(
    const std::string& url, const std::string& protocolName, const std::shared_ptr<os::Object>& controller) {
  // The length check keeps substr in range. The prefix is not compared, so the caller must pass
  // the one the address begins with.
  if (!controller || url.size() < protocolName.size()) return;
  std::vector<std::string> pieces = split(url.substr(protocolName.size()), "*");
  std::string name = pieces[0];
  for (char& c : name)
    if (c == '_') c = ':';
  if (!bridgeOperations().count(name)) {
    os::log("jscallbackoc: a page asked for an operation it is not offered");
    return;
  }
  std::vector<std::string> texts;
  if (pieces.size() == 2) texts = split(pieces[1], "$");
  // The selector's own form: keyword parts joined by '_', the final colon dropped.
  std::string selector = name;
  if (!selector.empty() && selector.back() == ':') selector.pop_back();
  for (char& c : selector)
    if (c == ':') c = '_';
  os::Array objects;
  for (const auto& t : texts) objects.push_back(os::Value(t));
  os::ErrorRef error;
  NSObjectExtension::performSelector_withObjects(*controller, selector, objects, &error);
  if (error) os::log("jscallbackoc: the operation could not run");
}
