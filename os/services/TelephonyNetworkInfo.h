#pragma once
// os::services::TelephonyNetworkInfo — the stand-in for the cellular radio's
// information: the radio access technology of the current cellular connection
// ("" when there is none). Values are the platform's names, for example
// "CTRadioAccessTechnologyGPRS", "CTRadioAccessTechnologyEdge",
// "CTRadioAccessTechnologyLTE".
//
// Header-only until the services folder has a library of its own.

#include <mutex>
#include <string>

namespace os::services {

inline constexpr const char* kRadioAccessTechnologyGPRS = "CTRadioAccessTechnologyGPRS";
inline constexpr const char* kRadioAccessTechnologyEdge = "CTRadioAccessTechnologyEdge";
inline constexpr const char* kRadioAccessTechnologyWCDMA = "CTRadioAccessTechnologyWCDMA";
inline constexpr const char* kRadioAccessTechnologyLTE = "CTRadioAccessTechnologyLTE";

class TelephonyNetworkInfo {
 public:
  static std::string currentRadioAccessTechnology() {
    std::lock_guard<std::mutex> lock(mutex());
    return value();
  }
  static void setCurrentRadioAccessTechnology(const std::string& technology) {
    std::lock_guard<std::mutex> lock(mutex());
    value() = technology;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::string& value() {
    static std::string v;
    return v;
  }
};

}  // namespace os::services
