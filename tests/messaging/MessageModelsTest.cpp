/*
 * Checks how messages, invitations and conversation rows are filled from dictionaries, written
 * back as JSON and updated from one another. Reading is lenient about value types and key case,
 * while a few fields go under another key: msgId and lid both travel as "id". These tests need no
 * database or session, since the models are built directly or from literal JSON.
 */
#include <gtest/gtest.h>

#include "messaging/public/PXMessage.h"
#include "messaging/store/PXMessageListModel.h"
#include "os/core/Json.h"

namespace {

os::Dictionary parse(const char* text) { return os::json::parse(text).value.dict(); }

TEST(MessageModelsTest, MessageJSONUsesIdForMsgIdAndLeavesAbsentTextsOut) {
  PXMessage m;
  m.msgId = 7;
  m.uid = "1001";
  m.type = 1;
  m.timeHint = true;
  os::Dictionary d = m.toJSON();
  EXPECT_EQ(d.get("id").toInt(), 7);
  EXPECT_FALSE(d.contains("msgId"));
  EXPECT_EQ(d.get("uid").str(), "1001");
  EXPECT_FALSE(d.contains("name"));
  EXPECT_FALSE(d.contains("PrivateLiveMessage"));
  // The kind matters: a flag kept as a number would be written as 0 or 1 instead of false or true.
  EXPECT_EQ(d.get("timeHint").kind(), os::Value::Kind::Bool);
  EXPECT_EQ(os::json::write(os::Value(d)).text.find("\"readState\":false") != std::string::npos, true);

  auto back = PXMessage::fromJSON(d);
  EXPECT_EQ(back->msgId, 7);
  EXPECT_TRUE(back->name.isNil());
}

// 5.9 is cut to 5, and "abc", null or an array gives 0. A numeric uid becomes its text, "YES" and
// 1 read as true, and unknown keys are ignored.
TEST(MessageModelsTest, ReadingConvertsNumbersAndTextsTheMappersWay) {
  struct Case {
    const char* json;
    std::int32_t type;
    const char* uid;
    bool readState;
  };
  const Case cases[] = {
      {R"({"type":"1","uid":1001})", 1, "1001", false},
      {R"({"type":5.9,"uid":"7","readState":"YES"})", 5, "7", true},
      {R"({"type":"abc","readState":1})", 0, "", true},
      {R"({"type":null,"uid":null,"readState":"no"})", 0, "", false},
      {R"({"type":[1],"uid":{"a":1},"unknown":3})", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto m = PXMessage::fromJSON(parse(c.json));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, c.type);
    // A null or object uid does not end up as a string; it is compared as "" here.
    EXPECT_EQ(m->uid.isString() ? m->uid.str() : "", c.uid);
    EXPECT_EQ(m->readState, c.readState);
  }
  // Anything but a dictionary yields no message at all.
  EXPECT_FALSE(PXMessage::fromJSON(os::Value("text")));
}

TEST(MessageModelsTest, TheInvitationReadsIdAsLidAndNestsInTheMessage) {
  auto inv = PXPrivateLiveMessageModel::fromJSON(parse(R"({"content":"…","id":12})"));
  EXPECT_EQ(inv->lid, 12);
  EXPECT_EQ(inv->target, 0);
  EXPECT_EQ(inv->content.str(), "…");
  auto m = PXMessage::fromJSON(parse(R"({"type":5,"PrivateLiveMessage":{"title":"t","id":"3"}})"));
  ASSERT_TRUE(m->PrivateLiveMessage);
  EXPECT_EQ(m->PrivateLiveMessage->lid, 3);
  EXPECT_EQ(m->toJSON().get("PrivateLiveMessage").dict().get("id").toInt(), 3);
}

TEST(MessageModelsTest, ListRowUpdatesCopyTheirFieldsOnly) {
  PXMessage pic;
  pic.msgId = 4;
  pic.uid = "2";
  pic.body = "upload/key.jpg";
  pic.type = 2;
  pic.relation = 1;
  PXMessageListModel row;
  row.unreadCount = 3;
  // Takes the body and relation from the message but leaves the unread count to the caller.
  row.updateWithOtherMessage(pic);
  EXPECT_EQ(row.body.str(), "upload/key.jpg");
  EXPECT_EQ(row.unreadCount, 3);
  EXPECT_EQ(row.relation, 1);

  PXMessageListModel other;
  other.uid = "9";
  other.unreadCount = 8;
  other.relation = 0;
  row.updateWithMessageListModel(other);
  EXPECT_EQ(row.uid.str(), "9");
  EXPECT_EQ(row.unreadCount, 8);
  EXPECT_EQ(row.relation, 1);  // stays

  // Filled from a database row by name without regard to case.
  auto fromRow = KRModel::modelWithDictionary<PXMessageListModel>(os::Dictionary{{"UID", "5"}, {"unreadcount", 2}});
  EXPECT_EQ(fromRow->uid.str(), "5");
  EXPECT_EQ(fromRow->unreadCount, 2);
}

}  // namespace
