#pragma once
// os::Keychain — the stand-in for the platform keychain: generic-password items found
// by service and account (and an optional access group), kept in one property-list
// file in the application's Library folder with permissions 0600 (owner only).
// Items survive relaunches; the file is read on every access, so the keychain
// follows the sandbox root. A file that cannot be read (damaged, over 1 MB, nested
// past what a property list may be) is moved aside (Sandbox::moveAside), never
// written over, and the keychain starts empty; a folder in its place is left there
// (the keychain then keeps nothing).

#include <cstdint>
#include <optional>
#include <string>

#include "os/core/Value.h"

namespace os {

class Keychain {
 public:
  static Keychain& shared();

  // The file: <Library>/keychain.plist.
  static std::string filePath();

  std::optional<Bytes> passwordData(const std::string& service, const std::string& account,
                                    const std::string& accessGroup = "") const;
  std::optional<std::string> password(const std::string& service, const std::string& account,
                                      const std::string& accessGroup = "") const;
  // Adds the item or replaces its secret. False when the file cannot be written.
  bool setPasswordData(const Bytes& secret, const std::string& service, const std::string& account,
                       const std::string& accessGroup = "");
  bool setPassword(const std::string& secret, const std::string& service, const std::string& account,
                   const std::string& accessGroup = "");
  // True when an item was removed.
  bool deleteItem(const std::string& service, const std::string& account, const std::string& accessGroup = "");

  // A number that changes whenever this process changes an item (set or deleted) and
  // whenever a read finds the file other than it was last read, for callers that keep
  // what they read (with the sandbox it was read in).
  static std::uint64_t changeCount();
};

}  // namespace os
