// The purchase store stand-in: the signed receipt a purchase leaves, and the
// transactions it hands to observers (again after a restart while unfinished).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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
  PaymentQueueTest() { PaymentQueue::resetForTesting(); }
  ~PaymentQueueTest() override { PaymentQueue::resetForTesting(); }
  os::Dictionary receiptFile() {
    std::ifstream in(PaymentQueue::appStoreReceiptPath());
    std::stringstream ss;
    ss << in.rdbuf();
    return os::json::parse(ss.str()).value.dict();
  }
  px::test::ScopedSandbox sandbox_;
  px::test::MainLoop loop_;
};

TEST_F(PaymentQueueTest, PurchasesAreSignedIntoTheReceiptAndUnfinishedOnesComeBackAfterARestart) {
  auto observer = std::make_shared<Recorder>();
  PaymentQueue::defaultQueue().addTransactionObserver(observer);
  PaymentQueue::defaultQueue().addPayment({"Pexora2", 1});
  PaymentQueue::defaultQueue().addPayment({"Pexora5", 1});
  loop_.runUntilIdle();
  ASSERT_EQ(observer->states.size(), 4u);
  EXPECT_EQ(observer->states[0], PaymentTransactionState::Purchasing);
  EXPECT_EQ(observer->states.back(), PaymentTransactionState::Purchased);

  // Both purchases, signed under the store's secret; a changed payload no longer matches.
  auto file = receiptFile();
  std::string payload = file.get("payload").str();
  EXPECT_EQ(file.get("signature").str(),
            PaymentQueue::receiptSignature(os::services::kStoreReceiptSecretDefault, payload));
  EXPECT_NE(file.get("signature").str(), PaymentQueue::receiptSignature("another secret", payload));
  auto purchases = os::json::parse(payload).value.dict().get("purchases").array();
  ASSERT_EQ(purchases.size(), 2u);
  EXPECT_EQ(purchases[1].dict().get("productIdentifier").str(), "Pexora5");
  EXPECT_NE(purchases[0].dict().get("transactionIdentifier").str(),
            purchases[1].dict().get("transactionIdentifier").str());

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

}  // namespace payment_queue_test
