#pragma once
// os::Pasteboard — the general pasteboard: the text the user copied last (copy
// buttons write it; the platform's paste would read it). Thread-safe.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace os {

class Pasteboard {
 public:
  static Pasteboard& generalPasteboard();
  std::optional<std::string> string() const;
  void setString(const std::string& text);
  // Counts the changes (every setString and clear): a watcher (the desktop window's
  // clipboard) sees that the text changed without keeping it.
  std::uint64_t changeCount() const;
  // Empties the pasteboard (between tests).
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::uint64_t changes_ = 0;
};

}  // namespace os
