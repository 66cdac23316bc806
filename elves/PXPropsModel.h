#pragma once
// PXPropsModel — one item of the elf shop. `ElfId` comes from the key "id";
// `applyPet` stays the raw object (its "attr", "rareId" and "ico" are read).

#include <cstdint>
#include <memory>
#include <string>

#include "os/core/Value.h"

class PXPropsModel {
 public:
  std::int64_t ElfId = 0;
  std::string name;
  std::string ico;
  std::int64_t price = 0;
  std::int64_t type = 0;
  std::int64_t apply = 0;
  std::int64_t openStock = 0;
  std::int64_t stock = 0;
  std::int64_t openUserStock = 0;
  std::int64_t userStock = 0;
  std::string remark;
  std::int64_t expPlus = 0;
  std::int64_t effect = 0;
  std::int64_t receChance = 0;
  os::Dictionary applyPet;

  bool hasApplyPet() const { return !applyPet.empty(); }
  // Sold out: a stock-limited item with nothing left.
  bool isSoldOut() const { return openStock != 0 && stock <= 0; }

  static std::shared_ptr<PXPropsModel> modelWithValue(const os::Value& value);
};
