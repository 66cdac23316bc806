// Buying diamonds: the recharge screen against the devserver's catalogue and wallet,
// the purchase store stand-in answering as scripted, the receipt forwarded and
// checked by the server, and the unsent-receipt folder.

#include <gtest/gtest.h>

#include "me/PXMyJewelController.h"
#include "os/core/PropertyList.h"
#include "os/ui/RefreshHeader.h"
#include "tests/me/MeFixture.h"

namespace purchase_test {

using devserver::world::kDemoUid;
using os::services::PaymentQueue;

class PurchaseTest : public px::test::MeTest {
 protected:
  PurchaseTest() { signInAs(kDemoUid); }

  std::shared_ptr<PXMyJewelController> openJewel() {
    auto screen = std::make_shared<PXMyJewelController>();
    show(screen);
    waitForCommand("charge.getCatalog");
    EXPECT_TRUE(eventually([&] { return screen->modelArray.size() == 6; }));
    return screen;
  }
  // A finger on the price button of a row.
  void buyRow(const std::shared_ptr<PXMyJewelController>& screen, std::size_t row) {
    screen->tableView()->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<PXMyJewelCell>(
        screen->tableView()->cellForRowAtIndexPath(os::ui::IndexPath::forRow(row, 0)));
    ASSERT_TRUE(cell);
    tap(cell->buyJewelButton);
  }
  std::string balanceText(const std::shared_ptr<PXMyJewelController>& screen) {
    return screen->jewelCountLabel ? screen->jewelCountLabel->text() : std::string();
  }
};

TEST_F(PurchaseTest, PurchaseIsForwardedCheckedAndCreditedOnce) {
  auto screen = openJewel();
  EXPECT_EQ(balanceText(screen), "1000");
  EXPECT_EQ(screen->modelArray[2]->productIdentifier(), "Pexora3");
  // Leaving hands the balance to the opener.
  std::int64_t handed = -1;
  screen->updateJewelCount = [&](std::int64_t v) { handed = v; };

  buyRow(screen, 2);
  ASSERT_TRUE(eventually([&] { return server().calls("mobileApplepayback").size() == 1; }));
  ASSERT_EQ(PaymentQueue::paymentsForTesting().size(), 1u);
  EXPECT_EQ(PaymentQueue::paymentsForTesting()[0].productIdentifier, "Pexora3");
  EXPECT_EQ(PaymentQueue::paymentsForTesting()[0].quantity, 1);
  // The package's 300 and the 15 its tip promises.
  ASSERT_TRUE(eventually([&] { return balanceText(screen) == "1315"; }));
  EXPECT_EQ(wallet().diamonds(kDemoUid), 1315);
  // The store's "purchasing" message and the waiting ones made way: one text shows.
  EXPECT_EQ(toasts(), std::vector<std::string>{"充值成功，获得315钻石"});
  // The store's transaction is finished; the receipt file went with the reply.
  EXPECT_TRUE(PaymentQueue::defaultQueue().transactions().empty());
  EXPECT_TRUE(keptReceipts().empty());
  auto p = lastParams("mobileApplepayback");
  EXPECT_EQ(p.get("uid").str(), kDemoUid);
  EXPECT_EQ(p.get("channel").str(), "App Store4");
  EXPECT_FALSE(p.get("imei").str().empty());
  EXPECT_EQ(p.get("transactionReceipt").str(), screen->receipt);

  // The same receipt again credits nothing; a receipt not signed by the store is refused.
  screen->checkReceiptIsValid();
  ASSERT_TRUE(eventually([&] { return toastShown("该订单已处理"); }));
  screen->receipt = "eyJwYXlsb2FkIjoie30iLCJzaWduYXR1cmUiOiJ4In0=";
  screen->checkReceiptIsValid();
  ASSERT_TRUE(eventually([&] { return toastShown("充值凭证无效"); }));
  EXPECT_EQ(wallet().diamonds(kDemoUid), 1315);

  // A second purchase credits only itself. It was the newcomer's package: once bought,
  // the catalogue no longer offers it.
  ASSERT_EQ(screen->modelArray[0]->des.str(), "新人专享");
  buyRow(screen, 0);
  ASSERT_TRUE(eventually([&] { return balanceText(screen) == "1325"; }));
  ASSERT_TRUE(eventually([&] { return screen->modelArray.size() == 5; }));
  EXPECT_EQ(screen->modelArray[0]->productIdentifier(), "Pexora2");
  screen->viewWillDisappear(false);
  EXPECT_EQ(handed, 1325);
}

TEST_F(PurchaseTest, ForwardingWithoutAnswerOffersRetryOrKeepsTheReceiptForTheNextLaunch) {
  auto screen = openJewel();
  // A gateway's error page is no answer from the server.
  server().queueReply("mobileApplepayback", devserver::Reply::html(502, "<html><h1>502 Bad Gateway</h1></html>"));
  buyRow(screen, 1);
  ASSERT_TRUE(eventually([&] { return server().calls("mobileApplepayback").size() == 1; }));
  ASSERT_TRUE(eventually([&] { return screen->shownAlert() && screen->shownAlert()->isVisible(); }))
      << ::testing::PrintToString(toasts());
  // Written before the transaction was finished, readable by the owner only.
  auto kept = keptReceipts();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::filesystem::status(kept[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(os::plist::readFile(kept[0]).value.dict().get("transactionReceipt").str(), screen->receipt);
  EXPECT_TRUE(PaymentQueue::defaultQueue().transactions().empty());
  EXPECT_EQ(wallet().diamonds(kDemoUid), 1000);

  // "取消": the receipt stays for the next launch, nothing more is sent.
  ASSERT_TRUE(screen->shownAlert()->tapButtonWithTitle("取消"));
  settle();
  EXPECT_EQ(keptReceipts(), kept);
  EXPECT_EQ(server().calls("mobileApplepayback").size(), 1u);

  // Another failed forwarding, then "重试": credited, and the file goes.
  server().queueReply("mobileApplepayback", devserver::Reply::empty(500));
  screen->checkReceiptIsValid();
  ASSERT_TRUE(eventually([&] { return screen->shownAlert() && screen->shownAlert()->isVisible(); }));
  ASSERT_TRUE(screen->shownAlert()->tapButtonWithTitle("重试"));
  ASSERT_TRUE(eventually([&] { return wallet().diamonds(kDemoUid) == 1060; }));
  ASSERT_TRUE(eventually([&] { return keptReceipts().empty(); }));
}

struct StoreCase {
  const char* name;
  std::function<void()> script;
  const char* toast;        // shown after the purchase ("" none expected)
  bool failureAlert;
};

TEST_F(PurchaseTest, StoreAnswersOtherThanAPurchaseSendAndKeepNothing) {
  auto screen = openJewel();
  // An earlier purchase leaves a receipt behind in the screen.
  buyRow(screen, 0);
  ASSERT_TRUE(eventually([&] { return wallet().diamonds(kDemoUid) == 1010; }));
  // That was the newcomer's package: the 6-yuan one now leads the catalogue.
  ASSERT_TRUE(eventually([&] { return screen->modelArray.size() == 5; }));
  ASSERT_EQ(screen->modelArray[0]->productIdentifier(), "Pexora2");
  settle();
  clearToasts();

  const StoreCase cases[] = {
      {"cancelled", [] { PaymentQueue::scriptNextPaymentForTesting(PaymentQueue::Outcome::Cancelled); }, "用户取消交易",
       false},
      {"deferred", [] { PaymentQueue::scriptNextPaymentForTesting(PaymentQueue::Outcome::Deferred); }, "", false},
      {"failed", [] { PaymentQueue::scriptNextPaymentForTesting(PaymentQueue::Outcome::Failed); }, "", true},
      {"payments not allowed", [] { PaymentQueue::setCanMakePaymentsForTesting(false); }, "用户禁止应用内付费购买",
       false},
      {"no such product", [] { PaymentQueue::setProductsForTesting({}); }, "无法获取产品信息，请重试", false},
      {"products request failed", [] { PaymentQueue::setProductsErrorForTesting("无法连接"); }, "无法连接", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    buyRow(screen, 0);
    loop().runUntilIdle();
    if (*c.toast) {
      EXPECT_TRUE(toastSoon(c.toast));
    }
    auto alert = screen->shownAlert();
    EXPECT_EQ(alert && alert->isVisible(), c.failureAlert);
    if (c.failureAlert) {
      // A failed payment never sends the older receipt again, nor keeps it.
      EXPECT_EQ(alert->message(), "购买失败，请重试");
      ASSERT_TRUE(alert->tapButtonWithTitle("重试"));
    }
    settle();
    EXPECT_EQ(server().calls("mobileApplepayback").size(), 1u);
    EXPECT_TRUE(keptReceipts().empty());
    EXPECT_EQ(wallet().diamonds(kDemoUid), 1010);
    clearToasts();
    PaymentQueue::setCanMakePaymentsForTesting(true);
    PaymentQueue::setProductsErrorForTesting(std::nullopt);
    PaymentQueue::setProductsForTesting({{"Pexora2", "钻石", 6}});
  }
  // A deferred payment is still open; the failed and cancelled ones are finished.
  ASSERT_EQ(PaymentQueue::defaultQueue().transactions().size(), 1u);
  EXPECT_EQ(PaymentQueue::defaultQueue().transactions()[0]->transactionState,
            os::services::PaymentTransactionState::Deferred);

  // Restoring: each earlier purchase comes back, is shown and finished, sends nothing.
  PaymentQueue::defaultQueue().restoreCompletedTransactions();
  EXPECT_TRUE(toastSoon("恢复购买成功"));
  settle();
  EXPECT_EQ(PaymentQueue::defaultQueue().transactions().size(), 1u);
  EXPECT_EQ(server().calls("mobileApplepayback").size(), 1u);
}

TEST_F(PurchaseTest, ReleasedScreenStillSettlesTheReceiptAndHandlesNoMoreTransactions) {
  auto screen = openJewel();
  buyRow(screen, 0);
  // The screen goes before the forwarding's reply.
  ASSERT_TRUE(eventually([&] { return server().calls("mobileApplepayback").size() == 1; }));
  window()->setRootViewController(nullptr);
  screen.reset();
  settle();
  EXPECT_TRUE(eventually([&] { return keptReceipts().empty(); }));
  EXPECT_EQ(wallet().diamonds(kDemoUid), 1010);
  // No observer is left behind: a payment now is handled by no screen.
  PaymentQueue::defaultQueue().addPayment({"Pexora1", 1});
  loop().runUntilIdle();
  settle();
  EXPECT_EQ(server().calls("mobileApplepayback").size(), 1u);
}

}  // namespace purchase_test
