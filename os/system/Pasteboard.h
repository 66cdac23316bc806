#pragma once
// os::Pasteboard — the general pasteboard: the text the user copied last (copy
// buttons write it; the platform's paste would read it). Thread-safe.

#include <mutex>
#include <optional>
#include <string>

namespace os {

class Pasteboard {
 public:
  static Pasteboard& generalPasteboard();
  std::optional<std::string> string() const;
  void setString(const std::string& text);
  // Empties the pasteboard (between tests).
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

}  // namespace os
