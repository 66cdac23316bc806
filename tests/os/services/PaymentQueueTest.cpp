// The purchase store stand-in: the receipt the world's store signs for each purchase,
// and the transactions it hands to observers (again after a restart while unfinished).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "devserver/DevServer.h"
#include "devserver/world/Store.h"
#include "os/core/Json.h"
#include "os/services/PaymentQueue.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace payment_queue_test {

using os::services::PaymentQueue;
using os::services::PaymentTransactionRef;
using os::services::PaymentTransactionState;

struct Recorder : os::services::PaymentTransactionObserver {
  std::vector<PaymentTransactionState> states;
  std::vector<PaymentTransactionRef> seen;
  void paymentQueue_updatedTransactions(PaymentQueue&, const std::vector<PaymentTransactionRef>& ts) override {
    for (auto& t : ts) {
      states.push_back(t->transactionState);
      seen.push_back(t);
    }
  }
};

class PaymentQueueTest : public ::testing::Test {
 protected:
  PaymentQueueTest() {
    PaymentQueue::resetForTesting();
    PaymentQueue::setStoreService(world_->baseURL());
  }
  ~PaymentQueueTest() override { PaymentQueue::resetForTesting(); }
  os::Dictionary receiptFile() {
    std::ifstream in(PaymentQueue::appStoreReceiptPath());
    std::stringstream ss;
    ss << in.rdbuf();
    return os::json::parse(ss.str()).value.dict();
  }
  px::test::ScopedSandbox sandbox_;
  px::test::MainLoop loop_;
  px::test::LiveDevServer world_;
};

TEST_F(PaymentQueueTest, PurchasesAreSignedIntoTheReceiptAndUnfinishedOnesComeBackAfterARestart) {
  auto observer = std::make_shared<Recorder>();
  PaymentQueue::defaultQueue().addTransactionObserver(observer);
  PaymentQueue::defaultQueue().addPayment({"Pexora2", 1});
  PaymentQueue::defaultQueue().addPayment({"Pexora5", 1, "10001"});
  ASSERT_TRUE(loop_.runUntil([&] { return observer->states.size() == 4u; }));
  EXPECT_EQ(observer->states[0], PaymentTransactionState::Purchasing);
  EXPECT_EQ(observer->states.back(), PaymentTransactionState::Purchased);

  // Both purchases, one after the other on one receipt, signed by the store (the
  // application holds no key); a changed payload no longer holds.
  std::ifstream in(PaymentQueue::appStoreReceiptPath());
  std::stringstream text;
  text << in.rdbuf();
  auto store = devserver::world::storeOf(*world_);
  auto purchases = devserver::world::checkedPurchases(store->publicKey(), text.str());
  ASSERT_TRUE(purchases);
  ASSERT_EQ(purchases->size(), 2u);
  EXPECT_EQ((*purchases)[1].dict().get("productIdentifier").str(), "Pexora5");
  EXPECT_EQ((*purchases)[1].dict().get("applicationUsername").str(), "10001");
  EXPECT_NE((*purchases)[0].dict().get("transactionIdentifier").str(),
            (*purchases)[1].dict().get("transactionIdentifier").str());
  EXPECT_EQ(observer->seen.back()->transactionIdentifier, (*purchases)[1].dict().get("transactionIdentifier").str());
  auto file = receiptFile();
  std::string changed = file.get("payload").str();
  changed.replace(changed.find("Pexora5"), 7, "Pexora6");
  file.set("payload", changed);
  EXPECT_FALSE(devserver::world::checkedPurchases(store->publicKey(), os::json::write(os::Value(file)).text));

  // One finished, one not: after a restart the next observer gets the unfinished one.
  PaymentQueue::defaultQueue().finishTransaction(observer->seen[0]);  // the Pexora2 one
  PaymentQueue::restartForTesting();
  auto next = std::make_shared<Recorder>();
  PaymentQueue::defaultQueue().addTransactionObserver(next);
  loop_.runUntilIdle();
  ASSERT_EQ(next->seen.size(), 1u);
  EXPECT_EQ(next->seen[0]->payment.productIdentifier, "Pexora5");
  EXPECT_TRUE(observer->states.size() == 4u);
}

TEST_F(PaymentQueueTest, APaymentTheStoreDoesNotMakeFailsAndLeavesNoReceipt) {
  auto observer = std::make_shared<Recorder>();
  PaymentQueue::defaultQueue().addTransactionObserver(observer);
  // No store to reach, then a store that does not sell what is asked.
  PaymentQueue::setStoreService("");
  PaymentQueue::defaultQueue().addPayment({"Pexora2", 1});
  ASSERT_TRUE(loop_.runUntil([&] { return observer->states.size() == 2u; }));
  PaymentQueue::setStoreService(world_->baseURL());
  PaymentQueue::defaultQueue().addPayment({"Pexora2", 11});
  ASSERT_TRUE(loop_.runUntil([&] { return observer->states.size() == 4u; }));
  for (std::size_t i : {1u, 3u}) {
    EXPECT_EQ(observer->states[i], PaymentTransactionState::Failed);
    ASSERT_TRUE(observer->seen[i]->error);
    EXPECT_EQ(observer->seen[i]->error->message(), "无法连接到 App Store");
  }
  EXPECT_FALSE(std::ifstream(PaymentQueue::appStoreReceiptPath()).good());
}

}  // namespace payment_queue_test
