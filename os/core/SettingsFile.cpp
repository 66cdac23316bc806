/*
 * Reads a settings file line by line into a map sorted by key.
 */
#include "os/core/SettingsFile.h"

#include <fstream>

#include "os/core/Text.h"

namespace os {

std::optional<std::map<std::string, std::string>> readSettingsFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = text::trimmed(line);
    if (t.empty() || t[0] == '#') continue;
    // The first '=' splits the line, so a value may hold more of them: "a=b=c" gives key "a" and
    // value "b=c".
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = text::trimmed(t.substr(0, eq));
    if (key.empty()) continue;
    values[key] = text::trimmed(t.substr(eq + 1));
  }
  return values;
}

}  // namespace os
