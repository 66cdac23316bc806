/*
 * Settles on one data root and derives the folder paths from it. The root is chosen on first use
 * unless setDataRoot() came earlier, then kept in gRoot under a mutex. moveAside() works on
 * whatever path it is given and uses none of that state.
 */
#include "os/system/Sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace os {

namespace {
std::mutex gSandboxMutex;
// Never destroyed: threads that outlive main (a connection still signing in) may ask
// for the folder while the process exits.
std::string& gRoot = *new std::string;

// A failure to create the folder is not reported here: the path comes back either way, and the
// caller finds out on using it.
std::string ensure(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return path;
}
}  // namespace

void Sandbox::setDataRoot(const std::string& path) {
  std::lock_guard<std::mutex> lock(gSandboxMutex);
  // An empty path makes the next request choose the root from the environment again. Trailing
  // slashes go, so "/data//" becomes "/data", but "/" stays.
  gRoot = path;
  while (gRoot.size() > 1 && gRoot.back() == '/') gRoot.pop_back();
}

namespace {
std::string rootPath() {
  std::string root;
  {
    std::lock_guard<std::mutex> lock(gSandboxMutex);
    if (gRoot.empty()) {
      if (const char* h = std::getenv("PEXORA_HOME"); h && *h) {
        // "%p" stands for the process id, so processes started side by side (the
        // test runner's) each get a data folder of their own.
        gRoot = h;
        // Only the first "%p" is replaced: for process 42, "/tmp/run-%p" becomes "/tmp/run-42".
        if (auto at = gRoot.find("%p"); at != std::string::npos) gRoot.replace(at, 2, std::to_string(::getpid()));
      }
      else if (const char* home = std::getenv("HOME"); home && *home) gRoot = std::string(home) + "/.pexora";
      else gRoot = "/tmp/pexora";
    }
    root = gRoot;
  }
  return root;
}
}  // namespace

std::string Sandbox::dataRoot() { return ensure(rootPath()); }
std::string Sandbox::libraryPath() { return rootPath() + "/Library"; }

std::string Sandbox::documentsDirectory() { return ensure(dataRoot() + "/Documents"); }
std::string Sandbox::libraryDirectory() { return ensure(dataRoot() + "/Library"); }
std::string Sandbox::cachesDirectory() { return ensure(dataRoot() + "/Library/Caches"); }
std::string Sandbox::preferencesDirectory() { return ensure(dataRoot() + "/Library/Preferences"); }
std::string Sandbox::temporaryDirectory() { return ensure(dataRoot() + "/tmp"); }

std::string Sandbox::moveAside(const std::string& path, const std::vector<std::string>& companionSuffixes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status() does not follow links, so a dangling link counts as present and is moved as
  // well.
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  // A name is free only when its companion names are too, since a rename would replace an older
  // file: if "a.unreadable-wal" exists, "a" goes to "a.unreadable-2".
  auto taken = [&](const std::string& base) {
    if (fs::exists(fs::symlink_status(base, ec))) return true;
    for (const auto& suffix : companionSuffixes)
      if (fs::exists(fs::symlink_status(base + suffix, ec))) return true;
    return false;
  };
  std::string aside = path + ".unreadable";
  for (int n = 2; taken(aside); ++n) aside = path + ".unreadable-" + std::to_string(n);
  fs::rename(path, aside, ec);
  if (ec) return {};
  // The main file alone decides the result; a companion that cannot be moved stays where it is.
  for (const auto& suffix : companionSuffixes) {
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(path + suffix, ignored))) fs::rename(path + suffix, aside + suffix, ignored);
  }
  return aside;
}

}  // namespace os
