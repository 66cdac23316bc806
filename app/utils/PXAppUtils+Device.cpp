// PXAppUtils: device identity and version.
#include <filesystem>
#include <random>

#include "app/utils/PXAppUtils.h"
#include "app/utils/PXConfig.h"
#include "os/system/Device.h"
#include "os/system/Keychain.h"
#include "os/system/Reachability.h"
#include "os/system/Sandbox.h"
#include "os/system/UserDefaults.h"

namespace {

// The application's version, a constant of the build in the original bundle.
constexpr const char* kShortVersionKey = "app.shortVersion";
PXConfigDefault gShortVersion(kShortVersionKey, "2.2.2");

// These strings are storage keys, spelling included. Changing one would leave identifiers already
// kept on devices unfound, and those devices would get a new identity.
constexpr const char* kKeychainService = "AppName";
constexpr const char* kKeychainAccount = "Identfier";
constexpr const char* kFallbackDefaultsKey = "PXUUIDFromKeyChain";
constexpr const char* kReceiptFolder = "CBFCA03BF450C27B";

std::optional<std::string> keychainIdentifier() {
  auto v = os::Keychain::shared().password(kKeychainService, kKeychainAccount);
  // An empty entry counts as none, so callers go on to make or find a real identifier.
  if (!v || v->empty()) return std::nullopt;
  return v;
}

}  // namespace

std::string PXAppUtils::appVersionString() { return PXConfig::shared().get(kShortVersionKey); }

// Drops the dots and reads the rest as one decimal number: "2.2.2" gives 222. The parts are not
// padded, so "2.10.0" gives 2100.
std::int64_t PXAppUtils::appVersion() {
  std::string digits;
  for (char c : appVersionString())
    if (c != '.') digits += c;
  return std::strtoll(digits.c_str(), nullptr, 10);
}

// Returns 32 upper-case hex digits without dashes. Each thread has its own generator, seeded on
// first use, so no lock is needed.
std::string PXAppUtils::getUUIDString() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t hi = rng(), lo = rng();
  // Clears four bits and sets them to 4, so the 13th hex digit is always 4.
  hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  // Forces the top two bits to 10, so the 17th hex digit is 8, 9, A or B.
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
  // Room for 32 digits and the terminating zero.
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llX%016llX", static_cast<unsigned long long>(hi), static_cast<unsigned long long>(lo));
  return buf;
}

void PXAppUtils::saveUUIDToKeyChain() {
  // An identifier already kept is never overwritten, or the device would change its identity.
  if (keychainIdentifier()) return;
  os::Keychain::shared().setPassword(getUUIDString(), kKeychainService, kKeychainAccount);
}

std::string PXAppUtils::readUUIDFromKeyChain() {
  if (auto id = keychainIdentifier()) return *id;
  // The keychain could not keep an identifier: the fallback in user defaults is made
  // once and reused, so the device keeps one identity.
  auto& defaults = os::UserDefaults::standard();
  if (auto stored = defaults.stringForKey(kFallbackDefaultsKey); stored && !stored->empty()) return *stored;
  defaults.setObject_forKey(getUUIDString(), kFallbackDefaultsKey);
  defaults.synchronize();
  // Read back rather than returned from memory, so the caller gets what the store holds, or "" if
  // it kept nothing.
  return defaults.stringForKey(kFallbackDefaultsKey).value_or("");
}

// Tries the advertising identifier first, then the one in the keychain, and makes a new one only
// when both are missing.
std::string PXAppUtils::getIDFAOrMac() {
  std::string ad = os::Device::advertisingIdentifier();
  if (!ad.empty()) return ad;
  // The usual case, an identifier already kept, is one read of the keychain.
  if (auto id = keychainIdentifier()) return *id;
  saveUUIDToKeyChain();
  // Reading after saving also covers a keychain that did not keep the value: the read then falls
  // back to user defaults.
  return readUUIDFromKeyChain();
}

std::optional<std::string> PXAppUtils::getMacAddress() { return std::nullopt; }

std::string PXAppUtils::deviceString() { return deviceStringForMachine(os::Device::machine()); }

std::string PXAppUtils::deviceStringForMachine(const std::string& m) {
  static const std::pair<const char*, const char*> table[] = {
      {"iPhone1,1", "iPhone 2G"},
      {"iPhone1,2", "iPhone 3G"},
      {"iPhone2,1", "iPhone 3GS"},
      {"iPhone3,1", "iPhone 4"},
      {"iPhone3,2", "iPhone 4"},
      {"iPhone3,3", "iPhone 4 (CDMA)"},
      {"iPhone4,1", "iPhone 4S"},
      {"iPhone5,1", "iPhone 5"},
      {"iPhone5,2", "iPhone 5 (GSM+CDMA)"},
      {"iPhone5,3", "iPhone 5c (A1456/A1532)"},
      {"iPhone5,4", "iPhone 5c (A1507/A1516/A1526/A1529)"},
      {"iPhone6,1", "iPhone 5s (A1453/A1533)"},
      {"iPhone6,2", "iPhone 5s (A1457/A1518/A1528/A1530)"},
      {"iPhone7,1", "iPhone 6 Plus (A1522/A1524)"},
      {"iPhone7,2", "iPhone 6 (A1549/A1586)"},
      {"iPod1,1", "iPod Touch (1 Gen)"},
      {"iPod2,1", "iPod Touch (2 Gen)"},
      {"iPod3,1", "iPod Touch (3 Gen)"},
      {"iPod4,1", "iPod Touch (4 Gen)"},
      {"iPod5,1", "iPod Touch (5 Gen)"},
      {"iPad1,1", "iPad"},
      {"iPad1,2", "iPad 3G"},
      {"iPad2,1", "iPad 2 (WiFi)"},
      {"iPad2,2", "iPad 2"},
      {"iPad2,3", "iPad 2 (CDMA)"},
      {"iPad2,4", "iPad 2"},
      {"iPad2,5", "iPad Mini (WiFi)"},
      {"iPad2,6", "iPad Mini"},
      {"iPad2,7", "iPad Mini (GSM+CDMA)"},
      {"iPad3,1", "iPad 3 (WiFi)"},
      {"iPad3,2", "iPad 3 (GSM+CDMA)"},
      {"iPad3,3", "iPad 3"},
      {"iPad3,4", "iPad 4 (WiFi)"},
      {"iPad3,5", "iPad 4"},
      {"iPad3,6", "iPad 4 (GSM+CDMA)"},
      {"i386", "Simulator"},
      {"x86_64", "Simulator"},
  };
  for (auto& [id, name] : table)
    if (m == id) return name;
  // A model not in the table comes back as its raw code, so "iPhone8,1" stays "iPhone8,1".
  return m;
}

std::int64_t PXAppUtils::networkStatus() {
  switch (os::Reachability::forInternetConnection().currentReachabilityStatus()) {
    case os::NetworkStatus::ReachableViaWiFi: return 1;
    case os::NetworkStatus::ReachableViaWWAN: return 5;
    // A status other than Wi-Fi or WWAN gives 0.
    default: return 0;
  }
}

void PXAppUtils::removeIapFailedPath(const std::string& fileName) {
  // Only the named receipt goes: the other unsent receipts in the folder are kept
  // (removing the whole folder would lose them), and a name cannot reach outside it.
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." || fileName == "..") return;
  std::error_code ec;
  // With the error code overload a failed removal does not throw; the outcome is ignored, and a
  // receipt that is already gone is no error.
  std::filesystem::remove(os::Sandbox::documentsDirectory() + "/" + kReceiptFolder + "/" + fileName, ec);
}
