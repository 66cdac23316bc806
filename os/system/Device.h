#pragma once
// os::Device — what the system says about the device: the machine identifier (the
// "machine" field of uname), the platform's version, the advertising identifier
// (none on this platform unless set) and the host name. Tests may replace each
// value; clearOverridesForTesting() brings the system's values back.

#include <string>

namespace os {

class Device {
 public:
  // The platform's version as one setting for the whole process: the level of
  // phone-platform services this layer offers. The launch and the font scaling test
  // it (os::Application::platformVersion reads it here) and the API client reports
  // it as the device's system version, so all of them see the same value. Not the
  // kernel's release, which says nothing about the services offered here.
  static constexpr const char* kDefaultSystemVersion = "10.0";

  static std::string machine();         // "x86_64", "aarch64", ...
  static std::string systemName();      // "Linux"
  static std::string systemVersion();   // "10.0"
  // The version read as a number, as the phone platform's callers compare it
  // ("10.3.1" -> 10.3, text that does not start with a number -> 0).
  static double systemVersionNumber();
  static std::string name();            // host name
  static std::string advertisingIdentifier();  // "" when there is none

  static void setMachineForTesting(const std::string& m);
  static void setSystemVersion(const std::string& v);
  // The version back to kDefaultSystemVersion (the other values stay).
  static void resetSystemVersion();
  static void setAdvertisingIdentifierForTesting(const std::string& id);
  static void clearOverridesForTesting();
};

}  // namespace os
