/*
 * Assembles the sample world and builds the JSON objects its handlers answer with. Start-up has
 * two steps: one registers the features' commands on the server, the other connects the features
 * that speak to rooms or users to the messaging relay. The typed samples then turn their fields
 * into dictionaries: a user can become an anchor, and an anchor fills either a live-list entry or
 * a room reply. Texts that may be absent go through one helper that leaves out empty ones, while
 * numbers and flags are written even when zero or false.
 */
#include "devserver/world/SampleWorld.h"

#include "devserver/world/Broadcast.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Moderation.h"
#include "devserver/world/Pockets.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/Store.h"
#include "devserver/world/Vendor.h"
#include "devserver/world/Overlay.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/Room.h"

namespace devserver::world {

namespace {
// An empty text means "not given": the key is left out rather than sent as "", so a reader has to
// cope with its absence.
void setIfAny(os::Dictionary& d, const char* key, const std::string& value) {
  if (!value.empty()) d.set(key, value);
}
}  // namespace

// The order matters where a line notes it: receipts need the store's key, and moderation and the
// wallet build on what earlier installs set up. Launch gets all the settings, while the vendor and
// the lives get only their own part.
void installSampleWorld(DevServer& server, const WorldSettings& settings) {
  installLaunch(server, settings);
  installAccounts(server);
  installVendor(server, settings.weChatNewcomer);  // the WeChat sign-in and binding, on the accounts
  installUpload(server);
  installStore(server);     // the purchase store, a party of its own
  installReceipts(server);  // on the store's public key
  installElves(server);
  installMessaging(server);
  installLive(server, settings.live);
  installFeeds(server);
  installPockets(server);
  installOverlay(server);
  installModeration(server);  // after the lives and feeds: it takes over some of their kinds
  installGifts(server);
  installWallet(server);  // after the accounts: their session replies carry the wallet's balances
  installMe(server);
  installPages(server);
}

void linkSampleWorldRelay(DevServer& server, ImRelay& relay) {
  linkMessagingRelay(server, relay);  // the blacklist, and chat pictures
  linkRoomChatRelay(server, relay);
  linkModerationRelay(server, relay);
  linkOverlayRelay(server, relay);  // likes
  // New and emptied red pockets reach the rooms.
  linkPocketsRelay(server, relay);
  linkGiftsRelay(server, relay);
  // The end of an anchor's live reaches its room; a private live's invitation its guest.
  linkBroadcastRelay(server, relay);
}

// The given fields are added after "state", so a reply with no fields is just {"state": true}.
os::Dictionary ok(const os::Dictionary& fields) {
  os::Dictionary d{{"state", true}};
  for (const auto& [k, v] : fields) d.set(k, v);
  return d;
}

os::Dictionary refused(const std::string& msg) { return os::Dictionary{{"state", false}, {"msg", msg}}; }

std::string timeText(std::time_t t) {
  std::tm tm{};
  // localtime_r fills the caller's own tm, so handlers on different threads don't share a buffer
  // as they would with localtime. The text is 19 characters for a four-digit year, well within
  // buf.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Fields not set here keep the struct's defaults: level 1, gender 1, no diamonds or coins. Head
// and city stay empty, so user() leaves them out.
SampleUser demoUser() {
  SampleUser u;
  u.uid = kDemoUid;
  u.nickName = kDemoNickName;
  u.loginKey = kDemoLoginKey;
  u.phone = kDemoPhone;
  return u;
}

os::Dictionary SampleAnchor::dictionary() const {
  os::Dictionary d{{"uid", uid}, {"name", name}, {"level", level}, {"focus", focus}};
  setIfAny(d, "head", head);
  setIfAny(d, "headHD", headHD);
  setIfAny(d, "city", city);
  return d;
}

os::Dictionary SampleUser::user() const {
  os::Dictionary d{{"uid", uid}, {"nickName", nickName}, {"gender", gender}, {"level", level}};
  setIfAny(d, "head", head);
  setIfAny(d, "city", city);
  return d;
}

// The balances stand apart from user(), so a reply that should show them has to add this object
// too.
os::Dictionary SampleUser::account() const { return os::Dictionary{{"diamond", diamond}, {"coin", coin}}; }

os::Dictionary SampleUser::userValue() const { return os::Dictionary{{"fansNum", fansNum}, {"focusNum", focusNum}}; }

// headHD and focus keep their defaults, as a user has neither: the anchor's dictionary() then has
// no "headHD" and says "focus" is false.
SampleAnchor SampleUser::asAnchor() const {
  SampleAnchor a;
  a.uid = uid;
  a.name = nickName;
  a.head = head;
  a.city = city;
  a.level = level;
  return a;
}

// The anchor is spread flat into the entry, so "uid" and "name" are the anchor's while "id" is the
// live's. Its focus and headHD are not carried.
os::Dictionary SampleLive::listEntry() const {
  os::Dictionary d{{"id", id},
                   {"uid", anchor.uid},
                   {"name", anchor.name},
                   {"level", anchor.level},
                   {"title", title},
                   {"type", type},
                   {"status", status},
                   {"watchCount", watchCount},
                   {"enterFee", enterFee},
                   {"pwd", pwd}};
  setIfAny(d, "head", anchor.head);
  setIfAny(d, "city", anchor.city);
  setIfAny(d, "cover", cover);
  setIfAny(d, "startTime", startTime);
  setIfAny(d, "url", url);
  setIfAny(d, "httpUrl", httpUrl);
  return d;
}

// Unlike a list entry, the reply nests the anchor under its own key. "state" says the request
// succeeded; "status" is the room's own flag.
os::Dictionary SampleRoom::reply() const {
  os::Dictionary d = ok({{"anchor", anchor.dictionary()},
                         {"liveId", liveId},
                         {"title", title},
                         {"status", status},
                         {"type", type},
                         {"cost", cost},
                         {"hasPwd", hasPwd},
                         {"admin", admin},
                         {"black", black},
                         {"forbid", forbid}});
  setIfAny(d, "url", url);
  setIfAny(d, "streamName", streamName);
  setIfAny(d, "conversationId", conversationId);
  // Tests whether a figure is set, not its value: an ended live that earned nothing still sends
  // "income" 0, while a room without the figure has no such key.
  if (income) d.set("income", *income);
  if (timeLong) d.set("timeLong", *timeLong);
  return d;
}

}  // namespace devserver::world
