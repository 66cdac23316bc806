/*
 * Checks the device-level helpers of PXAppUtils against simulated platform services: a test puts
 * configuration, keychain, device or network state in place, calls a helper, then checks the
 * returned value or what was stored. The services are shared across the process, so a test that
 * overrides one clears or restores it before ending. Tests that write files do so inside a
 * ScopedSandbox.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXConfig.h"
#include "os/system/Device.h"
#include "os/system/Keychain.h"
#include "os/system/Reachability.h"
#include "os/system/Sandbox.h"
#include "os/system/UserDefaults.h"
#include "tests/support/os/DevServerFixture.h"

TEST(PXAppUtilsDevice, VersionTextAndNumber) {
  PXConfig::shared().set("app.shortVersion", "2.1.0");
  EXPECT_EQ(PXAppUtils::appVersionString(), "2.1.0");
  // Both numbers match the text with its dots dropped: "2.1.0" gives 210 and "3.10" gives 310.
  EXPECT_EQ(PXAppUtils::appVersion(), 210);
  PXConfig::shared().set("app.shortVersion", "3.10");
  EXPECT_EQ(PXAppUtils::appVersion(), 310);
  PXConfig::shared().unset("app.shortVersion");
}

TEST(PXAppUtilsDevice, TheKeychainIdentifierIsMadeOnceAndSurvivesRelaunches) {
  px::test::ScopedSandbox box;
  std::string id = PXAppUtils::getIDFAOrMac();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(PXAppUtils::getIDFAOrMac(), id);
  EXPECT_EQ(os::Keychain::shared().password("AppName", "Identfier"), id);
  box.relaunch();
  EXPECT_EQ(PXAppUtils::readUUIDFromKeyChain(), id);
  // An advertising identifier wins even though a keychain identifier is already stored.
  os::Device::setAdvertisingIdentifierForTesting("AD-ID");
  EXPECT_EQ(PXAppUtils::getIDFAOrMac(), "AD-ID");
  os::Device::clearOverridesForTesting();
}

TEST(PXAppUtilsDevice, WithoutAWorkingKeychainTheFallbackIsReused) {
  px::test::ScopedSandbox box;
  // A folder where the keychain file should be: the keychain cannot keep an item.
  std::filesystem::create_directories(os::Keychain::filePath());
  // The keychain cannot hold the item, so equal results depend on the copy left in the user
  // defaults, checked below.
  std::string a = PXAppUtils::getIDFAOrMac();
  std::string b = PXAppUtils::getIDFAOrMac();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(os::UserDefaults::standard().stringForKey("PXUUIDFromKeyChain"), a);
}

TEST(PXAppUtilsDevice, ModelNamesAndUUIDs) {
  struct { const char* machine; const char* name; } cases[] = {
      {"x86_64", "Simulator"}, {"i386", "Simulator"}, {"iPhone7,2", "iPhone 6 (A1549/A1586)"},
      {"iPhone3,2", "iPhone 4"}, {"iPod3,1", "iPod Touch (3 Gen)"}, {"iPad2,4", "iPad 2"}, {"aarch64", "aarch64"},
      {"iPhone9,9", "iPhone9,9"},
  };
  // A machine code without a table entry comes back unchanged, as "aarch64" and "iPhone9,9" do.
  for (auto& c : cases) EXPECT_EQ(PXAppUtils::deviceStringForMachine(c.machine), c.name);
  os::Device::setMachineForTesting("x86_64");
  EXPECT_EQ(PXAppUtils::deviceString(), "Simulator");
  os::Device::clearOverridesForTesting();
  EXPECT_NE(PXAppUtils::getUUIDString(), PXAppUtils::getUUIDString());
  EXPECT_FALSE(PXAppUtils::getMacAddress());
}

TEST(PXAppUtilsDevice, NetworkStatusAndReceiptRemoval) {
  auto& r = os::Reachability::forInternetConnection();
  EXPECT_EQ(PXAppUtils::networkStatus(), 1);
  r.setStatus(os::NetworkStatus::ReachableViaWWAN);
  EXPECT_EQ(PXAppUtils::networkStatus(), 5);
  r.setStatus(os::NetworkStatus::NotReachable);
  EXPECT_EQ(PXAppUtils::networkStatus(), 0);
  // Reachability is shared, and this test's first check expects Wi-Fi, so the status is put back.
  r.setStatus(os::NetworkStatus::ReachableViaWiFi);

  px::test::ScopedSandbox box;
  std::string folder = os::Sandbox::documentsDirectory() + "/CBFCA03BF450C27B";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/a.plist") << "a";
  std::ofstream(folder + "/b.plist") << "b";
  std::ofstream(os::Sandbox::documentsDirectory() + "/keep") << "k";
  PXAppUtils::removeIapFailedPath("a.plist");
  // Joined plainly to the folder, this name would reach the existing "keep" file one level up; it
  // must delete nothing.
  PXAppUtils::removeIapFailedPath("../keep");
  EXPECT_FALSE(std::filesystem::exists(folder + "/a.plist"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/b.plist"));  // the other receipts stay
  EXPECT_TRUE(std::filesystem::exists(os::Sandbox::documentsDirectory() + "/keep"));
}
