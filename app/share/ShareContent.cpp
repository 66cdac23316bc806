/*
 * Turns a server dictionary into a share content object and registers its fields as named
 * properties.
 */
#include "app/share/ShareContent.h"

OS_REGISTER(ShareContent) {
  c.property("sid", &ShareContent::sid)
      .property("code", &ShareContent::code, "NSString")
      .property("title", &ShareContent::title, "NSString")
      .property("content", &ShareContent::content, "NSString")
      .property("url", &ShareContent::url, "NSString")
      .property("shareTo", &ShareContent::shareTo);
}

namespace {

// Numbers become their text form; any other type becomes a missing value, so these fields hold a
// text or nothing.
os::Value textOf(const os::Value& v) {
  if (v.isString()) return v;
  if (v.isNumber()) return os::Value(v.description());
  return {};
}

}  // namespace

std::shared_ptr<ShareContent> ShareContent::contentWithDictionary(const os::Dictionary& dict) {
  auto c = std::make_shared<ShareContent>();
  // An id that does not read as an integer leaves sid at its default.
  if (auto id = dict.get("id").integerReading()) c->sid = *id;
  c->code = textOf(dict.get("code"));
  c->title = textOf(dict.get("title"));
  c->content = textOf(dict.get("content"));
  c->url = textOf(dict.get("url"));
  return c;
}
