#pragma once
// os::Device — what the system says about the device: the machine identifier (the
// "machine" field of uname), the operating system's version text, the advertising
// identifier (none on this platform unless set) and the host name. Tests may replace
// each value; clearOverridesForTesting() brings the system's values back.

#include <string>

namespace os {

class Device {
 public:
  static std::string machine();         // "x86_64", "aarch64", ...
  static std::string systemName();      // "Linux"
  static std::string systemVersion();   // "6.1.0"
  static std::string name();            // host name
  static std::string advertisingIdentifier();  // "" when there is none

  static void setMachineForTesting(const std::string& m);
  static void setSystemVersionForTesting(const std::string& v);
  static void setAdvertisingIdentifierForTesting(const std::string& id);
  static void clearOverridesForTesting();
};

}  // namespace os
