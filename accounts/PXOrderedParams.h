#pragma once
// PXOrderedParams — request dictionaries built as ordered key and value lists that
// end at the first missing value: a missing value (nil) leaves out its key and every
// key after it. The accounts screens build their commands this way.

#include <initializer_list>
#include <string>
#include <utility>

#include "os/core/Value.h"

struct PXOrderedParams {
  static os::Dictionary make(std::initializer_list<std::pair<std::string, os::Value>> entries) {
    os::Dictionary d;
    for (const auto& [key, value] : entries) {
      if (value.isNil()) break;
      d.set(key, value);
    }
    return d;
  }
  // A text that is empty counts as missing (a push token never received, for one).
  static os::Value textOrMissing(const std::string& text) { return text.empty() ? os::Value() : os::Value(text); }
};
