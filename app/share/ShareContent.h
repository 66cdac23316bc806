#pragma once
// ShareContent — the texts of one share: the template's id and kind on the server,
// the title, the text and the link, and the target it was sent to. Texts are
// os::Value: a template may lack any of them (nil), and the share log stops at the
// first missing one.

#include <cstdint>
#include <memory>
#include <string>

#include "os/core/Object.h"

class ShareContent : public os::Object {
  OS_CLASS(ShareContent, os::Object)
 public:
  std::int64_t sid = 0;  // the template's id on the server; 0 for a built-in one
  os::Value code;        // the share kind ("live_public", ...)
  os::Value title;
  os::Value content;
  os::Value url;
  // 1 WeChat chat, 2 WeChat moments, 4 Weibo, 8 QQ chat, 16 QZone, 32 copy link; 0
  // until a caller sets it.
  std::int32_t shareTo = 0;

  // A content from a "mobile.getShareInfo" result: "id" goes to `sid`, "code",
  // "title", "content" and "url" to their fields. Texts that came as numbers are
  // kept as their text; other kinds are dropped.
  static std::shared_ptr<ShareContent> contentWithDictionary(const os::Dictionary& dict);

  // The texts as plain strings ("" when missing).
  std::string titleText() const { return title.isString() ? title.str() : std::string(); }
  std::string contentText() const { return content.isString() ? content.str() : std::string(); }
  std::string urlText() const { return url.isString() ? url.str() : std::string(); }
};

using ShareContentRef = std::shared_ptr<ShareContent>;
