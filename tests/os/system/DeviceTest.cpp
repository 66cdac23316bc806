// The platform's version is one setting: what the launch and the font scaling test
// (Application::platformVersion) and what the API client reports
// (Device::systemVersion) are the same value, whichever side sets it.

#include <gtest/gtest.h>

#include "os/system/Application.h"
#include "os/system/Device.h"

using os::Application;
using os::Device;

TEST(DeviceSystemVersion, IsTheOneVersionThePlatformReports) {
  Application::shared().resetForTesting();
  EXPECT_EQ(Device::systemVersion(), "10.0");
  EXPECT_EQ(Application::shared().platformVersion(), "10.0");
  EXPECT_DOUBLE_EQ(Application::shared().platformVersionNumber(), 10.0);

  struct Case {
    const char* version;
    bool viaApplication;
    double number;
  } cases[] = {{"9.3", false, 9.3}, {"11.2.5", true, 11.2}, {"8.4", true, 8.4}, {"beta", false, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.version);
    if (c.viaApplication) Application::shared().setPlatformVersion(c.version);
    else Device::setSystemVersion(c.version);
    EXPECT_EQ(Device::systemVersion(), c.version);
    EXPECT_EQ(Application::shared().platformVersion(), c.version);
    EXPECT_DOUBLE_EQ(Device::systemVersionNumber(), c.number);
    EXPECT_DOUBLE_EQ(Application::shared().platformVersionNumber(), c.number);
  }

  // Either reset brings the default back for both.
  Application::shared().resetForTesting();
  EXPECT_EQ(Device::systemVersion(), "10.0");
  Device::setSystemVersion("9.0");
  Device::clearOverridesForTesting();
  EXPECT_EQ(Application::shared().platformVersion(), "10.0");
}
