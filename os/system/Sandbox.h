#pragma once
// The application's sandbox folders under one data root (the app's home):
//   <root>/Documents, <root>/Library, <root>/Library/Caches,
//   <root>/Library/Preferences, <root>/tmp
// The root is configurable: setDataRoot(), else the PEXORA_HOME environment
// variable, else $HOME/.pexora. Each folder is created on first request.

#include <string>

namespace os {

class Sandbox {
 public:
  static void setDataRoot(const std::string& path);
  static std::string dataRoot();
  static std::string homeDirectory() { return dataRoot(); }
  static std::string documentsDirectory();
  static std::string libraryDirectory();
  static std::string cachesDirectory();
  static std::string preferencesDirectory();
  static std::string temporaryDirectory();
};

}  // namespace os
