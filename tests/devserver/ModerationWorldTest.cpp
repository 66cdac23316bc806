// Administrators and silences of the sample world's rooms against a real broker:
// who may do what, the room messages 31-34 the room hears, and what the card and
// the room entry then say about the user.
#include <gtest/gtest.h>

#include <string>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Moderation.h"
#include "devserver/world/RoomChat.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace moderation_world_test {

namespace world = devserver::world;
namespace topics = os::im::topics;

// Kept as text because uids go into the parameters as strings, while the live id below is a number
// and goes in as one.
constexpr const char* kAnchor = "20001";  // anchor of the sample live 1001
constexpr long long kLive = 1001;

// Builds the parameters of "admin.operate": type 1 appoints, 2 removes an administrator, 3
// silences and 4 lifts a silence. "uid" is only the caller the parameters claim; who really signs
// is chosen by the caller name given to callSignedIn. With inRoom false there is no "lid", which a
// silence needs but a removal does not.
os::Dictionary operate(const std::string& uid, int type, const std::string& tid, bool inRoom = true) {
  os::Dictionary p{{"type", type}, {"uid", uid}, {"tid", tid}};
  if (inRoom) p.set("lid", kLive);
  return p;
}

TEST(ModerationWorldTest, OnlyTheAnchorAppointsAndAdministratorsSilenceWhatTheRoomThenHears) {
  px::test::RelayedDevServer w;
  auto& [broker, server, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkModerationRelay(*server, relay);
  px::test::RawConnection room(broker.port(), "10004", "10004:PHONE:t");
  ASSERT_TRUE(room.connected());
  // The watcher subscribes before the first step, so its received list starts with the first
  // announcement and can be indexed from there.
  ASSERT_EQ(room.subscribe(topics::roomFilter("room-1001")), 1);

  // The rows run in order against one world and build on each other. 10002 is refused at first for
  // not being an administrator, is appointed by the fourth row, and only then gets "禁言成功" for the
  // same silence. Moving a row changes the answers expected after it.
  struct Step {
    // The account that signs the request. It differs from the "uid" parameter only in the third
    // row, which must be refused for that reason.
    const char* caller;
    os::Dictionary params;
    const char* answer;  // "result" on success, "msg" on refusal
    bool ok;
    int announced;       // room message type, 0 none
  } steps[] = {
      {"10002", operate("10002", 3, "10003"), "您没有管理权限", false, 0},
      {"10002", operate("10002", 1, "10003"), "只有主播可以设置管理员", false, 0},
      {"10002", operate(kAnchor, 1, "10002"), "登录已失效，请重新登录", false, 0},  // "uid" names another user
      {kAnchor, operate(kAnchor, 1, "10002"), "设置管理员成功", true, 31},
      {kAnchor, operate(kAnchor, 1, "10002"), "该用户已是管理员", false, 0},
      {"10002", operate("10002", 3, "10003"), "禁言成功", true, 33},
      {"10002", operate("10002", 3, "10003"), "该用户已被禁言", false, 0},
      {"10002", operate("10002", 3, kAnchor), "不能对主播操作", false, 0},
      {"10002", operate("10002", 2, "10003"), "只有主播可以设置管理员", false, 0},
      {kAnchor, operate(kAnchor, 4, "10003"), "解除禁言成功", true, 34},
      {kAnchor, operate(kAnchor, 3, "10003", false), "直播不存在", false, 0},
  };
  // Counts the messages the room should have heard so far, so the newest one sits at index
  // announcements - 1. The loop ends with 3: types 31, 33 and 34 at indexes 0, 1 and 2.
  int announcements = 0;
  for (auto& s : steps) {
    auto reply = px::test::callSignedIn(*server, s.caller, "admin.operate", s.params);
    SCOPED_TRACE(std::string(s.caller) + " " + os::json::write(os::Value(s.params)).text);
    EXPECT_EQ(reply.get("state").toBool(), s.ok);
    // A reply carries its text under "result" or "msg" depending on the outcome, so the expected
    // outcome also picks the key to read.
    EXPECT_EQ(reply.get(s.ok ? "result" : "msg").str(), s.answer);
    // A refusal is not waited on. A message it sent by mistake would still show, because it would
    // take the index where the next announced step expects its own.
    if (!s.announced) continue;
    // Waits for the running total, not for one more message. It asserts because the next line
    // indexes the list and would run past its end if the message had not come.
    ASSERT_TRUE(room.waitForMessages(++announcements));
    auto got = room.received()[announcements - 1];
    EXPECT_EQ(got.topic, topics::roomFromServer("room-1001"));
    auto envelope = os::json::parse(got.payload).value.dict();
    // There are two types: 30 on the envelope, the same for the announcements checked here, and
    // the one in the body that tells an appointment from a silence.
    EXPECT_EQ(envelope.get("type").toInt(), 30);
    auto body = envelope.get("body").dict();
    EXPECT_EQ(body.get("type").toInt(), s.announced);
    // The body names the user acted upon, not the one who acted.
    EXPECT_EQ(body.get("uid").str(), s.params.get("tid").str());
    EXPECT_EQ(body.get("roomId").toInt(), kLive);
  }

  // The card and the room entry know the administrator.
  auto card = px::test::callSignedIn(*server, "10004", "user.infoFree",
                     os::Dictionary{{"type", 3}, {"uid", "10004"}, {"tid", "10002"}, {"anchorId", kAnchor},
                                    {"liveId", kLive}});
  EXPECT_TRUE(card.get("state").toBool());
  // The card is asked for by 10004, an ordinary viewer, about 10002. The relation is the one to
  // the anchor named in "anchorId".
  EXPECT_TRUE(card.get("relationAdmin").toBool());
  // 10002 was never silenced; the silence above fell on 10003.
  EXPECT_FALSE(card.get("forbid").toBool());
  EXPECT_EQ(card.get("user").dict().get("uid").toInt(), 10002);
  auto entry = px::test::callSignedIn(*server, "10002", "live.enterLeave", os::Dictionary{{"type", 1}, {"lid", kLive}});
  EXPECT_EQ(entry.get("admin").toInt(), 1);

  // The list, then a removal from the list screen: it names no live, and the room the
  // anchor is live in hears it as it heard the appointment.
  auto list = px::test::callSignedIn(*server, kAnchor, "admin.list", os::Dictionary{{"uid", kAnchor}});
  ASSERT_TRUE(list.get("state").toBool());
  // "num" is the limit and not the current count: there is one administrator at this point.
  EXPECT_EQ(list.get("num").toInt(), world::kMaxAdmins);
  ASSERT_EQ(list.get("list").array().size(), 1u);
  EXPECT_EQ(list.get("list").array()[0].dict().get("uid").str(), "10002");
  auto removed = px::test::callSignedIn(*server, kAnchor, "admin.operate", operate(kAnchor, 2, "10002", false));
  EXPECT_EQ(removed.get("result").str(), "撤销管理员成功");
  // Asks the world itself, so the removal is proved by its state and not only by the reply's text.
  EXPECT_FALSE(world::isAdminOf(*server, kAnchor, "10002"));
  // The counter is not raised here. With 3 messages heard before, this waits for the fourth, which
  // is then read at index 3.
  ASSERT_TRUE(room.waitForMessages(announcements + 1));
  auto removal = os::json::parse(room.received()[announcements].payload).value.dict().get("body").dict();
  EXPECT_EQ(removal.get("type").toInt(), 32);
  EXPECT_EQ(removal.get("uid").str(), "10002");
  // The request had no "lid", so this id can only have come from the server looking up the
  // anchor's live.
  EXPECT_EQ(removal.get("roomId").toInt(), kLive);
  relay.stop();
}

TEST(ModerationWorldTest, ASilencedViewerEntersSilencedAndTheListStopsAtItsLimit) {
  // No broker or relay is started here: the moderation state and the replies have to work without
  // one.
  px::test::LiveDevServer server;
  ASSERT_TRUE(px::test::callSignedIn(*server, kAnchor, "admin.operate", operate(kAnchor, 3, "10003")).get("state").toBool());
  // A silence is looked up by live and user, whereas an administrator is looked up by anchor and
  // user.
  EXPECT_TRUE(world::isSilenced(*server, kLive, "10003"));
  auto entry = px::test::callSignedIn(*server, "10003", "live.enterLeave", os::Dictionary{{"type", 1}, {"lid", kLive}});
  EXPECT_TRUE(entry.get("forbid").toBool());
  EXPECT_EQ(entry.get("admin").toInt(), 0);

  // Must hold more than kMaxAdmins names, because the entry at that index is the one turned away
  // below. The names are distinct, since appointing someone twice is refused with another text.
  const char* users[] = {"10002", "10003", "10004", "10005", "10006", "10001"};
  // Asserts on each appointment: if one failed, the list would be one short and the extra user
  // below would be accepted.
  for (int i = 0; i < world::kMaxAdmins; ++i)
    ASSERT_TRUE(px::test::callSignedIn(*server, kAnchor, "admin.operate", operate(kAnchor, 1, users[i])).get("state").toBool()) << i;
  auto over = px::test::callSignedIn(*server, kAnchor, "admin.operate", operate(kAnchor, 1, users[world::kMaxAdmins]));
  EXPECT_EQ(over.get("msg").str(), "管理员人数已达上限");
}

// A live the anchor starts from the app (public or private) is a room of the world
// like the sample lives: its anchor appoints, the administrator silences, the list
// shows the administrator, and the broker refuses the silenced viewer's next line.
TEST(ModerationWorldTest, AnAnchorsOwnLiveIsModeratedAndASilencedViewersNextLineIsRefused) {
  px::test::RelayedDevServer w;
  auto& [broker, server, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkModerationRelay(*server, relay);
  // 10006, who connects below as the watcher, takes no part in the moderation, so its connection
  // only listens.
  const std::string anchor = "10001", admin = "10002", viewer = "10004";
  // Both passes share one server. The empty password starts a public live and "1234" a private
  // one, and each pass has to leave the anchor without administrators for the next.
  for (const char* pwd : {"", "1234"}) {
    SCOPED_TRACE(std::string("password '") + pwd + "'");
    // The publish address comes first because starting the live needs the stream name it hands
    // out.
    auto address = px::test::callSignedIn(*server, anchor, "live.pushAddress", {{"uid", anchor}});
    auto started = px::test::callSignedIn(
        *server, anchor, "live.startStop",
        {{"type", 1}, {"uid", anchor}, {"streamName", address.get("streamName")}, {"title", "t"}, {"pwd", pwd}, {"fee", 0}});
    ASSERT_TRUE(started.get("state").toBool());
    long long lid = started.get("lid").toInt();
    // The room's name follows from the live's id, as "room-1001" does for live 1001.
    std::string room = "room-" + std::to_string(lid);
    px::test::RawConnection watcher(broker.port(), "10006", "10006:PHONE:t"), writer(broker.port(), viewer, viewer + ":PHONE:t");
    ASSERT_EQ(watcher.subscribe(topics::roomFilter(room)), 1);
    // Hides the helper of the same name above. It signs as the very user it names and always sends
    // this pass's live id.
    auto operate = [&](const std::string& by, int type, const std::string& tid) {
      return px::test::callSignedIn(*server, by, "admin.operate", {{"type", type}, {"uid", by}, {"tid", tid}, {"lid", lid}});
    };
    EXPECT_EQ(operate(anchor, 1, admin).get("result").str(), "设置管理员成功");
    EXPECT_EQ(operate(admin, 3, viewer).get("result").str(), "禁言成功");
    // The appointment is message 1 and the silence message 2, hence index 1 below. Waiting also
    // ensures that the silence has reached the room before the writer publishes.
    ASSERT_TRUE(watcher.waitForMessages(2));
    EXPECT_EQ(os::json::parse(watcher.received()[1].payload).value.dict().get("body").dict().get("type").toInt(), 33);
    // The silenced viewer publishes straight to the broker, past the API, so the broker itself has
    // to refuse. In MQTT 5, reason codes from 128 up are failures, and 135 means not authorized.
    EXPECT_EQ(writer.publish(topics::roomFromUser(room, viewer), R"({"type":30,"body":{"type":1,"uid":"10004","body":"x"}})"),
              135);

    auto list = px::test::callSignedIn(*server, anchor, "admin.list", {{"uid", anchor}});
    ASSERT_EQ(list.get("list").array().size(), 1u);
    EXPECT_EQ(list.get("list").array()[0].dict().get("uid").str(), admin);
    auto card = px::test::callSignedIn(*server, admin, "user.infoFree",
                                       {{"type", 3}, {"uid", admin}, {"tid", viewer}, {"anchorId", anchor}, {"liveId", lid}});
    EXPECT_TRUE(card.get("forbid").toBool());
    // The password goes along in both passes; for the public live it is empty.
    EXPECT_EQ(px::test::callSignedIn(*server, admin, "live.enterLeave", {{"type", 1}, {"lid", lid}, {"pwd", pwd}})
                  .get("admin")
                  .toInt(),
              1);
    // Needed for the second pass, where appointing the same user must succeed again and the list
    // must hold one row. The silence is not lifted, yet the next pass expects "禁言成功" for the same
    // viewer, so it must not carry over to another live.
    EXPECT_EQ(operate(anchor, 2, admin).get("result").str(), "撤销管理员成功");
  }
  relay.stop();
}

// A member silenced in a room puts no paid line into it either: a danmaku, a gift and a
// red pocket sent through the API are refused and cost nothing; once the silence is
// lifted they go through again.
TEST(ModerationWorldTest, ASilencedMemberSendsNoDanmakuGiftOrRedPocketThroughTheApi) {
  px::test::RelayedDevServer w;
  auto& [broker, server, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  // Links the whole sample world and not just moderation, because the danmaku, the gift and the
  // red pocket must reach the room too.
  world::linkSampleWorldRelay(*server, relay);
  const std::string viewer = "10004";
  auto& wallet = world::walletOf(*server);
  // Enough for all three lines, so a refusal cannot come from a short balance.
  wallet.setDiamonds(viewer, 10000);
  px::test::RawConnection watcher(broker.port(), "10006", "10006:PHONE:t");
  ASSERT_EQ(watcher.subscribe(topics::roomFilter("room-1001")), 1);
  const std::string live = std::to_string(kLive);
  // Sends a danmaku, a gift and a red pocket and returns the three replies. A braced list is
  // evaluated from left to right, so the sending order is fixed, and the last check relies on it.
  auto paidLines = [&] {
    return std::vector<os::Dictionary>{px::test::sendDanmaku(*server, viewer, live),
                                       px::test::sendGift(*server, viewer, kAnchor, kLive),
                                       px::test::sendRedPocket(*server, viewer, live)};
  };

  ASSERT_EQ(px::test::callSignedIn(*server, kAnchor, "admin.operate", operate(kAnchor, 3, viewer)).get("result").str(),
            "禁言成功");
  for (const os::Dictionary& r : paidLines()) {
    EXPECT_FALSE(r.get("state").toBool()) << os::json::write(os::Value(r)).text;
    // The same text for all three shows that the silence stopped them and not a rule of the single
    // command.
    EXPECT_EQ(r.get("msg").str(), world::kSilencedText);
  }
  EXPECT_EQ(wallet.diamonds(viewer), 10000);
  // The refused gift must not credit its receiver either.
  EXPECT_EQ(wallet.kernix(kAnchor), 0);

  ASSERT_EQ(px::test::callSignedIn(*server, kAnchor, "admin.operate", operate(kAnchor, 4, viewer)).get("state").toBool(),
            true);
  for (const os::Dictionary& r : paidLines()) EXPECT_TRUE(r.get("state").toBool()) << os::json::write(os::Value(r)).text;
  // Only checks that something was charged, so the test does not depend on the prices.
  EXPECT_LT(wallet.diamonds(viewer), 10000);
  // The room heard the silence, its lifting and the three lines, nothing else.
  ASSERT_TRUE(watcher.waitForMessages(5, 30));
  std::vector<long long> types;
  for (const auto& m : watcher.received())
    types.push_back(os::json::parse(m.payload).value.dict().get("body").dict().get("type").toInt());
  // Compares order and number at once: 33 and 34 are the silence and its lifting, then 4, 10 and
  // 15 are the lines in the order paidLines sends them. A line let through during the silence
  // would stand between 33 and 34.
  EXPECT_EQ(types, (std::vector<long long>{33, 34, 4, 10, 15}));
  relay.stop();
}

}  // namespace moderation_world_test
