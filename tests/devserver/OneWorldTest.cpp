// The devserver is one world: each command and path has one answer (a second one
// stops the server at start-up unless it composes with the first), and the world that
// pexora-devserver starts with the messaging relay linked answers the app's commands
// from one user store, one follow graph, one blacklist and one wallet.
#include <gtest/gtest.h>


#include <functional>
#include <string>
#include <vector>

#include "broker/ChatSign.h"
#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/RequestCipher.h"
#include "devserver/SampleWorld.h"
#include "devserver/world/Messaging.h"
#include "devserver/world/Store.h"
#include "devserver/world/Vendor.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"

namespace one_world_test {

namespace world = devserver::world;
using devserver::CallRecord;
using devserver::CommandHandler;
using devserver::Reply;
using px::test::HttpGot;
using px::test::httpRequest;

const std::string kDemo = world::kDemoUid;

using px::test::askSampleUser;

// Tells whether a list from a reply has a row whose key reads as the given text. Anything but an
// array gives false, and rows that are not dictionaries are skipped, so a false result alone does
// not prove that the reply had a list at all.
bool holds(const os::Value& list, const std::string& key, const std::string& value) {
  if (!list.isArray()) return false;
  for (const auto& e : list.array())
    if (e.isDictionary() && e.dict().get(key).plainText() == value) return true;
  return false;
}

TEST(OneWorld, ASecondAnswerForACommandOrPathStopsTheServerUnlessItComposes) {
  // EXPECT_DEATH runs its statement in a child process. This style starts the test binary afresh
  // for the child instead of only forking, which is the dependable way when the process may have
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // What these two handlers answer does not matter for the death checks: the server has to stop
  // while they are being installed, before any request.
  auto answer = [](const CallRecord&) { return Reply::json(world::ok()); };
  auto path = [](const devserver::HttpRequest&) { return Reply::empty(204); };
  EXPECT_DEATH(
      {
        devserver::DevServer s;  // the sample world answers "user.info" already
        s.setHandler("user.info", answer);
      },
      "second answer was installed for the command \"user.info\"");
  EXPECT_DEATH(
      {
        devserver::DevServer s;
        s.setPathHandler("/httpdns", path);
      },
      "second answer was installed for the path \"/httpdns\"");

  // Composed, the new answer sees the one before it.
  px::test::LiveDevServer s;
  // The wrapper receives the handler installed before it and returns the one that takes its place.
  // The inner lambda copies the old handler, because it is called long after the wrapping function
  // has returned.
  s->wrapHandler("user.info", [](CommandHandler accounts) -> CommandHandler {
    return [accounts](const CallRecord& call) {
      // Runs the earlier handler and reads its body back into a dictionary, so the new field joins
      // the fields already there. Only the body is taken over; the reply itself is built anew.
      auto d = os::json::parse(accounts(call).body).value.dict();
      d.set("wrapped", true);
      return Reply::json(d);
    };
  });
  auto info = askSampleUser(*s, kDemo, "user.info", {{"tid", kDemo}});
  // The two checks belong together: the flag shows that the new handler ran, the name that the old
  // one still answered underneath.
  EXPECT_TRUE(info.get("wrapped").toBool());
  EXPECT_EQ(info.get("user").dict().get("name").plainText(), world::kDemoNickName);
}

// The world as pexora-devserver starts it with a broker: the relay linked to every
// feature, then the commands the walk found wrong, as the app sends them.
TEST(OneWorld, TheLinkedWorldAnswersFromOneStore) {
  // One server serves the whole test. The upload, the follows and the gift made first are the
  // state that the rows of the table then read.
  px::test::RelayedDevServer w;
  auto& [broker, s, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkSampleWorldRelay(*s, relay);
  const std::string base = s->baseURL();

  // A head picture uploaded as the app does ("x:type" 30), for the table below.
  auto token = askSampleUser(*s, kDemo, "qiniu.getToken", {{"type", 30}});
  // The token's key is only the beginning of the object's name; the client adds the file name.
  std::string key = token.get("key").plainText() + "head.jpg";
  // The upload goes to its own address and not through a signed command, so the form fields carry
  // the user's uid and login key along with the token.
  HttpGot upload = httpRequest(s->uploadURL(), {},
                       {{"token", token.get("uptoken").plainText()}, {"key", key}, {"x:type", "30"}, {"x:uid", kDemo},
                        {"x:loginKey", world::kDemoLoginKey}, {"file", px::test::pictureOfSize(1024)}});
  // Asserted because the first row of the table expects this picture as the user's head.
  ASSERT_EQ(upload.status, 200) << upload.body;
  EXPECT_EQ(os::json::parse(upload.body).value.dict().get("url").plainText(), base + "/" + key);
  // Recommended follows after sign-up: type 5 with a "tids" array.
  ASSERT_TRUE(askSampleUser(*s, kDemo, "mobile.relationsHandle", {{"type", 5}, {"tids", os::Array{"20001", "20002"}}})
                  .get("state").toBool());
  // A gift in live 1001, so its strip has a giver crowned.
  ASSERT_TRUE(askSampleUser(*s, "10003", "gift.sendGift",
                            {{"fromUid", "10003"}, {"toUid", "20001"}, {"lid", 1001}, {"giftCode", 5}, {"giftNum", 1}, {"flag", 0}})
                  .get("state")
                  .toBool());
  // The consents of two WeChat accounts, for the bindings below: the code exchange
  // gives each one's unionid.
  auto unionIdOf = [&](const std::string& openId) {
    // Goes through the consent as the binding screen does and keeps only the unionid, which
    // "score.boundWechat" takes next to the openid.
    return px::test::weChatConsent(*s, openId, "wxbind").get("unionid").plainText();
  };
  // The first account is still free and must bind; the second belongs to another user and must be
  // refused.
  const std::string freeUnionId = unionIdOf(world::kSampleFreeWeChatOpenId);
  const std::string otherUnionId = unionIdOf(world::kOtherWeChatOpenId);

  // Each row is one command sent as the demo user, with its own check of the reply. Several checks
  // capture locals of this test by reference, so the table must not outlive them.
  struct Case {
    const char* name;
    const char* command;
    os::Dictionary params;
    std::function<void(const os::Dictionary&)> check;
  } cases[] = {
      {"the me tab: name, counters, balance and the reward row", "user.info", {{"tid", kDemo}},
       [&](const os::Dictionary& r) {
         EXPECT_EQ(r.get("user").dict().get("name").plainText(), world::kDemoNickName);
         EXPECT_EQ(r.get("user").dict().get("head").plainText(), base + "/" + key) << "the new head is applied";
         // The two recommended follows made above, 20001 and 20002.
         EXPECT_EQ(r.get("userValue").dict().get("followNum").toInt(), 2);
         // Compared with the wallet as it stands when the row runs, so no starting balance is
         // written into the test.
         EXPECT_EQ(r.get("account").dict().get("jewel").toInt(), world::walletOf(*s).diamonds(kDemo));
         EXPECT_FALSE(r.get("inviteDes").plainText().empty());
       }},
      {"the banned sample user reads as banned", "user.info", {{"tid", "10005"}},
       [](const os::Dictionary& r) { EXPECT_EQ(r.get("user").dict().get("valid").toInt(), 1); }},
      {"another user's home page agrees with the room card", "user.info", {{"tid", "20001"}},
       [](const os::Dictionary& r) {
         // The room's "live.payInfo" row below expects the same name for this anchor, which ties
         // the home page and the room to one user record.
         EXPECT_EQ(r.get("user").dict().get("name").plainText(), "夜猫主播");
         EXPECT_EQ(r.get("user").dict().get("city").plainText(), "杭州");
         EXPECT_EQ(r.get("userValue").dict().get("fansNum").toInt(), 1) << "the demo user's follow";
       }},
      {"the follow list has rows", "mobile.getRelations", {{"type", 1}, {"searchUid", kDemo}, {"pageIndex", 1}},
       [](const os::Dictionary& r) {
         EXPECT_TRUE(holds(r.get("result"), "uid", "20001"));
         EXPECT_TRUE(holds(r.get("result"), "uid", "20002"));
       }},
      {"a fans list", "mobile.getRelations", {{"type", 2}, {"searchUid", "10002"}, {"pageIndex", 1}},
       [](const os::Dictionary& r) { EXPECT_TRUE(holds(r.get("result"), "uid", "10003")); }},
      {"the chat's relation check", "mobile.getRelations", {{"type", 5}, {"tid", "20001"}},
       [](const os::Dictionary& r) { EXPECT_TRUE(r.get("isFollow").toBool()); }},
      {"a sample watcher is a user of the world", "user.infoFree", {{"type", 3}, {"tid", "30005"}, {"liveId", 1001}},
       [](const os::Dictionary& r) {
         EXPECT_TRUE(r.get("state").toBool());
         EXPECT_EQ(r.get("user").dict().get("name").plainText(), "观众5");
       }},
      {"the room's watchers show their faces", "live.watchers", {{"lid", 1001}, {"pageIndex", 1}},
       [&](const os::Dictionary& r) {
         // Empty lists would let the loop below pass without fetching a single picture.
         // "userGifts" has a row because of the gift 10003 sent above. A failed assertion here
         // leaves only this check, and the next row still runs.
         ASSERT_FALSE(r.get("watchers").array().empty());
         ASSERT_FALSE(r.get("userGifts").array().empty());
         for (const char* list : {"watchers", "userGifts"})
           for (const auto& w : r.get(list).array()) {
             std::string head = w.dict().get("head").plainText();
             HttpGot face = httpRequest(head);
             EXPECT_EQ(face.status, 200) << list << " " << head;
             // The first four bytes of the PNG signature: 0x89 and then the letters. The escape
             // ends after 89 because P is not a hexadecimal digit.
             EXPECT_EQ(face.body.substr(0, 4), "\x89PNG") << head;
           }
       }},
      {"a room with a like pack and a banner picture", "live.payInfo", {{"lid", 1001}},
       [&](const os::Dictionary& r) {
         // Both addresses start with the server's own base address, so the app fetches the pack
         // and the picture from this same server.
         EXPECT_EQ(r.get("likeZipUrl").plainText(), base + "/packs/zan_sample.zip");
         EXPECT_EQ(r.get("liveBanner").dict().get("photoUrl").plainText(), base + "/feeds/banner/0.png");
         EXPECT_EQ(r.get("anchor").dict().get("name").plainText(), "夜猫主播");
       }},
      {"the anchor's publish address goes through HTTP-DNS", "live.pushAddress", {},
       [&](const os::Dictionary& r) {
         EXPECT_EQ(r.get("ngb").toInt(), 1);
         // The address to resolve travels in request headers, not in the query or a body.
         HttpGot resolved = httpRequest(base + "/httpdns", {"WS_URL: " + r.get("url").plainText(), "WS_URL_TYPE: 3",
                                                    "WS_RETIP_NUM: 1"});
         // The answer is the publish address itself, ended by a line feed.
         EXPECT_EQ(resolved.body, r.get("url").plainText() + "\n") << "an RTMP address on the stream IP";
       }},
      {"the level page", "user.level", {{"type", 1}},
       [](const os::Dictionary& r) { EXPECT_GE(r.get("userLevel").dict().get("level").toInt(), 12); }},
      {"a WeChat binding", "score.boundWechat", {{"openId", world::kSampleFreeWeChatOpenId}, {"unionId", freeUnionId}},
       [](const os::Dictionary& r) { EXPECT_EQ(r.get("result").plainText(), "绑定成功"); }},
      {"a WeChat account of someone else", "score.boundWechat",
       {{"openId", world::kOtherWeChatOpenId}, {"unionId", otherUnionId}},
       [](const os::Dictionary& r) { EXPECT_EQ(r.get("msg").plainText(), "该微信已绑定其他账号"); }},
  };
  // The rows share one world and run in order, so what a command changes is there for the rows
  // after it.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = askSampleUser(*s, kDemo, c.command, c.params);
    // rfind with start 0 can only match at the very beginning, so this is a prefix test. It tells
    // a command nobody answers apart from one that answers with an unexpected value.
    EXPECT_FALSE(reply.get("msg").plainText().rfind("unknown command", 0) == 0);
    c.check(reply);
  }
  relay.stop();
}

// The vendor's authorisation and code exchange, then the sign-in they lead to.
TEST(OneWorld, VendorSignInRunsAgainstTheWorld) {
  px::test::LiveDevServer s;
  const std::string base = s->baseURL();
  // The state holds an encoded ampersand. It has to come back still encoded, as checked below, or
  // it would split into two fields of the returned address.
  HttpGot consent = px::test::consentRequest(base + "/connect/oauth2/authorize?appid=wxapp1&state=login%26x",
                                             world::kSampleWeChatPassword);
  ASSERT_EQ(consent.status, 200);
  // The body is the address that leads back into the app; its scheme is the appid from the
  // request.
  const std::string prefix = "wxapp1://oauth?code=";
  ASSERT_EQ(consent.body.rfind(prefix, 0), 0u) << consent.body;
  std::string code = consent.body.substr(prefix.size(), consent.body.find('&') - prefix.size());
  EXPECT_NE(consent.body.find("&state=login%26x&errCode=0"), std::string::npos) << consent.body;

  // Trades a code for tokens as the given application. Application and code are both parameters so
  // that the calls below can vary one and keep the other.
  auto exchange = [&](const std::string& app, const std::string& withCode) {
    return os::json::parse(httpRequest(base + "/sns/oauth2/access_token?appid=" + app + "&secret=" +
                                       px::test::kTestWeChatSecret + "&code=" + withCode +
                                       "&grant_type=authorization_code")
                               .body)
        .value.dict();
  };
  // Tried before the proper exchange on purpose: the refusal must not use the code up, since the
  // next call still has to succeed with it.
  EXPECT_EQ(exchange("otherapp", code).get("errcode").toInt(), 40029) << "issued to another application";
  auto token = exchange("wxapp1", code);
  EXPECT_EQ(token.get("openid").plainText(), world::kSampleWeChatOpenId);
  EXPECT_EQ(exchange("wxapp1", code).get("errcode").toInt(), 40029) << "a code works once";

  // The openid and the access token from the exchange take the place of an account number and its
  // secret; "srcType" 1 marks them as WeChat's.
  auto login = px::test::callDevServer(
      *s, "user.login",
      os::json::write(os::Value(os::Dictionary{{"number", token.get("openid")},
                                               {"numberToken", token.get("access_token")},
                                               {"srcType", 1}}))
          .text);
  EXPECT_EQ(login.get("user").dict().get("uid").plainText(), kDemo) << "the person at the app";
  // Asking for an account the world does not know still gets an answer, with the refusal in
  // errCode.
  EXPECT_NE(px::test::consentRequest(base + "/connect/oauth2/authorize?appid=wxapp1&state=s&openid=nobody",
                                     world::kSampleWeChatPassword)
                .body.find("errCode=-4"),
            std::string::npos);

  // QQ and Weibo hand the account and its token straight back; each signs its sample
  // user in, and another account is refused.
  struct Case {
    const char* name;
    // "consent" is the request as the app sends it, and "refused" is appended to it to ask for
    // another account. The vendors name the account field differently, "openid" and "uid", so the
    // key to read is part of the row.
    std::string consent, answerPrefix, refused, numberKey, tokenKey, password;
    int srcType;
    const char* uid;
  } cases[] = {
      {"QQ", "/oauth2.0/authorize?client_id=1105&scope=get_user_info", "tencent1105://auth?ret=0&", "&openid=nobody",
       "openid", "access_token", world::kSampleQQPassword, 2, "10003"},
      {"Weibo", "/oauth2/authorize?client_id=2045&scope=all&request_id=7",
       "wb2045://response?type=auth&requestId=7&statusCode=0&", "&uid=1", "uid", "access_token",
       world::kSampleWeiboPassword, 3, "10004"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpGot answer = px::test::consentRequest(base + c.consent, c.password);
    // Each prefix ends with an ampersand, so the fixed fields must come first and the account and
    // token are read from the rest.
    ASSERT_EQ(answer.body.rfind(c.answerPrefix, 0), 0u) << answer.body;
    os::Dictionary fields;
    std::string query = answer.body.substr(answer.body.find('?') + 1);
    // Splits the query at its ampersands. For "a=1&b=2", 7 characters long, the first pair ends at
    // 3 and the next starts at 4; no further ampersand is found, so min gives 7, the pair is
    // "b=2", and at becomes 8, which ends the loop. Without the min, the last step would add 1 to
    // npos and start again from 0.
    for (std::size_t at = 0; at <= query.size();) {
      std::size_t amp = std::min(query.find('&', at), query.size());
      std::string pair = query.substr(at, amp - at);
      // Values are stored as they stand, with no percent-decoding. A pair without an equals sign
      // would become its own key and value, because npos + 1 wraps to 0.
      fields.set(pair.substr(0, pair.find('=')), pair.substr(pair.find('=') + 1));
      at = amp + 1;
    }
    auto login = px::test::callDevServer(
        *s, "user.login",
        os::json::write(os::Value(os::Dictionary{{"number", fields.get(c.numberKey)},
                                                 {"numberToken", fields.get(c.tokenKey)},
                                                 {"srcType", c.srcType}}))
            .text);
    EXPECT_EQ(login.get("user").dict().get("uid").plainText(), c.uid);
    std::string other = px::test::consentRequest(base + c.consent + c.refused, c.password).body;
    // One condition serves both vendors: QQ reports the refusal as ret=fail and Weibo as
    // statusCode=-3.
    EXPECT_TRUE(other.find("ret=fail") != std::string::npos || other.find("statusCode=-3") != std::string::npos) << other;
  }
}

// Elf purchases, gifts and recharges spend and fill one wallet.
TEST(OneWorld, ElvesGiftsAndRechargesShareTheWallet) {
  px::test::LiveDevServer s;
  // A reference to the server's own wallet, so a balance set here is the one the commands spend
  // from.
  world::Wallet& wallet = world::walletOf(*s);
  // The amounts below follow from this: 25 less two foods at 10 leaves 5, too little for a third;
  // the recharge adds 60 to make 65, and one more food leaves 55.
  wallet.setDiamonds(kDemo, 25);
  // Reads the balance the way the me tab does, through "user.info", and not from the wallet
  // object, so the tests cover what the app is shown.
  auto balance = [&] { return askSampleUser(*s, kDemo, "user.info", {{"tid", kDemo}}).get("account").dict().get("jewel").toInt(); };
  auto buyFood = [&](long long n) {
    return askSampleUser(*s, kDemo, "live.petshop", {{"action", "propBuy"}, {"propId", 801}, {"buyNum", n}});
  };
  EXPECT_TRUE(buyFood(2).get("state").toBool());
  EXPECT_EQ(balance(), 5) << "the elf shop took 20 of the me tab's diamonds";
  // The underscore is there because short is a C++ keyword.
  auto short_ = buyFood(1);
  EXPECT_FALSE(short_.get("state").toBool());
  // The refusal carries a number as well as a text, and both are checked.
  EXPECT_EQ(short_.get("result").toInt(), 28);
  EXPECT_EQ(short_.get("msg").plainText(), "钻石余额不足，请前往充值");

  // A recharge through the store's receipt fills the same wallet.
  std::string file = world::storeOf(*s)->receiptOf(
      os::Array{os::Dictionary{{"transactionIdentifier", "t-1"}, {"productIdentifier", "Pexora2"}, {"quantity", 1}}});
  // The receipt is made by the world's own store and sent in base64, the form this command expects
  // in "transactionReceipt".
  auto recharge = askSampleUser(*s, kDemo, "mobileApplepayback",
                      {{"transactionReceipt", devserver::RequestCipher::base64Encode(file)}});
  ASSERT_TRUE(recharge.get("state").toBool()) << recharge.get("msg").plainText();
  // The 5 left over plus 60 for the product. The refused purchase in between took nothing.
  EXPECT_EQ(balance(), 65);
  EXPECT_TRUE(buyFood(1).get("state").toBool()) << "no longer short";

  // Someone else cannot spend the user's diamonds by naming the user.
  EXPECT_FALSE(px::test::callSignedIn(*s, "10003", "live.petshop",
                                      {{"uid", kDemo}, {"action", "propBuy"}, {"propId", 801}, {"buyNum", 1}})
                   .get("state").toBool());
  // 65 less the one food the user bought. The attempt signed by 10003 would have made it 45.
  EXPECT_EQ(balance(), 55);

  // A gift counts in what the user sent and in the level's experience.
  auto levelValue = [&] { return askSampleUser(*s, kDemo, "user.level", {{"type", 1}}).get("userLevel").dict().get("value").toInt(); };
  // Read after the food purchases, so the difference checked below comes from the gift alone.
  long long before = levelValue();
  auto gift = askSampleUser(*s, kDemo, "gift.giftList");
  // The loop picks the first gift that costs something and is not of type 4; once code is set, the
  // later ones are passed over. The price is taken from the list, so the test follows whatever the
  // list offers.
  long long code = 0, price = 0;
  for (const auto& g : gift.get("gifts").array())
    if (g.dict().get("giftType").toInt() != 4 && g.dict().get("price").toInt() > 0 && !code) {
      code = g.dict().get("giftCode").toInt();
      price = g.dict().get("price").toInt();
    }
  // Without a match code would stay 0, and the gift sent below would mean nothing.
  ASSERT_GT(code, 0);
  // Exactly the price of one gift, so the balance at the end must be 0.
  wallet.setDiamonds(kDemo, price);
  ASSERT_TRUE(askSampleUser(*s, kDemo, "gift.sendGift",
                  {{"fromUid", kDemo}, {"toUid", "20001"}, {"lid", 1001}, {"giftCode", code}, {"giftNum", 1}, {"flag", 0}})
                  .get("state").toBool());
  // Each diamond given adds one to the level's value.
  EXPECT_EQ(levelValue(), before + price);
  auto me = askSampleUser(*s, kDemo, "user.info", {{"tid", kDemo}});
  // Only the gift counts as sent: the 30 diamonds spent on food in this same world must not show
  // here.
  EXPECT_EQ(me.get("userValue").dict().get("jewelSend").toInt(), price);
  EXPECT_EQ(me.get("account").dict().get("jewel").toInt(), 0);
}

// The launch extras a world is started with.
TEST(OneWorld, LaunchSettingsOfferABootPictureAndAnUpdate) {
  struct Case {
    bool boot, update;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  // All four combinations run, so a setting that switched the other on or off as well would be
  // noticed.
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.boot) + std::to_string(c.update));
    // The options go in when the server is built, so each combination needs a server of its own.
    devserver::Options o;
    o.world.bootPicture = c.boot;
    o.world.updatePrompt = c.update;
    px::test::LiveDevServer s(o);
    // Sent without a signed-in user.
    auto r = px::test::callDevServer(*s, "mobile.checkVersion", R"({"type":1})");
    EXPECT_EQ(r.get("hasBootimg").toBool(), c.boot);
    EXPECT_EQ(r.get("needUpdate").toBool(), c.update);
    if (c.boot) {
      // Fetches the picture instead of only looking at its address, so an address that leads
      // nowhere fails the test.
      HttpGot picture = httpRequest(r.get("bootimgInfo").dict().get("bootimgUrl").plainText());
      EXPECT_EQ(picture.status, 200);
      // Skips the first byte of the PNG signature, 0x89, and compares the three letters after it.
      EXPECT_EQ(picture.body.substr(1, 3), "PNG");
    }
    if (c.update) {
      EXPECT_FALSE(r.get("versionInfo").dict().get("downloadUrl").plainText().empty());
    }
  }
}

}  // namespace one_world_test

namespace one_world_test {

// A world whose anchor publishes only some lives lists and opens only those.
TEST(OneWorld, OnlyTheLivesOnTheAirAreListedAndEntered) {
  devserver::Options o;
  // Has to be set before the server is built with these options on the next line.
  o.world.live.onAir = {1001, 1003};
  px::test::LiveDevServer s(o);
  auto hot = askSampleUser(*s, kDemo, "live.liveList", {{"type", 1}, {"pageIndex", 1}});
  struct Case {
    long long lid;
    // Also the expected state of "live.payInfo": a live that is missing from the list must refuse
    // entry as well. 2001 is not among the onAir ids and is still expected, so that setting does
    // not take it off the list.
    bool listed;
  } cases[] = {{1001, true}, {1002, false}, {1003, true}, {1004, false}, {2001, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.lid);
    // The rows expecting true give the false ones their meaning, because holds also returns false
    // when a reply has no list.
    EXPECT_EQ(holds(hot.get("list"), "id", std::to_string(c.lid)), c.listed);
    EXPECT_EQ(askSampleUser(*s, kDemo, "live.payInfo", {{"lid", c.lid}}).get("state").toBool(), c.listed);
  }
}

}  // namespace one_world_test
