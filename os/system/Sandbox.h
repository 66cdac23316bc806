#pragma once
// The application's sandbox folders under one data root (the app's home):
//   <root>/Documents, <root>/Library, <root>/Library/Caches,
//   <root>/Library/Preferences, <root>/tmp
// The root is configurable: setDataRoot(), else the PEXORA_HOME environment
// variable, else $HOME/.pexora. Each folder is created on first request.

#include <string>
#include <vector>

namespace os {

class Sandbox {
 public:
  static void setDataRoot(const std::string& path);
  static std::string dataRoot();
  static std::string homeDirectory() { return dataRoot(); }
  static std::string documentsDirectory();
  static std::string libraryDirectory();
  // Where the Library folder is, without making it (for a read, which finds nothing
  // in a folder that is not there).
  static std::string libraryPath();
  static std::string cachesDirectory();
  static std::string preferencesDirectory();
  static std::string temporaryDirectory();

  // Moves a stored file that cannot be read (damaged, or a folder in its place) out of
  // the way, keeping it for the user's sake beside its old place as
  // "<path>.unreadable" (".unreadable-2", ... when that is taken), so a fresh one can
  // be started. Companion files ("<path>-wal" for the suffix "-wal") go with it under
  // the same new name. Returns the new path, "" when nothing could be moved.
  static std::string moveAside(const std::string& path, const std::vector<std::string>& companionSuffixes = {});
};

}  // namespace os
