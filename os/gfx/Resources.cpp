/*
 * Finds the resources folder on first request, caches it, and resolves relative names to existing
 * files beneath it. Lookup and override share the mutex-guarded cache, so an override made first
 * prevents the search.
 */
#include "os/gfx/Resources.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace os::gfx {

namespace {
std::mutex g_mutex;
// Unset means not searched yet; an empty string is a cached failure and is not retried.
std::optional<std::string> g_dir;

bool isResourceFolder(const fs::path& dir) {
  std::error_code ec;
  // The marker file keeps an unrelated folder named "resources" from matching; filesystem errors
  // count as no match.
  return fs::is_directory(dir, ec) && fs::exists(dir / "fonts" / "fonts.conf", ec);
}

std::string findUpwards(fs::path start) {
  for (fs::path p = start; !p.empty(); p = p.parent_path()) {
    fs::path cand = p / "resources";
    if (isResourceFolder(cand)) return cand.string();
    // The root is its own parent, so without this the loop would never end.
    if (p == p.parent_path()) break;
  }
  return {};
}

std::string locate() {
  if (const char* env = std::getenv("PX_RESOURCES_DIR"); env && *env) return env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
#ifdef PX_INSTALLED_RESOURCE_DIR
  if (!ec) {
    // Two parents up: /opt/app/bin/tool gives /opt/app.
    fs::path installed = exe.parent_path().parent_path() / PX_INSTALLED_RESOURCE_DIR;
    if (isResourceFolder(installed)) return installed.string();
  }
#endif
#ifdef PX_RESOURCE_DIR
  if (isResourceFolder(PX_RESOURCE_DIR)) return PX_RESOURCE_DIR;
#endif
  if (!ec) {
    if (auto d = findUpwards(exe.parent_path()); !d.empty()) return d;
  }
  fs::path cwd = fs::current_path(ec);
  if (!ec) return findUpwards(cwd);
  return {};
}
}  // namespace

std::string resourceDirectory() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_dir) g_dir = locate();
  return *g_dir;
}

void setResourceDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_dir = dir;
}

std::optional<std::string> resourcePath(const std::string& relativePath) {
  std::string dir = resourceDirectory();
  if (dir.empty() || relativePath.empty()) return std::nullopt;
  // Only names inside the resources folder: no absolute paths, no "..".
  fs::path rel(relativePath);
  // Joining an absolute path with / would discard dir.
  if (rel.is_absolute()) return std::nullopt;
  for (auto& part : rel) {
    // Compares whole components, so "a..b" passes but "a/../b" does not.
    if (part == "..") return std::nullopt;
  }
  fs::path full = fs::path(dir) / rel;
  std::error_code ec;
  if (fs::is_regular_file(full, ec)) return full.string();
  return std::nullopt;
}

}  // namespace os::gfx
