/*
 * Sets the network status by hand and checks that a change reaches both direct observers and the
 * default notification center, then checks that device values can be overridden and restored. Both
 * parts work on state shared by the process, so what a test sets lasts until it is changed back.
 */
#include <gtest/gtest.h>

#include "os/system/Device.h"
#include "os/system/NotificationCenter.h"
#include "os/system/Reachability.h"

using os::NetworkStatus;

TEST(Reachability, ReachableByDefaultAndTellsObserversOfChanges) {
  auto& r = os::Reachability::forInternetConnection();
  EXPECT_TRUE(r.isReachable());
  std::vector<NetworkStatus> seen;
  int token = r.addObserver([&](NetworkStatus s) { seen.push_back(s); });
  std::vector<long long> posted;
  auto obs = os::NotificationCenter::defaultCenter().addObserverForName(
      os::Reachability::kReachabilityChangedNotification, [&](const os::Notification& n) { posted.push_back(n.object().toInt()); });
  r.setStatus(NetworkStatus::NotReachable);
  EXPECT_FALSE(r.isReachable());
  r.setStatus(NetworkStatus::NotReachable);  // no change, no notice
  r.setStatus(NetworkStatus::ReachableViaWWAN);
  // From here just the notification center still listens, so the WiFi change shows up in posted
  // but not in seen.
  r.removeObserver(token);
  r.setStatus(NetworkStatus::ReachableViaWiFi);
  EXPECT_EQ(seen, (std::vector<NetworkStatus>{NetworkStatus::NotReachable, NetworkStatus::ReachableViaWWAN}));
  EXPECT_EQ(r.currentReachabilityStatus(), NetworkStatus::ReachableViaWiFi);
  // The notification's object carries the status as a number: 0 for NotReachable, 2 for WWAN, 1
  // for WiFi. The repeated NotReachable adds no entry.
  EXPECT_EQ(posted, (std::vector<long long>{0, 2, 1}));
}

TEST(Device, ReportsTheSystemAndTakesOverrides) {
  EXPECT_FALSE(os::Device::machine().empty());
  EXPECT_FALSE(os::Device::systemVersion().empty());
  EXPECT_EQ(os::Device::systemVersion().find_first_not_of("0123456789."), std::string::npos);
  EXPECT_EQ(os::Device::advertisingIdentifier(), "");
  os::Device::setMachineForTesting("iPhone7,2");
  os::Device::setAdvertisingIdentifierForTesting("AD-ID");
  EXPECT_EQ(os::Device::machine(), "iPhone7,2");
  EXPECT_EQ(os::Device::advertisingIdentifier(), "AD-ID");
  os::Device::clearOverridesForTesting();
  EXPECT_NE(os::Device::machine(), "iPhone7,2");
}
