#pragma once
// os::UserDefaults — the application's persisted settings (the platform's user
// defaults). Values are property-list values (texts, numbers, Booleans, dates, data,
// arrays and dictionaries of them). Every change is written to
// <Library>/Preferences/<domain>.plist at once (atomically, mode 0600), so nothing is
// lost when the process stops; synchronize() writes again and reports success.
//
// standard() follows the sandbox: after Sandbox::setDataRoot() it reads the new
// root's file. resetStandardUserDefaults() drops what is in memory, so the next use
// reads the file again: a relaunch, as a test sees it. A file that cannot be read (a
// damaged file, a folder in its place, or one larger than kMaxFileBytes) is moved
// aside (Sandbox::moveAside) and the settings start empty. A change that would make
// the file larger than that is refused (false), so the file never outgrows what the
// next launch reads.
//
// Thread-safe. Containers are copied in and out, so a caller never shares one with
// the store.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "os/core/Value.h"

namespace os {

class UserDefaults {
 public:
  static constexpr const char* kDefaultDomain = "com.pexora.app";
  // Settings are small (flags, a few texts, the last version reply): a file past this
  // was not written by the settings themselves.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  static UserDefaults& standard();
  static void resetStandardUserDefaults();

  // A store on an explicit file (tests, other suites).
  explicit UserDefaults(std::string filePath);

  Value objectForKey(const std::string& key) const;  // nil when absent
  // Text values, and numbers as their text; nothing otherwise.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // 0 / false / 0.0 when absent or not numeric; texts are read as the platform does.
  std::int64_t integerForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;
  std::optional<Bytes> dataForKey(const std::string& key) const;
  std::optional<Array> arrayForKey(const std::string& key) const;
  std::optional<Dictionary> dictionaryForKey(const std::string& key) const;

  // Setting nil removes the key. A value a property list cannot hold, or one that
  // would make the file larger than kMaxFileBytes, is refused (nothing stored, false
  // returned).
  bool setObject_forKey(const Value& value, const std::string& key);
  void setInteger_forKey(std::int64_t value, const std::string& key);
  void setBool_forKey(bool value, const std::string& key);
  void setDouble_forKey(double value, const std::string& key);
  void setFloat_forKey(float value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  // Values answered for keys that hold nothing (not persisted).
  void registerDefaults(const Dictionary& defaults);
  // Stored values over registered defaults.
  Dictionary dictionaryRepresentation() const;

  bool synchronize();
  const std::string& filePath() const { return path_; }

 private:
  void loadLocked() const;
  bool saveLocked();
  Value lookupLocked(const std::string& key) const;

  std::string path_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable Dictionary values_;
  Dictionary registered_;
};

}  // namespace os
