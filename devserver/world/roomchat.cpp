// The live rooms' chat in the sample world.
#include <ctime>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Moderation.h"
#include "devserver/world/Room.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "os/core/Text.h"

namespace devserver::world {

// A room line about a user carries the user's name, level and picture.
void describeUser(const DevServer& server, const std::string& uid, os::Dictionary& line) {
  auto accounts = accountsOf(server);
  if (auto account = accounts ? accounts->user(uid) : std::nullopt) {
    line.set("name", account->name);
    line.set("level", account->level);
    if (std::string head = accounts->headOf(*account); !head.empty()) line.set("head", head);
  }
}

std::string roomConversationOf(long long liveId) { return "room-" + std::to_string(liveId); }

bool speaksInRoom(const DevServer& server, const CallRecord& call, const std::string& uid, long long liveId) {
  const std::string key = call.common.get("loginKey").plainText();
  if (!uid.empty() && !key.empty() && key == internalSessionKey(server, uid)) return true;
  return mayJoinRoom(server, uid, roomConversationOf(liveId));
}

std::optional<std::string> paidLineRefusal(DevServer& server, const CallRecord& call, const std::string& uid,
                                           long long liveId) {
  if (!speaksInRoom(server, call, uid, liveId)) return kNotInRoomText;
  if (isSilenced(server, liveId, uid)) return kSilencedText;
  return std::nullopt;
}

std::string roomEnvelope(const os::Dictionary& body) {
  return os::json::write(os::Value(os::Dictionary{{"type", 30}, {"body", body}})).text;
}

void publishRoomMessage(ImRelay& relay, const std::string& conversationId, const os::Dictionary& body) {
  relay.publishToRoom(conversationId, roomEnvelope(body));
}

void linkRoomChatRelay(DevServer& server, ImRelay& relay) {
  ImRelay* r = &relay;
  DevServer* s = &server;
  server.setHandler("msg.sendDanmaku", [r, s](const CallRecord& call) {
    os::Dictionary p = call.params.dict();
    // A danmaku goes out under the sender's name and costs its diamonds: only the
    // signed-in sender may send one.
    std::string uid = signedInCaller(*s, call);
    if (uid.empty() || p.get("uid").plainText() != uid) return Reply::json(refused("登录已失效，请重新登录"));
    long long liveId = static_cast<long long>(p.get("liveId").numericValue().value_or(0));
    std::string text = p.get("body").plainText();
    if (liveId <= 0 || text.empty()) return Reply::json(refused("发送失败"));
    // A danmaku flies across every member's screen: no longer than a line of the bar.
    if (os::text::utf16Length(text) > kMaxDanmakuUnits) return Reply::json(refused(kDanmakuTooLongText));
    // Only a room on the air hears a danmaku: nothing is charged for one that would not.
    if (!isRunningLive(*s, liveId)) return Reply::json(refused("直播不存在"));
    if (auto why = paidLineRefusal(*s, call, uid, liveId)) return Reply::json(refused(*why));
    os::Dictionary line{{"uid", uid}, {"type", 4}, {"body", text}, {"roomId", liveId}, {"time", timeText()}};
    describeUser(*s, uid, line);
    const std::string envelope = roomEnvelope(line);
    if (!ImRelay::fitsRoom(envelope)) return Reply::json(refused(kNotDeliveredText));
    Wallet& wallet = walletOf(*s);
    if (!wallet.spendDiamonds(uid, kDanmakuPrice))
      return Reply::json(os::Dictionary{
          {"state", false}, {"result", kNotEnoughDiamondsResult}, {"msg", kNotEnoughDiamondsText}});
    if (!r->deliverToRoom(roomConversationOf(liveId), envelope)) {
      wallet.addDiamonds(uid, kDanmakuPrice);
      return Reply::json(refused(kNotDeliveredText));
    }
    return Reply::json(ok({{"balance", wallet.diamonds(uid)}}));
  });

  // The room hears of every signed-in user who enters it (type 6); the entering user
  // recognises its own announcement by the conversation id.
  onRoomEntry(server, [r, s](const std::string& uid, long long liveId, os::Dictionary& answer) {
    std::string room = answer.get("conversationId").plainText();
    if (room.empty()) room = roomConversationOf(liveId);
    os::Dictionary line{{"uid", uid},          {"type", 6},          {"body", kEntryText},
                        {"roomId", liveId},     {"roomNum", answer.get("num").toInt()},
                        {"time", timeText()},   {"conversationId", room}};
    describeUser(*s, uid, line);
    publishRoomMessage(*r, room, line);
  });

  // A room on the air, a live from the app as much as the world's own, tells its
  // members its watcher count whenever its people change: the anchor's header and
  // every viewer's show who is there now.
  onRoomCountChange(server, [r, s](long long liveId) {
    if (!isRunningLive(*s, liveId)) return;
    publishRoomMessage(*r, roomConversationOf(liveId),
                       os::Dictionary{{"uid", "10000"}, {"type", 7}, {"roomId", liveId},
                                      {"roomNum", roomWatchCount(*s, liveId)}, {"time", timeText()}});
  });
}

}  // namespace devserver::world
