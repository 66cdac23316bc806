#pragma once
// Settings files of "key = value" lines, read the same way by every program that
// reads one (the app's settings, and the devserver reading the app's): blank lines
// and lines starting with '#' are skipped, spaces around key and value are trimmed,
// a line without '=' or with an empty key is ignored, and a later line of a key
// wins.

#include <map>
#include <optional>
#include <string>

namespace os {

// The file's keys and values; nullopt when the file cannot be read.
std::optional<std::map<std::string, std::string>> readSettingsFile(const std::string& path);

}  // namespace os
