// The gift event of a type-10 room message: building it from the body, and its copy.

#include <gtest/gtest.h>

#include "gifts/public/PXGiftMessage.h"

namespace gift_event_model_test {

// Feeds raw JSON text to PXGiftMessage and checks the gift event that comes back, or that none
// does. The head and level passed beside the body replace the ones inside it, while the other
// fields checked come from the body's keys. Further tests check that a copy is independent of its
// source and which quantities have a background name. The tests share no state.
TEST(GiftEventModel, BodyFillsByKeyAndTheRoomMessageGivesAvatarAndLevel) {
  // Body and arguments disagree on purpose, level 3 against 42 and body.png against line.png, so
  // the checks can tell which source won.
  auto e = PXGiftMessage::giftMessageWithBody_head_level(
      R"({"fromUid":"10002","fromHead":"http://x/body.png","fromName":"小青","level":3,"name":"玫瑰",)"
      R"("icon":"http://x/rose.png","total":9000000000,"giftStartNum":4,"giftNum":1,"giftCode":7,)"
      R"("giftType":2,"bgColorStr":"bg_x","gifUrl":"http://x/r.gif","gifTime":3000,"png1Url":"a","png2Url":"b"})",
      os::Value("http://x/line.png"), 42);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->fromUid.str(), "10002");
  EXPECT_EQ(e->fromHead.str(), "http://x/line.png");  // the room message's head wins
  EXPECT_EQ(e->level, 42);                             // and its level
  EXPECT_EQ(e->fromName.str(), "小青");
  // 9000000000 is above 2^32; cut to 32 bits it would read 410065408.
  EXPECT_EQ(e->total, 9000000000LL);                   // 64-bit totals survive
  EXPECT_EQ(e->giftStartNum, 4);
  EXPECT_EQ(e->giftNum, 1);
  EXPECT_EQ(e->giftCode, 7);
  EXPECT_EQ(e->giftType, 2);
  // The body carries no unit, so this is the default.
  EXPECT_EQ(e->unit.str(), "个");
  EXPECT_EQ(e->bgColorStr.str(), "bg_x");
  EXPECT_DOUBLE_EQ(e->gifTime, 3000);
  EXPECT_EQ(e->png2Url.str(), "b");
}

TEST(GiftEventModel, UnitHeadAndBodiesThatAreNoEvent) {
  // When event is false the loop moves on before reading unit and hasHead, so those rows only fill
  // them in.
  struct Case {
    const char* body;
    os::Value head;
    bool event;
    const char* unit;
    bool hasHead;
  } cases[] = {
      {R"({"name":"花","unit":"束"})", os::Value("h"), true, "束", true},
      {R"({"name":"花"})", os::Value(), true, "个", false},  // no head clears fromHead
      {R"({"name":"花","fromHead":"x","toUid":"1","toName":"a","iconUrl":"u","price":5})", os::Value(), true, "个",
       false},
      {R"([1,2])", os::Value("h"), false, "", false},
      {R"("text")", os::Value("h"), false, "", false},
      {"not json", os::Value("h"), false, "", false},
      {"", os::Value("h"), false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto e = PXGiftMessage::giftMessageWithBody_head_level(c.body, c.head, 1);
    ASSERT_EQ(bool(e), c.event);
    if (!e) continue;
    EXPECT_EQ(e->unit.str(), c.unit);
    // The third row has a fromHead in its body but a nil head argument, and still ends without a
    // head: the body's value is no fallback.
    EXPECT_EQ(e->fromHead.isString(), c.hasHead);
  }
}

TEST(GiftEventModel, CopyKeepsEveryFieldAndLaterChangesStayBehind) {
  auto e = PXGiftMessage::giftMessageWithBody_head_level(
      R"({"fromUid":"1","name":"n","giftNum":10,"giftCode":3,"gifTime":5.5,"bgColorStr":"bg_sms_gift_99","total":8})",
      os::Value("h"), 2);
  auto copy = e->mutableCopy();
  // Changed only after the copy is taken, so a copy sharing storage with its source would show 20
  // and "changed" below.
  e->giftNum = 20;
  e->name = os::Value("changed");
  EXPECT_EQ(copy->giftNum, 10);
  EXPECT_EQ(copy->name.str(), "n");
  EXPECT_EQ(copy->fromUid.str(), "1");
  EXPECT_EQ(copy->giftCode, 3);
  EXPECT_DOUBLE_EQ(copy->gifTime, 5.5);
  EXPECT_EQ(copy->bgColorStr.str(), "bg_sms_gift_99");
  EXPECT_EQ(copy->total, 8);
  EXPECT_EQ(copy->fromHead.str(), "h");
  EXPECT_EQ(copy->level, 2);
}

// Only exact quantities match: 98, one short of 99, gives an empty result and is not rounded to a
// neighbour.
TEST(GiftEventModel, QuantityBackgrounds) {
  EXPECT_EQ(PXGiftMessage::backgroundForQuantity(99), "bg_sms_gift_99");
  EXPECT_EQ(PXGiftMessage::backgroundForQuantity(520), "bg_sms_gift_520");
  EXPECT_EQ(PXGiftMessage::backgroundForQuantity(1314), "bg_sms_gift_1314");
  EXPECT_FALSE(PXGiftMessage::backgroundForQuantity(98));
  EXPECT_FALSE(PXGiftMessage::backgroundForQuantity(1));
}

}  // namespace gift_event_model_test
