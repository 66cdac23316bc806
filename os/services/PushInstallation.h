#pragma once
// os::services::PushInstallation — the stand-in for the push client's installation
// record: the device token, the device profile, the badge and the application's own
// fields ("uid", ...). Saving writes the record to <Library>/PushInstallation.plist
// (0600: it holds the device token), in the background or "eventually" (on the next
// turn of the main run loop here).
//
// The record exists once the push client has its application keys. Like the real
// client it may raise an exception from any operation: tests make it do so with
// setFailing(true), so the callers' exception guards can be seen working.
//
// Header-only until the services folder has a library of its own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "os/core/PropertyList.h"
#include "os/core/Value.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"
#include "os/services/PushClient.h"
#include "os/system/Sandbox.h"

namespace os::services {

class PushInstallation {
 public:
  // The current record; null while the push client has no application keys.
  static std::shared_ptr<PushInstallation> currentInstallation() {
    if (!PushClient::isConfigured()) return nullptr;
    static std::shared_ptr<PushInstallation> record = std::make_shared<PushInstallation>();
    return record;
  }

  static std::string filePath() { return Sandbox::libraryDirectory() + "/PushInstallation.plist"; }

  // The token data in lower-case hex.
  void setDeviceTokenFromData(const Bytes& token) {
    check();
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char c : token) {
      text += hex[c >> 4];
      text += hex[c & 15];
    }
    std::lock_guard<std::mutex> lock(mutex_);
    fields_.set("deviceToken", text);
  }
  std::string deviceToken() const { return objectForKey("deviceToken").str(); }
  void setDeviceProfile(const std::string& profile) { setObject_forKey(profile, "deviceProfile"); }
  std::string deviceProfile() const { return objectForKey("deviceProfile").str(); }
  void setBadge(std::int64_t badge) { setObject_forKey(Value(static_cast<long long>(badge)), "badge"); }
  std::int64_t badge() const { return objectForKey("badge").toInt(); }

  Value objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_.get(key);
  }
  void setObject_forKey(const Value& value, const std::string& key) {
    check();
    std::lock_guard<std::mutex> lock(mutex_);
    fields_.set(key, value);
  }
  // Appends the value to the list under the key (a list is made when there is none).
  void addObject_forKey(const Value& value, const std::string& key) {
    check();
    std::lock_guard<std::mutex> lock(mutex_);
    Value list = fields_.get(key);
    Array items = list.isArray() ? list.array() : Array();
    items.push_back(value);
    fields_.set(key, items);
  }

  void saveInBackground() {
    check();
    dispatchAsync(globalQueue(), [this] { save(); });
  }
  void saveEventually() {
    check();
    RunLoop::main().post([this] { save(); });
  }
  int saveCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return saves_;
  }

  void setFailing(bool failing) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_ = failing;
  }
  // Forgets every field and count (between tests).
  void resetForTesting() {
    std::lock_guard<std::mutex> lock(mutex_);
    fields_ = Dictionary();
    saves_ = 0;
    failing_ = false;
  }

 private:
  void check() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failing_) throw std::runtime_error("push service unavailable");
  }
  void save() {
    std::lock_guard<std::mutex> lock(mutex_);
    plist::writeFile(fields_.copy(), filePath(), 0600);
    ++saves_;
  }

  mutable std::mutex mutex_;
  Dictionary fields_;
  int saves_ = 0;
  bool failing_ = false;
};

}  // namespace os::services
