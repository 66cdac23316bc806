#pragma once
// A log that keeps the newest entries within a count and a byte budget: adding past
// either drops the oldest entries first (the newest one always stays). Not locked:
// the owner guards it.

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace devserver {

template <typename T>
class BoundedLog {
 public:
  void setLimits(std::size_t maxEntries, std::size_t maxBytes) {
    maxEntries_ = maxEntries == 0 ? 1 : maxEntries;
    maxBytes_ = maxBytes;
    trim();
  }

  void push(T value, std::size_t bytes) {
    entries_.push_back({std::move(value), bytes});
    bytes_ += bytes;
    trim();
  }

  template <typename Fn>
  void forEach(Fn&& fn) const {
    for (const auto& e : entries_) fn(e.value);
  }

  // The newest entry that `pred` accepts, or null.
  template <typename Pred>
  const T* findLast(Pred&& pred) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (pred(it->value)) return &it->value;
    return nullptr;
  }

  std::vector<T> all() const {
    std::vector<T> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.value);
    return out;
  }

  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }
  void clear() {
    entries_.clear();
    bytes_ = 0;
  }

 private:
  struct Entry {
    T value;
    std::size_t bytes;
  };

  void trim() {
    while (entries_.size() > 1 && (entries_.size() > maxEntries_ || bytes_ > maxBytes_)) {
      bytes_ -= entries_.front().bytes;
      entries_.pop_front();
    }
  }

  std::deque<Entry> entries_;
  std::size_t bytes_ = 0;
  std::size_t maxEntries_ = 10000;
  std::size_t maxBytes_ = 64 * 1024 * 1024;
};

}  // namespace devserver
