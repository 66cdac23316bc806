/*
 * Feeds a reply dictionary to KRModel to build a PXOtherHomePageHeadModel, checks that nested
 * dictionaries turn into model objects, then applies a second dictionary to the same instance.
 */
#include <gtest/gtest.h>

#include "app/session/PXOtherHomePageHeadModel.h"

namespace {

TEST(PXOtherHomePageHeadModelTest, NestedDictionariesBecomeTheirModels) {
  os::Value reply = os::Dictionary{
      {"userInfo", os::Dictionary{{"uid", 7}, {"name", "主播"}}},
      {"userAccount", os::Dictionary{{"jewel", 3}}},
      {"userValue", os::Dictionary{{"fansNum", 9}}},
      {"GiftTopModel", os::Dictionary{{"name", "榜一"}, {"value", 520}}},
      {"inviteDes", "邀请"},
      {"liveType", 2},
      {"pullRtmp", "rtmp://127.0.0.1/live/7"},
  };
  auto m = KRModel::modelWithDictionary<PXOtherHomePageHeadModel>(reply);
  // Fatal on failure because the lines below dereference these pointers.
  ASSERT_TRUE(m->userInfo && m->userAccount && m->userValue && m->GiftTopModel);
  EXPECT_EQ(m->userInfo->uid, 7);
  EXPECT_EQ(m->userInfo->name.str(), "主播");
  EXPECT_EQ(m->userAccount->jewel, 3);
  EXPECT_EQ(m->userValue->fansNum, 9);
  EXPECT_EQ(m->GiftTopModel->value, 520);
  EXPECT_EQ(m->inviteDes.str(), "邀请");
  EXPECT_EQ(m->liveType, 2);
  EXPECT_EQ(m->pullRtmp.str(), "rtmp://127.0.0.1/live/7");

  // A later update fills the same nested model; a model object is taken as it is.
  auto info = m->userInfo;
  auto gift = std::make_shared<PXGiftTopModel>();
  m->updateWithDictionary(os::Dictionary{{"userInfo", os::Dictionary{{"level", 5}}}, {"GiftTopModel", gift}});
  // The same pointer, with uid still 7 beside the new level 5, shows that the update filled the
  // existing object and left keys absent from the second dictionary alone.
  EXPECT_EQ(m->userInfo, info);
  EXPECT_EQ(info->uid, 7);
  EXPECT_EQ(info->level, 5);
  EXPECT_EQ(m->GiftTopModel, gift);
}

}  // namespace
