#pragma once
// The me area's screens on a window of their own against the devserver's sample
// world (its accounts and its one wallet), with the shell's stand-in routes, the
// purchase store stand-in reset and selling the recharge packages.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "accounts/public/AccountsRoutes.h"
#include "app/PXAppRoutes.h"
#include "elves/public/ElvesRoutes.h"
#include "feeds/public/FeedsRoutes.h"
#include "me/public/MeRoutes.h"
#include "devserver/world/Wallet.h"
#include "os/services/PaymentQueue.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/Render.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/support/app/ReferencePicture.h"

namespace px::test {

class MeTest : public AccountsTest {
 protected:
  MeTest() {
    // The screens the me tab opens of other areas (the broadcast area's are not
    // part of these tests).
    registerAccountsRoutes();
    registerElvesRoutes();
    registerFeedsRoutes();
    me::routes::userSearch.serve([](std::function<void()> changed) { return feeds::routes::userSearch(std::move(changed)); });
    registerMeRoutes();
    routes().recordHomePages(accounts::routes::otherHomePage);
    os::services::PaymentQueue::resetForTesting();
    std::vector<os::services::Product> products;
    for (int code = 1; code <= 6; ++code) products.push_back({"Pexora" + std::to_string(code), "钻石", 1.0 * code});
    os::services::PaymentQueue::setProductsForTesting(products);
    // Purchases are made at the world's store.
    os::services::PaymentQueue::setStoreService(server().baseURL());
  }
  ~MeTest() override {
    os::net::Session::shared().cancelAll();
    loop_.drainQueues(5);
    os::services::PaymentQueue::resetForTesting();
  }

  devserver::world::Wallet& wallet() { return devserver::world::walletOf(server()); }

  // The unsent receipts waiting for the next launch.
  std::vector<std::string> keptReceipts() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(PXAppRoutes::receiptFolderPath(), ec))
      if (e.path().extension() == ".plist") out.push_back(e.path().string());
    return out;
  }

  // Draws the window (to the build's me/<name>.png) and compares it with the reviewed
  // picture of the same name.
  // Pictures come over real HTTP after the requests that name them: the window is
  // drawn once both are done, however busy the machine.
  void expectSnapshot(const std::string& name) {
    settle();
    loop().runUntil([] { return os::ui::ImageLoader::shared().loadingCount() == 0; }, 10);
    loop().advance(1);
    std::string path = drawnPicturePath("me/" + name);
    ASSERT_TRUE(os::ui::writeViewPNG(*window(), path)) << path;
    EXPECT_MATCHES_REFERENCE(path, "me/" + name);
  }
};

}  // namespace px::test
