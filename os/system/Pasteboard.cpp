/*
 * Holds one optional text and a change counter behind one mutex; each write updates both in one
 * step, and setting the same text again still counts.
 */
#include "os/system/Pasteboard.h"

namespace os {

Pasteboard& Pasteboard::generalPasteboard() {
  // Allocated once and never deleted, so it stays usable during exit.
  static Pasteboard* board = new Pasteboard();
  return *board;
}

std::optional<std::string> Pasteboard::string() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

void Pasteboard::setString(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  text_ = text;
  ++changes_;
}

std::uint64_t Pasteboard::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

void Pasteboard::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.reset();
  ++changes_;
}

}  // namespace os
