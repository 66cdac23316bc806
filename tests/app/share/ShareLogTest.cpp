/*
 * Checks the log call made for a share: the name each target is logged under, the parameters and
 * their order, and what happens when values are missing. Logs are sent asynchronously, so the
 * tests wait until the devserver has recorded enough calls before reading them.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/share/ShareContent.h"
#include "app/utils/PXAppUtils.h"
#include "tests/app/share/ShareFixture.h"

namespace {

class ShareLogTest : public share_test::ShareFixture {};

// Builds a complete content in which only the target differs, so a test can blank one field and
// know the rest is filled.
ShareContentRef content(std::int32_t shareTo) {
  auto c = std::make_shared<ShareContent>();
  c->sid = 12;
  c->code = "live_public";
  c->url = "http://h/liveShare/liveBroadcast.html?lid=1&_wv=3";
  c->shareTo = shareTo;
  return c;
}

}  // namespace

TEST_F(ShareLogTest, EveryTargetIsLoggedUnderItsName) {
  signIn(10001);
  const std::pair<std::int32_t, const char*> cases[] = {
      {1, "wechat"}, {2, "pengyouquan"}, {4, "weibo"}, {8, "qq-QQ"}, {16, "qqzone-QQ"}, {32, "none"}, {0, "none"}};
  for (const auto& [target, name] : cases) PXAppUtils::shareLogWithShareContent(content(target));
  ASSERT_TRUE(waitForCalls("logs.shareInfo", std::size(cases)));
  // The logs go out in parallel: compare the names as a set.
  std::multiset<std::string> sent, expected;
  // A multiset keeps repeats: 32 and 0 both log "none", and that name has to arrive twice.
  for (const auto& [target, name] : cases) expected.insert(name);
  for (const auto& log : shareLogs()) {
    sent.insert(log.get("shareTo").str());
    std::vector<std::string> keys;
    for (const auto& k : log.keys()) keys.push_back(k.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"uid", "shareId", "shareCode", "shareUrl", "shareTo"}));
    EXPECT_EQ(log.get("uid").str(), "10001");
    EXPECT_EQ(log.get("shareId").toInt(), 12);
    EXPECT_EQ(log.get("shareCode").str(), "live_public");
  }
  EXPECT_EQ(sent, expected);
}

TEST_F(ShareLogTest, ParametersEndBeforeTheFirstMissingValueAndNothingIsSentWithoutContent) {
  // Makes no call, so the single log found below is the one for the second content.
  PXAppUtils::shareLogWithShareContent(nullptr);
  auto c = content(4);
  c->code = os::Value();
  PXAppUtils::shareLogWithShareContent(c);
  ASSERT_TRUE(waitForCalls("logs.shareInfo", 1));
  auto logs = shareLogs();
  ASSERT_EQ(logs.size(), 1u);
  // shareCode comes third, after uid and shareId. Its missing value ends the list there, so
  // shareUrl and shareTo are left out although they have values.
  EXPECT_EQ(logs[0].size(), 2u);
  EXPECT_TRUE(logs[0].contains("uid"));
  EXPECT_TRUE(logs[0].contains("shareId"));
}
