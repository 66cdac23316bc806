// A purchase whose forwarding got no answer before the application ended: the
// receipt kept on disk goes at the next launch, credits the diamonds once, and is
// not sent by any later launch.

#include <filesystem>

#include "devserver/world/Wallet.h"
#include "me/PXMyJewelController.h"
#include "os/services/PaymentQueue.h"
#include "os/ui/Window.h"
#include "tests/shell/ShellFixture.h"

namespace purchase_resend_test {

using devserver::world::kDemoUid;
using os::services::PaymentQueue;

class PurchaseResendTest : public px::test::ShellTest {
 protected:
  PurchaseResendTest() {
    PaymentQueue::resetForTesting();
    PaymentQueue::setProductsForTesting({{"Pexora2", "钻石", 6}});
    PaymentQueue::setStoreService(server().baseURL());
  }
  ~PurchaseResendTest() override { PaymentQueue::resetForTesting(); }

  std::size_t keptReceipts() {
    std::size_t n = 0;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(PXAppDelegate::receiptFolderPath(), ec))
      if (e.path().extension() == ".plist") ++n;
    return n;
  }
};

TEST_F(PurchaseResendTest, ReceiptUnansweredAtPurchaseIsCreditedOnceAtTheNextLaunch) {
  storeDemoLogin();
  BaseUserSession::newSession();
  PXUserInfoManager::instance()->readFromSandBox();
  auto& wallet = devserver::world::walletOf(server());
  {
    auto window = std::make_shared<os::ui::Window>(os::ui::Screen::main().bounds());
    window->makeKeyAndVisible();
    auto screen = std::make_shared<PXMyJewelController>();
    window->setRootViewController(screen);
    loop().runUntilIdle();
    ASSERT_TRUE(waitFor([&] { return screen->modelArray.size() == 6; }));
    // The forwarding gets no answer, and the application ends before anyone answers
    // the failure alert.
    server().queueReply("mobileApplepayback", devserver::Reply::empty(500));
    screen->canIAP(os::ui::IndexPath::forRow(1, 0));
    ASSERT_TRUE(waitFor([&] { return server().calls("mobileApplepayback").size() == 1; }));
    settle();
    window->setRootViewController(nullptr);
  }
  EXPECT_EQ(keptReceipts(), 1u);
  EXPECT_EQ(wallet.diamonds(kDemoUid), 1000);

  relaunch();
  launch();
  ASSERT_TRUE(server().waitForCalls(2, 30, "mobileApplepayback"));
  settle();
  ASSERT_TRUE(waitFor([&] { return keptReceipts() == 0; }));
  EXPECT_EQ(wallet.diamonds(kDemoUid), 1060);

  // Later launches have nothing to send.
  relaunch();
  launch();
  settle();
  EXPECT_EQ(server().calls("mobileApplepayback").size(), 2u);
  EXPECT_EQ(wallet.diamonds(kDemoUid), 1060);
}

}  // namespace purchase_resend_test
