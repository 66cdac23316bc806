/*
 * Checks how share texts are produced from a kind, a city, a name and ids, with the devserver
 * standing in for the API. A call asks the server for a template first; a fetched one has its
 * placeholders filled in, while a kind with built-in texts uses those when no template comes.
 * Tests queue the reply before the call, because the lookup is synchronous and its result is
 * checked at once. The fixture's server log then shows what was asked and how often.
 */
#include <gtest/gtest.h>

#include "app/net/APIServer.h"
#include "app/share/PXTextManager.h"
#include "tests/app/share/ShareFixture.h"

using devserver::Reply;

namespace {

class PXTextManagerTest : public share_test::ShareFixture {
 protected:
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions work only in functions
  // returning void; a missing instance is recorded as a failure and the caller still gets the null
  // pointer.
  std::shared_ptr<PXTextManager> texts() {
    auto t = PXTextManager::instance();
    EXPECT_TRUE(t);
    return t;
  }
  std::string host() { return PXAPIHost(); }
};

// One row of the fallback test: lid and inviteCode are passed to the call, and the remaining
// fields after kind are what it has to return.
struct BuiltIn {
  const char* kind;
  std::int64_t lid;
  std::int64_t inviteCode;
  const char* title;
  const char* content;
  const char* urlTail;  // after "http://<API host>"
};

}  // namespace

// Without a template from the server every known kind falls back to its built-in
// texts; an empty city and name each become one blank.
TEST_F(PXTextManagerTest, KnownKindsFallBackToBuiltInTextsWithTheirLinks) {
  const BuiltIn cases[] = {
      {"live_public", 42, 0, "【Kelva直播】国内首款私密播神器^@^", "Kelva熟了，主播红了。 正在直播，一起围观吧！",
       "/liveShare/liveBroadcast.html?lid=42&_wv=3"},
      {"live_private", 7, 0, "【Kelva直播】国内首款私密播神器^@^",
       "最私密的视频，给最亲密的你！ 想你了，来看看吧ta吧？", "/liveShare/liveBroadcast.html?lid=7&_wv=3"},
      {"pexora_invite", 0, 0, "Kelva直播", "我加入了Kelva直播，赶快加入，一起体验私密直播的乐趣！", "/"},
      {"invite_code", 0, 123, "Kelva直播，首款私密直播神器", "来这直播赚点钱，买个更好的手机去直播",
       "/mobile/invate/invate_index.jsp?uid=123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto s = texts()->shareTextType_city_name_lid_inviteCode(c.kind, "", "", c.lid, c.inviteCode);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sid, 0);
    EXPECT_EQ(s->code.str(), c.kind);
    EXPECT_EQ(s->titleText(), c.title);
    EXPECT_EQ(s->contentText(), c.content);
    EXPECT_EQ(s->urlText(), "http://" + host() + c.urlTail);
    EXPECT_EQ(s->shareTo, 0);
  }
  // One synchronous "mobile.getShareInfo" per call, with the kind and the user.
  auto calls = server_->calls("mobile.getShareInfo");
  // Fatal on purpose, since the lines below index the fourth call. That call belongs to the last
  // row, invite_code.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].params.dict().get("type").toInt(), 1);
  EXPECT_EQ(calls[3].params.dict().get("code").str(), "invite_code");
  // The parameter is sent as a string even though this test signs nobody in.
  EXPECT_TRUE(calls[3].params.dict().get("uid").isString());
}

TEST_F(PXTextManagerTest, ServerTemplateIsFilledInAndAskedForAgainOnEveryCall) {
  signIn(10001);
  os::Dictionary tmpl{{"id", 77},
                      {"code", "invite_code"},
                      {"title", "${name}在${city}"},
                      {"content", "${name}邀请你，邀请码${inviteCode}，${uid}"},
                      {"url", "http://share.example/i?"}};
  server_->queueReply("mobile.getShareInfo", Reply::json(os::Dictionary{{"state", true}, {"result", tmpl}}));
  // This variant also takes the uid, which fills ${uid} in the content.
  auto s = texts()->shareTextType_city_name_lid_inviteCode_uid("invite_code", "杭州", "小鱼", 5, 123, "10001");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sid, 77);
  EXPECT_EQ(s->titleText(), "小鱼在杭州");
  EXPECT_EQ(s->contentText(), "小鱼邀请你，邀请码123，10001");
  // The template address ends in "?" and gets "uid=" with the invite code 123, not the signed-in
  // user's 10001.
  EXPECT_EQ(s->urlText(), "http://share.example/i?uid=123");
  EXPECT_EQ(server_->calls("mobile.getShareInfo").back().params.dict().get("uid").str(), "10001");

  // The next call fetches again (nothing is cached across calls); without ${uid}
  // filled the placeholder stays.
  server_->queueReply("mobile.getShareInfo", Reply::json(os::Dictionary{{"state", true}, {"result", tmpl}}));
  auto again = texts()->shareTextType_city_name_lid_inviteCode("invite_code", "杭州", "小鱼", 5, 9);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->contentText(), "小鱼邀请你，邀请码9，${uid}");
  EXPECT_EQ(server_->calls("mobile.getShareInfo").size(), 2u);
}

TEST_F(PXTextManagerTest, ServerDefinedKindIsTheFetchedTemplateOrNothing) {
  os::Dictionary tmpl{{"id", 9}, {"code", "banner_x"}, {"title", "${city}活动"}, {"content", "快来${name}"},
                      {"url", "http://page.example/x"}};
  server_->queueReply("mobile.getShareInfo", Reply::json(os::Dictionary{{"state", true}, {"result", tmpl}}));
  auto s = texts()->shareTextType_city_name_lid_inviteCode("banner_x", "上海", "阿青", 0, 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sid, 9);
  EXPECT_EQ(s->titleText(), "上海活动");
  EXPECT_EQ(s->contentText(), "快来阿青");
  // For this kind the template's address comes back as it was, with no uid added.
  EXPECT_EQ(s->urlText(), "http://page.example/x");

  // A refused or failed fetch of such a kind gives nothing.
  server_->queueReply("mobile.getShareInfo", Reply::json(os::Dictionary{{"state", false}, {"msg", "无"}}));
  // First a reply whose state is false, then an HTTP 500 with an empty body. Both give a null
  // result, because banner_x has no built-in texts to fall back to.
  EXPECT_FALSE(texts()->shareTextType_city_name_lid_inviteCode("banner_x", "", "", 0, 0));
  server_->queueReply("mobile.getShareInfo", Reply::empty(500));
  EXPECT_FALSE(texts()->shareTextType_city_name_lid_inviteCode("banner_x", "", "", 0, 0));
}
