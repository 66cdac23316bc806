#include "os/system/Device.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <mutex>
#include <optional>

namespace os {

namespace {
std::mutex gMutex;
std::optional<std::string> gMachine, gVersion, gAdId;

utsname uname_() {
  utsname u{};
  ::uname(&u);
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
  if (gVersion) return *gVersion;
  // The kernel release up to its first non-numeric part: "6.1.0-18-amd64" -> "6.1.0".
  std::string r = uname_().release;
  std::size_t end = r.find_first_not_of("0123456789.");
  r = r.substr(0, end);
  while (!r.empty() && r.back() == '.') r.pop_back();
  return r;
}

std::string Device::name() {
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  return host;
}

std::string Device::advertisingIdentifier() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gAdId.value_or("");
}

void Device::setMachineForTesting(const std::string& m) { std::lock_guard<std::mutex> lock(gMutex); gMachine = m; }
void Device::setSystemVersionForTesting(const std::string& v) { std::lock_guard<std::mutex> lock(gMutex); gVersion = v; }
void Device::setAdvertisingIdentifierForTesting(const std::string& id) { std::lock_guard<std::mutex> lock(gMutex); gAdId = id; }
void Device::clearOverridesForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  gMachine.reset();
  gVersion.reset();
  gAdId.reset();
}

}  // namespace os
