#pragma once
// PXFollowModel — one row of the fans list, filled from a reply row by property name.

#include <cstdint>
#include <string>

#include "framework/model/KRModel.h"

class PXFollowModel : public KRModel {
  OS_CLASS(PXFollowModel, KRModel)
 public:
  os::Value uid;  // the fan's id (text)
  os::Value name;
  os::Value head;
  std::int64_t gender = 0;  // 1 male, any other value female
  os::Value about;
  std::int64_t value = 0;
  os::Value temp;
  std::int64_t level = 0;
  std::int64_t live = 0;  // 0 not live, 1 live now, any other value a private live

  std::string uidText() const;
};
