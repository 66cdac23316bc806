// The sample world's gifts on a real broker: a send charges the sender through the
// wallet, credits the anchor and reaches the room as the server's type-10 message
// with the running combo count; refusals change nothing and announce nothing; the
// catalogue's pictures and GIFs are served; the room counter's amount.
#include <gtest/gtest.h>
#include <curl/curl.h>

#include <string>

#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/Gifts.h"
#include "devserver/world/SampleWorld.h"
#include "devserver/world/Wallet.h"
#include "os/core/Json.h"
#include "os/im/Topics.h"
#include "tests/support/os/BrokerFixture.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/RawMqtt.h"

namespace gifts_world_test {

namespace topics = os::im::topics;
namespace world = devserver::world;

// Runs the command as a signed-in user. The caller is separate from any uid inside params, which
// lets a test name someone else there.
os::Dictionary call(devserver::DevServer& server, const std::string& command, const os::Dictionary& params,
                    const std::string& uid = world::kDemoUid) {
  return px::test::callSignedIn(server, uid, command, params);
}

// Builds a gift for live 1001, whose anchor is 20001. Flag 0 starts a new combo and flag 1
// continues the running one, as the totals checked below show.
os::Dictionary sendParams(long long code, long long num, long long flag, const std::string& from = world::kDemoUid,
                          const std::string& to = "20001") {
  return os::Dictionary{{"fromUid", from}, {"toUid", to}, {"lid", 1001LL},
                        {"giftCode", code}, {"giftNum", num},  {"flag", flag}};
}

std::string fetch(const std::string& url, std::string* type) {
  std::string body;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // curl_easy_setopt takes variable arguments, so the plus sign is needed to turn the lambda into
  // a plain function pointer. Returning fewer bytes than were offered would make curl abort the
  // transfer.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* o) -> size_t {
    static_cast<std::string*>(o)->append(d, s * n);
    return s * n;
  });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(c);
  char* ct = nullptr;
  curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct);
  // The text belongs to the curl handle and is gone after cleanup, so it is copied first. With no
  // content type, the caller's string is left as it was.
  if (ct) *type = ct;
  curl_easy_cleanup(c);
  return body;
}

// The viewer subscribes before the first gift, since a message published earlier would not reach
// it. It then reads the room as another member would, while the replies and the wallet show the
// two sides of the payment.
TEST(GiftsWorldTest, ASendChargesCreditsAndReachesTheRoomFromTheServer) {
  px::test::RelayedDevServer w;
  // Binds by reference to the parts of w, which keeps owning them. Copies would cut the test off
  // from the running broker, server and relay.
  auto& [broker, server, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkGiftsRelay(*server, relay);
  px::test::RawConnection viewer(broker.port(), "10002", "10002:PHONE:t");
  ASSERT_TRUE(viewer.connected());
  ASSERT_EQ(viewer.subscribe(topics::roomFilter("room-1001")), 1);

  auto first = call(*server, "gift.sendGift", sendParams(1, 1, 0));
  ASSERT_TRUE(first.get("state").toBool()) << os::json::write(os::Value(first)).text;
  // One piece of gift 1 costs one diamond: the balance is 999 after the first send and 998 after
  // the second.
  EXPECT_EQ(first.get("balance").toInt(), 999);
  auto combo = call(*server, "gift.sendGift", sendParams(1, 1, 1));
  EXPECT_EQ(combo.get("balance").toInt(), 998);
  ASSERT_TRUE(viewer.waitForMessages(2));

  // The start number is the combo count before the send and the total the count after it. The
  // first send goes from 0 to 1; the second, with flag 1, goes on from 1 to 2.
  struct Expect {
    long long start, total;
  } expected[] = {{0, 1}, {1, 2}};
  for (std::size_t i = 0; i < 2; ++i) {
    auto m = viewer.received()[i];
    EXPECT_EQ(m.topic, topics::roomFromServer("room-1001"));
    auto envelope = os::json::parse(m.payload).value.dict();
    EXPECT_EQ(envelope.get("type").toInt(), 30);
    auto message = envelope.get("body").dict();
    EXPECT_EQ(message.get("type").toInt(), 10);
    EXPECT_EQ(message.get("uid").str(), world::kDemoUid);
    // The event is JSON text inside a JSON string, so it needs a second parse after the
    // envelope's. The envelope has type 30 and the message inside it type 10.
    auto event = os::json::parse(message.get("body").str()).value.dict();
    EXPECT_EQ(event.get("fromUid").str(), world::kDemoUid);
    EXPECT_EQ(event.get("toUid").str(), "20001");
    EXPECT_EQ(event.get("giftCode").toInt(), 1);
    EXPECT_EQ(event.get("giftNum").toInt(), 1);
    EXPECT_EQ(event.get("giftType").toInt(), 1);
    EXPECT_EQ(event.get("unit").str(), "个");
    EXPECT_EQ(event.get("giftStartNum").toInt(), expected[i].start) << i;
    EXPECT_EQ(event.get("total").toInt(), expected[i].total) << i;
  }
  // The anchor is credited one for each diamond spent, so two sends of one diamond make 2.
  EXPECT_EQ(world::walletOf(*server).kernix("20001"), 2);

  // A GIF gift carries its picture and show time; the picture is served as a GIF.
  ASSERT_TRUE(call(*server, "gift.sendGift", sendParams(6, 1, 0)).get("state").toBool());
  ASSERT_TRUE(viewer.waitForMessages(3));
  auto gifMessage = os::json::parse(viewer.received()[2].payload).value.dict().get("body").dict();
  auto gifEvent = os::json::parse(gifMessage.get("body").str()).value.dict();
  EXPECT_EQ(gifEvent.get("giftType").toInt(), 2);
  EXPECT_GT(gifEvent.get("gifTime").toDouble(), 0);
  std::string type;
  std::string gif = fetch(gifEvent.get("gifUrl").str(), &type);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  EXPECT_EQ(type, "image/gif");

  // The room counter's amount is this live's income.
  auto counter = call(*server, "gift.giftTop", os::Dictionary{{"uid", "20001"}, {"type", 3}, {"pageIndex", 1}, {"id", 1001}});
  // The two small gifts brought 1 each and the GIF gift 100, which makes 102.
  EXPECT_EQ(counter.get("incomeAll").toInt(), 102);
  relay.stop();
}

TEST(GiftsWorldTest, RefusedSendsChangeNothingAndAnnounceNothing) {
  px::test::RelayedDevServer w;
  auto& [broker, server, relay] = w;
  ASSERT_TRUE(relay.start()) << broker.log();
  world::linkGiftsRelay(*server, relay);
  // A known balance that covers gift 1 but not gift 8. The cases that send gift 1 are thus refused
  // for their sender, count or receiver and not for lack of diamonds.
  world::walletOf(*server).setDiamonds(world::kDemoUid, 100);

  // A shortage of diamonds has its own result code, 600, which a client can tell from the other
  // refusals; those answer 0.
  struct Case {
    const char* name;
    os::Dictionary params;
    std::string caller;
    long long result;
  } cases[] = {
      {"too few diamonds", sendParams(8, 1, 0), world::kDemoUid, 600},
      {"a sender who is not the caller", sendParams(1, 1, 0, "10004"), world::kDemoUid, 0},
      {"the red-pocket entry", sendParams(11, 1, 0), world::kDemoUid, 0},
      {"no such gift", sendParams(99, 1, 0), world::kDemoUid, 0},
      {"no count", sendParams(1, 0, 0), world::kDemoUid, 0},
      // A gift is the live's anchor's: not a viewer's, nor another live's anchor's.
      {"a receiver in the room who is not its anchor", sendParams(1, 1, 0, world::kDemoUid, "10003"), world::kDemoUid, 0},
      {"the anchor of another live", sendParams(1, 1, 0, world::kDemoUid, "20002"), world::kDemoUid, 0},
  };
  for (const auto& c : cases) {
    auto r = call(*server, "gift.sendGift", c.params, c.caller);
    EXPECT_FALSE(r.get("state").toBool()) << c.name;
    EXPECT_EQ(r.get("result").toInt(), c.result) << c.name;
    EXPECT_FALSE(r.get("msg").str().empty()) << c.name;
  }
  // Checked after all the cases together: a single charge or credit slipping through in one of
  // them would show here.
  EXPECT_EQ(world::walletOf(*server).diamonds(world::kDemoUid), 100);
  EXPECT_EQ(world::walletOf(*server).kernix("20001"), 0);
  // The two wrong receivers are checked by name, because a gift credited to them would leave the
  // real anchor's zero untouched. The ranking is a separate record and must stay empty too.
  for (const char* receiver : {"10003", "20002"}) {
    EXPECT_EQ(world::walletOf(*server).kernix(receiver), 0) << receiver;
    EXPECT_TRUE(world::giftsOf(*server)->ranking(receiver, 1001).empty()) << receiver;
  }
  // Nothing in this test may be published, so the count is exactly zero and no waiting for
  // messages is needed.
  EXPECT_EQ(relay.stats().published, 0u);

  // The catalogue for someone else's uid shows no balance.
  auto list = call(*server, "gift.giftList", os::Dictionary{{"uid", "10004"}});
  // Signed in as the demo user but asking with another uid: the answer gives 0 and not that user's
  // balance. The same request with the caller's own uid shows 100.
  EXPECT_EQ(list.get("balance").toInt(), 0);
  EXPECT_EQ(call(*server, "gift.giftList", os::Dictionary{{"uid", world::kDemoUid}}).get("balance").toInt(), 100);
  relay.stop();
}

}  // namespace gifts_world_test
