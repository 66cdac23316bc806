#pragma once
// PXTextManager — the texts of a share. The server keeps a template per share kind
// ("mobile.getShareInfo"); the manager fetches it (synchronously, on the calling
// thread), falls back to a built-in template for the four kinds it knows, fills in
// the placeholders ${city}, ${name}, ${uid} and ${inviteCode} and adds the kind's
// part of the link.
//
// One per signed-in user, held by the session container (made there by class name);
// reached through instance(). Main thread only.
//
//   auto text = PXTextManager::instance()->shareTextType_city_name_lid_inviteCode("live_public", city, name, lid, 0);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/share/ShareContent.h"
#include "os/core/Object.h"

class PXTextManager : public os::Object {
  OS_CLASS(PXTextManager, os::Object)
 public:
  static constexpr const char* kLivePublic = "live_public";
  static constexpr const char* kLivePrivate = "live_private";
  static constexpr const char* kAppInvite = "pexora_invite";
  static constexpr const char* kInviteCode = "invite_code";

  // The current session's manager; null before the session exists.
  static std::shared_ptr<PXTextManager> instance();

  // The share texts of a kind for a city, a name (empty ones become " "), a live id
  // and an invitation code. Null only for a kind the server defines whose template
  // cannot be fetched. Every call asks the server again.
  ShareContentRef shareTextType_city_name_lid_inviteCode(const std::string& kind, const std::string& city,
                                                         const std::string& name, std::int64_t lid,
                                                         std::int64_t inviteCode);
  // The same, with every "${uid}" of the text replaced by the user id.
  ShareContentRef shareTextType_city_name_lid_inviteCode_uid(const std::string& kind, const std::string& city,
                                                             const std::string& name, std::int64_t lid,
                                                             std::int64_t inviteCode, const std::string& uid);

  // The server's template of the kind, or null (no network, an error, a reply whose
  // "state" is not true). Blocks the calling thread for at most 2 s.
  ShareContentRef shareContentRequestWithCode(const std::string& kind);

  // The cached template of each known kind: fetched, or built in, when none is
  // cached.
  ShareContentRef publicLiveShareContent();
  ShareContentRef secretLiveShareContent();
  ShareContentRef appShareContent();
  ShareContentRef inviteShareContent();

  // The built-in template of a known kind (null for any other kind).
  static ShareContentRef builtInContent(const std::string& kind);

 private:
  ShareContentRef cached(ShareContentRef& slot, const std::string& kind);
  ShareContentRef shareText(const std::string& kind, const std::string& city, const std::string& name,
                            std::int64_t lid, std::int64_t inviteCode, const std::optional<std::string>& uid);

  ShareContentRef publicLive_, secretLive_, app_, invite_;
};
