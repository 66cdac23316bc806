#pragma once
// SimpleUserInfo — the chat partner handed to the chat screen.

#include <cstdint>

#include "os/core/Object.h"

class SimpleUserInfo : public os::Object {
  OS_CLASS(SimpleUserInfo, os::Object)
 public:
  os::Value uid;
  os::Value head;
  os::Value headHD;
  os::Value name;
  std::int64_t gender = 0;
  std::int64_t level = 0;
  std::int64_t relation = 0;
};
