/*
 * Keeps settings in a dictionary that is read from a property-list file on first use and written
 * back whole after a change. Lookups try the stored values first, then the registered defaults,
 * which are never saved. Methods ending in Locked expect the caller to hold mutex_. The shared
 * store behind standard() has a mutex of its own and is replaced when the sandbox path changes.
 */
#include "os/system/UserDefaults.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "os/core/Log.h"
#include "os/core/PropertyList.h"
#include "os/system/Sandbox.h"

namespace os {

namespace {

// Rebuilds arrays and dictionaries at every level, so changing a nested container on one side does
// not show on the other.
Value deepCopy(const Value& v) {
  if (v.isArray()) {
    Array out;
    for (auto& item : v.array()) out.push_back(deepCopy(item));
    return out;
  }
  if (v.isDictionary()) {
    Dictionary out;
    for (auto& [k, item] : v.dict()) out.set(k, deepCopy(item));
    return out;
  }
  return v;
}

// Checks containers recursively: one unsuitable item deep inside, or a dictionary key that is not
// a string, rejects the whole value.
bool isPropertyListValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::Double:
    case Value::Kind::String:
    case Value::Kind::Data:
    case Value::Kind::Date:
      return true;
    case Value::Kind::Array:
      for (auto& item : v.array())
        if (!isPropertyListValue(item)) return false;
      return true;
    case Value::Kind::Dictionary:
      for (auto& [k, item] : v.dict())
        if (!k.isString() || !isPropertyListValue(item)) return false;
      return true;
    default:
      return false;
  }
}

std::mutex gStandardMutex;
std::unique_ptr<UserDefaults> gStandard;
// Stores of earlier roots stay alive: a caller may still hold a reference to one.
std::vector<std::unique_ptr<UserDefaults>> gRetired;

}  // namespace

UserDefaults& UserDefaults::standard() {
  // Worked out on each call, which is how a changed data root is noticed.
  std::string path = Sandbox::preferencesDirectory() + "/" + kDefaultDomain + ".plist";
  std::lock_guard<std::mutex> lock(gStandardMutex);
  // A new sandbox root means another application's home: read that one's file.
  if (!gStandard || gStandard->path_ != path) {
    // Registered defaults carry over to the new store; stored values do not, as they come from the
    // new root's file.
    Dictionary registered = gStandard ? gStandard->registered_ : Dictionary();
    if (gStandard) gRetired.push_back(std::move(gStandard));
    gStandard = std::make_unique<UserDefaults>(path);
    gStandard->registered_ = registered;
  }
  return *gStandard;
}

// Clears memory only. The file is untouched and the object stays, so references to it remain
// valid.
void UserDefaults::resetStandardUserDefaults() {
  std::lock_guard<std::mutex> lock(gStandardMutex);
  if (!gStandard) return;
  // Lock order is gStandardMutex first, then the store's mutex_; taking them the other way round
  // elsewhere could deadlock.
  std::lock_guard<std::mutex> inner(gStandard->mutex_);
  // Registered defaults belong to the running process and go with it.
  gStandard->loaded_ = false;
  gStandard->values_ = Dictionary();
  gStandard->registered_ = Dictionary();
}

UserDefaults::UserDefaults(std::string filePath) : path_(std::move(filePath)) {}

void UserDefaults::loadLocked() const {
  if (loaded_) return;
  // Set before reading, so a missing or unreadable file is tried once and the store then works
  // from an empty dictionary.
  loaded_ = true;
  values_ = Dictionary();
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return;
  auto r = plist::readFile(path_, kMaxFileBytes);
  if (r.ok() && r.value.isDictionary()) {
    values_ = r.value.dict();
    return;
  }
  // A file that cannot be read would also never be written again (a folder in its
  // place): it is kept aside and the settings start afresh.
  std::string aside = Sandbox::moveAside(path_);
  log("settings: " + path_ + " cannot be read; " + (aside.empty() ? "it could not be moved aside" : "kept as " + aside));
}

// Writes the stored values without the registered defaults. An error in making the folder is
// ignored, because the write that follows decides the result.
bool UserDefaults::saveLocked() {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  return plist::writeFile(Value(values_), path_, 0600, kMaxFileBytes);
}

Value UserDefaults::lookupLocked(const std::string& key) const {
  loadLocked();
  Value v = values_.get(key);
  // Only a missing value falls back, so a stored false or 0 still wins over a registered true.
  if (v.isNil()) v = registered_.get(key);
  return v;
}

Value UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deepCopy(lookupLocked(key));
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isString()) return v.str();
  if (v.isNumber()) return v.description();
  return std::nullopt;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const { return objectForKey(key).toInt(); }
bool UserDefaults::boolForKey(const std::string& key) const { return objectForKey(key).toBool(); }
double UserDefaults::doubleForKey(const std::string& key) const { return objectForKey(key).toDouble(); }
float UserDefaults::floatForKey(const std::string& key) const { return static_cast<float>(objectForKey(key).toDouble()); }

// Unlike the number getters, this one and the two container getters convert nothing: a value of
// another type gives nullopt, just as a missing key does.
std::optional<Bytes> UserDefaults::dataForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isData()) return v.data();
  return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isArray()) return v.array();
  return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isDictionary()) return v.dict();
  return std::nullopt;
}

bool UserDefaults::setObject_forKey(const Value& value, const std::string& key) {
  if (value.isNil()) {
    // Must come before the lock below: removeObjectForKey() takes mutex_ itself, and a std::mutex
    // cannot be locked twice by one thread.
    removeObjectForKey(key);
    return true;
  }
  if (!isPropertyListValue(value)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  // Kept for the undo below; nil means that the key was absent.
  Value before = values_.get(key);
  values_.set(key, deepCopy(value));
  if (saveLocked()) return true;
  // A value too large for the file is not kept in memory either: the settings stay
  // as the file has them. (Other failures keep it, as before, for this run.)
  auto written = plist::write(Value(values_));
  // The limit is 4 * 1024 * 1024 = 4194304 bytes of written text. If a 5 MiB text replaces "a",
  // the save fails and "a" is put back; had the key been absent, it is removed again.
  if (written.ok() && written.text.size() > kMaxFileBytes) {
    if (before.isNil()) values_.remove(key);
    else values_.set(key, before);
  }
  return false;
}

// The typed setters drop the result of setObject_forKey(); call that directly to learn whether the
// value was saved.
void UserDefaults::setInteger_forKey(std::int64_t value, const std::string& key) { setObject_forKey(Value(static_cast<long long>(value)), key); }
void UserDefaults::setBool_forKey(bool value, const std::string& key) { setObject_forKey(Value(value), key); }
void UserDefaults::setDouble_forKey(double value, const std::string& key) { setObject_forKey(Value(value), key); }
void UserDefaults::setFloat_forKey(float value, const std::string& key) { setObject_forKey(Value(value), key); }

void UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  // An absent key costs no write. After a removal, a registered default for the key answers again.
  if (!values_.contains(key)) return;
  values_.remove(key);
  saveLocked();
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Merges into earlier registrations: the same key is replaced, others stay.
  for (auto& [k, v] : defaults) registered_.set(k, deepCopy(v));
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  Dictionary out;
  // Defaults go in first so that stored values overwrite them: registered {a: 1, b: 2} with stored
  // {b: 3} gives {a: 1, b: 3}.
  for (auto& [k, v] : registered_) out.set(k, deepCopy(v));
  for (auto& [k, v] : values_) out.set(k, deepCopy(v));
  return out;
}

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Needed before saving: an unloaded store is empty, and writing it would wipe the settings in
  // the file.
  loadLocked();
  return saveLocked();
}

}  // namespace os
