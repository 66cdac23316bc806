/*
 * Answers queries for the machine, version and advertising identifier from process-wide overrides
 * guarded by one mutex, falling back to uname, the default version or an empty string, while the
 * system and host names come straight from the system.
 */
#include "os/system/Device.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace os {

namespace {
std::mutex gMutex;
std::optional<std::string> gMachine, gVersion, gAdId;

// The kernel's names do not change while the process runs: asked once.
const utsname& uname_() {
  static const utsname u = [] {
    utsname v{};
    ::uname(&v);
    return v;
  }();
  return u;
}
}  // namespace

std::string Device::machine() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gMachine ? *gMachine : std::string(uname_().machine);
}

std::string Device::systemName() { return uname_().sysname; }

std::string Device::systemVersion() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gVersion ? *gVersion : std::string(kDefaultSystemVersion);
}

// Takes no lock here because systemVersion() takes gMutex itself, and locking that non-recursive
// mutex twice on one thread would deadlock.
double Device::systemVersionNumber() { return std::strtod(systemVersion().c_str(), nullptr); }

std::string Device::name() {
  // One byte of the zeroed buffer is held back from gethostname, so a name cut off at 255
  // characters still ends in a zero.
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  return host;
}

std::string Device::advertisingIdentifier() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gAdId.value_or("");
}

void Device::setMachineForTesting(const std::string& m) { std::lock_guard<std::mutex> lock(gMutex); gMachine = m; }
void Device::setSystemVersion(const std::string& v) { std::lock_guard<std::mutex> lock(gMutex); gVersion = v; }
void Device::resetSystemVersion() { std::lock_guard<std::mutex> lock(gMutex); gVersion.reset(); }
void Device::setAdvertisingIdentifierForTesting(const std::string& id) { std::lock_guard<std::mutex> lock(gMutex); gAdId = id; }
void Device::clearOverridesForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  gMachine.reset();
  gVersion.reset();
  gAdId.reset();
}

}  // namespace os
