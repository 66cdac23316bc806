#pragma once
// PXSloganModel — one slogan of the carried elf.

#include <cstdint>
#include <memory>
#include <string>

#include "elves/PXElfReading.h"

class PXSloganModel {
 public:
  std::int64_t id = 0;
  std::string slogan;
  std::int64_t type = 0;  // group 1-3
  std::int64_t seq = 0;   // 1 or 2 in the group
  std::int64_t isOpen = 0;

  // The editor field (1-6) the slogan goes to: (type - 1) x 2 + seq; 0 when it has none.
  int slot() const {
    if (type < 1 || type > 3 || seq < 1 || seq > 2) return 0;
    return static_cast<int>((type - 1) * 2 + seq);
  }

  static std::shared_ptr<PXSloganModel> modelWithValue(const os::Value& value) {
    if (!value.isDictionary()) return nullptr;
    os::Dictionary d = value.dict();
    auto m = std::make_shared<PXSloganModel>();
    m->id = elfread::integer(d, "id");
    m->slogan = elfread::text(d, "slogan");
    m->type = elfread::integer(d, "type");
    m->seq = elfread::integer(d, "seq");
    m->isOpen = elfread::integer(d, "isOpen");
    return m;
  }
};
