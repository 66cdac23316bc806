#pragma once
// The live rooms' chat in the sample world: the paid danmaku ("msg.sendDanmaku", one
// diamond a line from the server's wallet, announced to the room as a room message
// of type 4), the announcement of a signed-in user entering a room (type 6, after a
// successful "live.enterLeave" type 1) and server room messages published to a
// room's conversation.

#include <string>

#include "os/core/Value.h"

namespace devserver {
class DevServer;
class ImRelay;
}  // namespace devserver

namespace devserver::world {

// What a danmaku costs, and the reply when the wallet is short.
inline constexpr long long kDanmakuPrice = 1;
inline constexpr int kNotEnoughDiamondsResult = 600;
inline constexpr const char* kNotEnoughDiamondsText = "您的钻石不足，请充值";

// The room conversation of a live ("room-<liveId>").
std::string roomConversationOf(long long liveId);

// Answers "msg.sendDanmaku" for a signed-in sender (its own uid, a live on the air;
// another live is refused with "直播不存在" and nothing charged): takes the
// price from the sender's diamonds and publishes the line to the room through the
// relay; announces entries to the rooms. The relay must outlive the server's use of it.
void linkRoomChatRelay(DevServer& server, ImRelay& relay);

// Sets the "name", "level" and "head" of a room message about `uid` from the world's
// accounts.
void describeUser(const DevServer& server, const std::string& uid, os::Dictionary& line);

// Publishes a room message (the body of a type-30 envelope) to a room conversation
// from the server.
void publishRoomMessage(ImRelay& relay, const std::string& conversationId, const os::Dictionary& body);

}  // namespace devserver::world
