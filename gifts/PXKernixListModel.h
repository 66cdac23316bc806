#pragma once
// PXKernixListModel — one row of the Kernix contribution ranking ("list" of
// "gift.giftTop"): a giver and the Kernix points the giver contributed.

#include <cstdint>
#include <string>

#include "framework/model/KRModel.h"

class PXKernixListModel : public KRModel {
  OS_CLASS(PXKernixListModel, KRModel)
 public:
  os::Value uid;  // text
  os::Value head;
  os::Value name;
  std::int64_t value = 0;
  std::int64_t level = 0;
  std::int64_t gender = 0;  // 1 male, anything else female

  // The uid as text, numbers in their plain form ("" when absent).
  std::string uidText() const;
  std::string headText() const { return head.isString() ? head.str() : std::string(); }
  std::string nameText() const { return name.isString() ? name.str() : std::string(); }
};
