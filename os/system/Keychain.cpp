#include "os/system/Keychain.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "os/core/Log.h"
#include "os/core/PropertyList.h"
#include "os/system/Sandbox.h"

namespace os {

namespace {
std::mutex gKeychainMutex;
std::atomic<std::uint64_t> gChangeCount{0};
void changed() { gChangeCount.fetch_add(1, std::memory_order_release); }

// The file holds an array of items: {"svce", "acct", "agrp", "v_Data"}.
// The items last read stay in memory while the file is the same one, unchanged
// (same inode, size and modification time), so a read that finds nothing new costs
// one stat instead of a parse. Callers get their own copy of the list.
// Never destroyed, as the keys below: threads that outlive main (a connection still
// signing in) may read the keychain while the process exits.
struct ReadCache {
  std::string path;
  struct stat st {};
  Array items;
  bool valid = false;
};
ReadCache& gReadCache = *new ReadCache;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Items are a few short secrets; a file past this was not written by the keychain.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

// `forChange`: the caller changes the list it gets, so it gets a list of its own;
// a reader (holding the keychain's lock) may look at the kept list itself.
Array readItems(const std::string& path, bool forChange = true) {
  struct stat st {};
  bool found = ::stat(path.c_str(), &st) == 0;
  if (found && gReadCache.valid && gReadCache.path == path && sameFile(gReadCache.st, st))
    return forChange ? gReadCache.items.copy() : gReadCache.items;
  // Whatever is read now may not be what was read before.
  gReadCache.valid = false;
  changed();
  if (!found) return Array();
  // Something else in the file's place (a folder) is left alone: nothing can be
  // kept there, and callers fall back on their own.
  if (!S_ISREG(st.st_mode)) return Array();
  auto r = plist::readFile(path, kMaxFileBytes);
  if (!r.ok() || !r.value.isArray()) {
    // A file that cannot be read (damaged, too large, too deeply nested) is kept
    // aside for the user's sake rather than written over by the next change; the
    // keychain starts empty.
    gReadCache.valid = false;
    std::string aside = Sandbox::moveAside(path);
    log("keychain: " + path + " cannot be read (" + (r.ok() ? std::string("not a list of items") : r.error) + "); " +
        (aside.empty() ? "it could not be moved aside" : "kept as " + aside));
    return Array();
  }
  Array items = r.value.array();
  // Kept only when the file did not change while it was read.
  struct stat after {};
  gReadCache.valid = ::stat(path.c_str(), &after) == 0 && sameFile(st, after);
  if (gReadCache.valid) {
    gReadCache.path = path;
    gReadCache.st = st;
    gReadCache.items = items.copy();
  }
  return items;
}

std::size_t findItem(const Array& items, const std::string& service, const std::string& account, const std::string& group) {
  static const Value &kService = *new Value("svce"), &kAccount = *new Value("acct"), &kGroup = *new Value("agrp");
  for (std::size_t i = 0; i < items.size(); ++i) {
    Dictionary d = items[i].dict();
    if (d.get(kService).str() == service && d.get(kAccount).str() == account && d.get(kGroup).str() == group) return i;
  }
  return static_cast<std::size_t>(-1);
}
}  // namespace

Keychain& Keychain::shared() {
  static Keychain k;
  return k;
}

namespace {
const char* const kFileName = "/keychain.plist";
}

std::string Keychain::filePath() { return Sandbox::libraryDirectory() + kFileName; }

std::optional<Bytes> Keychain::passwordData(const std::string& service, const std::string& account,
                                            const std::string& accessGroup) const {
  std::lock_guard<std::mutex> lock(gKeychainMutex);
  // A read makes no folder: a keychain whose folder is missing holds nothing.
  Array items = readItems(Sandbox::libraryPath() + kFileName, false);
  Value item = items.at(findItem(items, service, account, accessGroup));
  if (!item.isDictionary()) return std::nullopt;
  static const Value& kSecret = *new Value("v_Data");
  Value secret = item.dict().get(kSecret);
  if (!secret.isData()) return std::nullopt;
  return secret.data();
}

std::optional<std::string> Keychain::password(const std::string& service, const std::string& account,
                                              const std::string& accessGroup) const {
  auto d = passwordData(service, account, accessGroup);
  if (!d) return std::nullopt;
  return std::string(d->begin(), d->end());
}

bool Keychain::setPasswordData(const Bytes& secret, const std::string& service, const std::string& account,
                               const std::string& accessGroup) {
  std::lock_guard<std::mutex> lock(gKeychainMutex);
  std::string path = filePath();
  Array items = readItems(path);
  Dictionary item{{"svce", service}, {"acct", account}, {"agrp", accessGroup}, {"v_Data", Value(secret)}};
  std::size_t i = findItem(items, service, account, accessGroup);
  if (i < items.size()) items.set(i, item);
  else items.push_back(item);
  bool written = plist::writeFile(Value(items), path, 0600, kMaxFileBytes);
  changed();
  return written;
}

bool Keychain::setPassword(const std::string& secret, const std::string& service, const std::string& account,
                           const std::string& accessGroup) {
  return setPasswordData(Bytes(secret.begin(), secret.end()), service, account, accessGroup);
}

bool Keychain::deleteItem(const std::string& service, const std::string& account, const std::string& accessGroup) {
  std::lock_guard<std::mutex> lock(gKeychainMutex);
  std::string path = filePath();
  Array items = readItems(path);
  std::size_t i = findItem(items, service, account, accessGroup);
  if (i >= items.size()) return false;
  items.removeAt(i);
  bool written = plist::writeFile(Value(items), path, 0600, kMaxFileBytes);
  changed();
  return written;
}

std::uint64_t Keychain::changeCount() { return gChangeCount.load(std::memory_order_acquire); }

}  // namespace os
