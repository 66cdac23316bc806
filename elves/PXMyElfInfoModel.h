#pragma once
// PXMyElfInfoModel — a user's elf as a room carries it (the room model's
// elfInfoModel) and as profiles show it; filled from a JSON object by property name.
// The room reads only `result` and `petImages`.

#include <cstdint>

#include "os/core/Object.h"

class PXMyElfInfoModel : public os::Object {
  OS_CLASS(PXMyElfInfoModel, os::Object)
 public:
  std::int64_t result = 0;
  os::Value petImages;  // address of the elf's picture pack (a zip archive)
};
