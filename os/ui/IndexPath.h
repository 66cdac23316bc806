#pragma once
// os::ui::IndexPath — a row (or item) in a section of a list or collection.

#include <compare>
#include <cstddef>
#include <functional>

namespace os::ui {

struct IndexPath {
  std::size_t section = 0;
  std::size_t row = 0;
  std::size_t item() const { return row; }
  static IndexPath forRow(std::size_t row, std::size_t section) { return {section, row}; }
  static IndexPath forItem(std::size_t item, std::size_t section) { return {section, item}; }
  auto operator<=>(const IndexPath&) const = default;
  bool operator==(const IndexPath&) const = default;
};

struct IndexPathHash {
  std::size_t operator()(const IndexPath& p) const { return std::hash<std::size_t>()(p.section * 1000003u + p.row); }
};

}  // namespace os::ui
