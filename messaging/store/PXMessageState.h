#pragma once
// PXMessageState — a send result (kept for the JSON mapper; nothing creates one).

#include <cstdint>
#include <memory>

#include "os/core/Object.h"

class PXMessage;

class PXMessageState : public os::Object {
  OS_CLASS(PXMessageState, os::Object)
 public:
  std::int64_t msgId = 0;  // JSON "id"
  std::int32_t type = 0;
  std::int32_t state = 0;
  os::Value mobileId;

  // Copies msgId, type and mobileId (not state); returns this object.
  PXMessageState& setModelWithMessage(const PXMessage& message);
};
