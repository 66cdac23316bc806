#pragma once
// PXAdminModel — one row of a room's administrator list ("list" of "admin.list").

#include <cstdint>

#include "os/core/Object.h"

class PXAdminModel : public os::Object {
  OS_CLASS(PXAdminModel, os::Object)
 public:
  os::Value uid;
  os::Value about;  // signature line
  os::Value head;
  os::Value name;
  std::int64_t level = 0;
  std::int64_t gender = 0;  // 1 male; any other value is shown as female

  bool isMale() const { return gender == 1; }
};
