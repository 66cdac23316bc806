// Purchase receipts as the sample world credits them: signed by the store, each
// purchase once, within what the store sells at once, and to its named buyer only.
#include <gtest/gtest.h>

#include <string>

#include "devserver/DevServer.h"
#include "devserver/RequestCipher.h"
#include "devserver/world/Store.h"
#include "devserver/world/Wallet.h"
#include "devserver/world/accounts.h"
#include "os/core/Json.h"
#include "tests/support/os/DevServerFixture.h"

namespace receipts_world_test {

namespace world = devserver::world;

class ReceiptsWorldTest : public ::testing::Test {
 protected:
  ReceiptsWorldTest() {
    for (const char* uid : {"20001", "20002"})
      world::accountsOf(*server_)->addUser(world::SampleAccount(uid).signedIn(std::string("key-") + uid));
  }
  // A receipt of one purchase, signed by the world's store.
  std::string receipt(const os::Dictionary& purchase) {
    return devserver::RequestCipher::base64Encode(world::storeOf(*server_)->receiptOf(os::Array{purchase}));
  }
  os::Dictionary send(const std::string& uid, const std::string& receiptText) {
    return px::test::callDevServer(*server_, "mobileApplepayback",
                                   os::json::write(os::Value(os::Dictionary{{"uid", uid},
                                                                            {"loginKey", "key-" + uid},
                                                                            {"transactionReceipt", receiptText}}))
                                       .text);
  }
  long long diamonds(const std::string& uid) { return world::walletOf(*server_).diamonds(uid); }

  px::test::LiveDevServer server_;
};

TEST_F(ReceiptsWorldTest, PurchasesAreCreditedWithinTheStoresLimitsAndToTheirBuyerOnly) {
  struct Case {
    const char* name;
    os::Dictionary purchase;
    long long credited;
    // What a refused receipt says: a claimed quantity the store never sells is not
    // reported as a receipt already cashed.
    std::string refusal = "该订单已处理";
  } cases[] = {
      // A package and the bonus its tip promises ("多送15钻").
      {"one of a package", {{"transactionIdentifier", "t1"}, {"productIdentifier", "Pexora3"}, {"quantity", 1}}, 315},
      {"the most the store sells at once",
       {{"transactionIdentifier", "t2"}, {"productIdentifier", "Pexora6"}, {"quantity", 10}},
       63800},
      {"more than the store sells at once",
       {{"transactionIdentifier", "t3"}, {"productIdentifier", "Pexora1"}, {"quantity", 11}},
       0,
       "购买数量无效，未充值"},
      // 5880 diamonds times this is past the largest 64-bit number: a negative credit.
      {"a quantity whose credit overflows",
       {{"transactionIdentifier", "t4"}, {"productIdentifier", "Pexora6"}, {"quantity", 3137051032620447LL}},
       0,
       "购买数量无效，未充值"},
      {"named for its buyer",
       {{"transactionIdentifier", "t5"}, {"productIdentifier", "Pexora1"}, {"quantity", 1}, {"applicationUsername", "20001"}},
       10},
      {"named for someone else",
       {{"transactionIdentifier", "t6"}, {"productIdentifier", "Pexora1"}, {"quantity", 1}, {"applicationUsername", "20002"}},
       0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    long long before = diamonds("20001");
    auto reply = send("20001", receipt(c.purchase));
    EXPECT_EQ(diamonds("20001") - before, c.credited);
    EXPECT_EQ(reply.get("state").toBool(), c.credited > 0) << os::json::write(os::Value(reply)).text;
    if (c.credited == 0) {
      EXPECT_EQ(reply.get("msg").str(), c.refusal);
    }
  }
  // The purchase named for another user is still that user's to cash, once.
  os::Dictionary theirs{{"transactionIdentifier", "t6"}, {"productIdentifier", "Pexora1"}, {"quantity", 1},
                        {"applicationUsername", "20002"}};
  long long before = diamonds("20002");
  auto cashed = send("20002", receipt(theirs));
  EXPECT_TRUE(cashed.get("state").toBool()) << os::json::write(os::Value(cashed)).text;
  EXPECT_FALSE(send("20002", receipt(theirs)).get("state").toBool());
  EXPECT_EQ(diamonds("20002") - before, 10);
}

// Every package of the catalogue credits its diamonds and the bonus its tip says
// ("多送60钻"): what the recharge screen offers is what a purchase brings.
TEST_F(ReceiptsWorldTest, EveryPackageCreditsWhatItsTipPromises) {
  auto catalogue = px::test::callDevServer(*server_, "charge.getCatalog",
                                           R"({"uid":"20001","loginKey":"key-20001","type":2})");
  ASSERT_TRUE(catalogue.get("state").toBool());
  ASSERT_GE(catalogue.get("catalogs").array().size(), 6u);
  const std::string more = "多送", unit = "钻";
  for (const auto& entry : catalogue.get("catalogs").array()) {
    os::Dictionary pkg = entry.dict();
    const std::string tip = pkg.get("des").plainText();
    SCOPED_TRACE(pkg.get("code").plainText() + " " + tip);
    long long bonus = 0;
    if (tip.rfind(more, 0) == 0) bonus = std::stoll(tip.substr(more.size(), tip.size() - more.size() - unit.size()));
    long long before = diamonds("20001");
    auto reply = send("20001", receipt({{"transactionIdentifier", "each-" + pkg.get("code").plainText()},
                                        {"productIdentifier", "Pexora" + pkg.get("code").plainText()},
                                        {"quantity", 1}}));
    ASSERT_TRUE(reply.get("state").toBool()) << os::json::write(os::Value(reply)).text;
    EXPECT_EQ(diamonds("20001") - before, pkg.get("jewel").toInt() + bonus);
  }
}

}  // namespace receipts_world_test
