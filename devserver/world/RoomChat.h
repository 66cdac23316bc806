#pragma once
// The live rooms' chat in the sample world: the paid danmaku ("msg.sendDanmaku", one
// diamond a line from the server's wallet, announced to the room as a room message
// of type 4), the announcement of a signed-in user entering a room (type 6, after a
// successful "live.enterLeave" type 1), the watcher count a room tells its members when
// its people change (type 7) and server room messages published to a room's
// conversation.

#include <cstddef>
#include <optional>
#include <string>

#include "os/core/Value.h"

namespace devserver {
class DevServer;
class ImRelay;
struct CallRecord;
}  // namespace devserver

namespace devserver::world {

// What a danmaku costs, and the reply when the wallet is short.
inline constexpr long long kDanmakuPrice = 1;
// The longest danmaku: a line of the room's send bar, in UTF-16 units as the bar counts
// them. A longer one is refused with kDanmakuTooLongText, at no cost.
inline constexpr std::size_t kMaxDanmakuUnits = 30;
inline constexpr const char* kDanmakuTooLongText = "一次最多输入30个字哦";
// The refusal of a line or a red pocket from someone not let into the room.
inline constexpr const char* kNotInRoomText = "请先进入直播间";
// The refusal of a paid line from a member silenced in the room.
inline constexpr const char* kSilencedText = "您在此直播间的发言已被禁止";
// The refusal of a paid line the room could not be given (too long for the messaging
// service, or the service did not take it): nothing is charged for it.
inline constexpr const char* kNotDeliveredText = "发送失败，请稍后再试";
inline constexpr int kNotEnoughDiamondsResult = 600;
inline constexpr const char* kNotEnoughDiamondsText = "您的钻石不足，请充值";

// What a room's entry line says after the name of who came in, as the viewer's own
// entry line does.
inline constexpr const char* kEntryText = "来了";

// The room conversation of a live ("room-<liveId>").
std::string roomConversationOf(long long liveId);

// Answers "msg.sendDanmaku" for a signed-in sender (its own uid, a live on the air;
// another live is refused with "直播不存在" and nothing charged) who may put paid lines
// into the room (paidLineRefusal) with a line of at most kMaxDanmakuUnits: takes the
// price from the sender's diamonds and delivers the line to the room through the relay
// (ImRelay::deliverToRoom); a line the room does not get costs nothing and is refused
// with kNotDeliveredText. Announces entries and watcher counts to the rooms. The relay
// must outlive the server's use of it.
void linkRoomChatRelay(DevServer& server, ImRelay& relay);

// Whether `uid`, the signed-in caller of `call`, may put lines and red pockets into the
// room of live `liveId`: those let into the room (mayJoinRoom, Messaging.h), and the
// world's own users, whom the server itself speaks for (its room traffic, with the
// key of internalSessionKey).
bool speaksInRoom(const DevServer& server, const CallRecord& call, const std::string& uid, long long liveId);

// Why `uid`, the signed-in caller of `call`, may not put a paid line (a danmaku, a gift,
// a red pocket) into the room of live `liveId`: not let into it (kNotInRoomText), or
// silenced there (kSilencedText); nothing when it may. The room's rule, the world's
// as much as the app's: the broker refuses a silenced member's own lines too.
std::optional<std::string> paidLineRefusal(DevServer& server, const CallRecord& call, const std::string& uid,
                                           long long liveId);

// The envelope (type 30) of a room message, as the room gets it.
std::string roomEnvelope(const os::Dictionary& body);

// Sets the "name", "level" and "head" of a room message about `uid` from the world's
// accounts.
void describeUser(const DevServer& server, const std::string& uid, os::Dictionary& line);

// Publishes a room message (the body of a type-30 envelope) to a room conversation
// from the server.
void publishRoomMessage(ImRelay& relay, const std::string& conversationId, const os::Dictionary& body);

}  // namespace devserver::world
