/*
 * Produces the finished title, text and link of a share. Both public shareText... methods end in
 * shareText, which picks a template through the cached getter of a known kind, or asks the server
 * directly for any other kind, and fills the placeholders into the result. cached() tries the
 * server first and the built-in text second, so a known kind gets a template even without a
 * network. The four slots are cleared at the end of shareText, so the cache does not outlive that
 * call.
 */
#include "app/share/PXTextManager.h"

#include "app/net/Api.h"
#include "app/net/APIServer.h"
#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "os/runloop/ThreadCheck.h"

OS_REGISTER(PXTextManager) {}

namespace {

void replaceAllInText(std::string& text, const std::string& what, const std::string& with) {
  // find() matches an empty text at every position, so without this check the loop would not end.
  if (what.empty()) return;
  // The search resumes behind the inserted text. A name that itself contains "${name}" is
  // therefore inserted once and not expanded again, which also guarantees that the loop ends.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// Replaces in a text value; a missing text stays missing.
os::Value replaced(const os::Value& text, const std::vector<std::pair<std::string, std::string>>& pairs) {
  if (!text.isString()) return text;
  std::string s = text.str();
  // Each pair works on the text left by the pairs before it, so their order counts.
  for (const auto& [what, with] : pairs) replaceAllInText(s, what, with);
  return os::Value(s);
}

std::string apiHost() { return PXAPIHost(); }

}  // namespace

std::shared_ptr<PXTextManager> PXTextManager::instance() {
  OS_ASSERT_MAIN_THREAD();
  auto session = currentUserSession();
  if (!session) return nullptr;
  // The cast gives null when the session's text manager is absent or of another class, so callers
  // have to check the result even when signed in.
  return std::dynamic_pointer_cast<PXTextManager>(session->textMgr());
}

ShareContentRef PXTextManager::builtInContent(const std::string& kind) {
  auto c = std::make_shared<ShareContent>();
  c->code = kind;
  if (kind == kLivePublic) {
    c->title = "【Kelva直播】国内首款私密播神器^@^";
    c->content = "Kelva熟了，主播红了。${name}正在直播，一起围观吧！";
    // The live links end in "?" because shareText appends the query directly, with no separator of
    // its own.
    c->url = "http://" + apiHost() + "/liveShare/liveBroadcast.html?";
  } else if (kind == kLivePrivate) {
    c->title = "【Kelva直播】国内首款私密播神器^@^";
    c->content = "最私密的视频，给最亲密的你！${name}想你了，来看看吧ta吧？";
    c->url = "http://" + apiHost() + "/liveShare/liveBroadcast.html?";
  } else if (kind == kAppInvite) {
    c->title = "Kelva直播";
    c->content = "我加入了Kelva直播，赶快加入，一起体验私密直播的乐趣！";
    c->url = "http://" + apiHost() + "/";
  } else if (kind == kInviteCode) {
    c->title = "Kelva直播，首款私密直播神器";
    c->content = "来这直播赚点钱，买个更好的手机去直播";
    c->url = "http://" + apiHost() + "/mobile/invate/invate_index.jsp?";
  } else {
    return nullptr;
  }
  return c;
}

ShareContentRef PXTextManager::shareContentRequestWithCode(const std::string& kind) {
  os::Dictionary params;
  params.set("type", 1);
  params.set("uid", PXUserInfoManager::currentUid());
  params.set("code", kind);
  api::Reply reply = api::postSync("mobile.getShareInfo", params, 2);
  // A failed call and a reply of the wrong shape both become null, the one signal cached() needs
  // to turn to the built-in text.
  if (!reply.ok() || !reply.result.isDictionary()) return nullptr;
  return ShareContent::contentWithDictionary(reply.result.dict());
}

// The slot is taken by reference so that the fetched or built-in template is stored in the member
// itself. A filled slot is returned without a request.
ShareContentRef PXTextManager::cached(ShareContentRef& slot, const std::string& kind) {
  if (!slot) slot = shareContentRequestWithCode(kind);
  if (!slot) slot = builtInContent(kind);
  return slot;
}

// A template obtained through one of these getters stays cached until the next shareText call,
// which clears all four slots.
ShareContentRef PXTextManager::publicLiveShareContent() { return cached(publicLive_, kLivePublic); }
ShareContentRef PXTextManager::secretLiveShareContent() { return cached(secretLive_, kLivePrivate); }
ShareContentRef PXTextManager::appShareContent() { return cached(app_, kAppInvite); }
ShareContentRef PXTextManager::inviteShareContent() { return cached(invite_, kInviteCode); }

ShareContentRef PXTextManager::shareTextType_city_name_lid_inviteCode(const std::string& kind, const std::string& city,
                                                                      const std::string& name, std::int64_t lid,
                                                                      std::int64_t inviteCode) {
  return shareText(kind, city, name, lid, inviteCode, std::nullopt);
}

ShareContentRef PXTextManager::shareTextType_city_name_lid_inviteCode_uid(const std::string& kind,
                                                                          const std::string& city,
                                                                          const std::string& name, std::int64_t lid,
                                                                          std::int64_t inviteCode,
                                                                          const std::string& uid) {
  return shareText(kind, city, name, lid, inviteCode, uid);
}

ShareContentRef PXTextManager::shareText(const std::string& kind, const std::string& cityIn, const std::string& nameIn,
                                         std::int64_t lid, std::int64_t inviteCode,
                                         const std::optional<std::string>& uid) {
  OS_ASSERT_MAIN_THREAD();
  const std::string city = cityIn.empty() ? " " : cityIn;
  const std::string name = nameIn.empty() ? " " : nameIn;
  const std::vector<std::pair<std::string, std::string>> titlePairs{{"${city}", city}, {"${name}", name}};
  std::vector<std::pair<std::string, std::string>> contentPairs = titlePairs;
  // Without a user id the pair is left out, so a "${uid}" in the text stays as it is. Titles get
  // only the city and the name.
  if (uid) contentPairs.push_back({"${uid}", *uid});

  ShareContentRef result;
  ShareContentRef tmpl;
  if (kind == kLivePublic) tmpl = publicLiveShareContent();
  else if (kind == kLivePrivate) tmpl = secretLiveShareContent();
  else if (kind == kAppInvite) tmpl = appShareContent();
  else if (kind == kInviteCode) tmpl = inviteShareContent();

  if (tmpl) {
    // The texts are filled into a new object, so the template keeps its placeholders.
    result = std::make_shared<ShareContent>();
    result->sid = tmpl->sid;
    result->code = tmpl->code;
    result->title = replaced(tmpl->title, titlePairs);
    if (kind == kInviteCode) contentPairs.push_back({"${inviteCode}", std::to_string(inviteCode)});
    result->content = replaced(tmpl->content, contentPairs);
    std::string link = tmpl->urlText();
    // With lid 42 a link ending in "?" becomes "?lid=42&_wv=3"; with invitation code 7 it becomes
    // "?uid=7". The app invitation link is left unchanged.
    if (kind == kLivePublic || kind == kLivePrivate) link += "lid=" + std::to_string(lid) + "&_wv=3";
    else if (kind == kInviteCode) link += "uid=" + std::to_string(inviteCode);
    // A template without a link keeps it missing, rather than empty, when nothing was appended.
    result->url = tmpl->url.isString() || !link.empty() ? os::Value(link) : os::Value();
  } else {
    // A kind the server defines: its own template, texts filled in, link unchanged.
    result = shareContentRequestWithCode(kind);
    if (result) {
      result->title = replaced(result->title, titlePairs);
      result->content = replaced(result->content, contentPairs);
    }
  }
  // The templates are asked for again on the next call.
  publicLive_.reset();
  secretLive_.reset();
  app_.reset();
  invite_.reset();
  return result;
}
