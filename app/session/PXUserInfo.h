#pragma once
// Filled from server dictionaries by key (the key is the property name). Texts stay
// os::Value: whatever the server sends is kept as it came; numbers take the numeric
// reading of what arrives.

#include <cstdint>
#include <memory>

#include "framework/model/KRModel.h"

// A user's profile.
class PXUserInfo : public KRModel {
  OS_CLASS(PXUserInfo, KRModel)
 public:
  std::int64_t uid = 0;
  os::Value about;       // personal signature
  os::Value head;        // avatar picture address
  os::Value headHD;      // large avatar picture address
  std::int64_t live = 0; // id of the live the user is broadcasting
  os::Value name;
  std::int64_t age = 0;
  std::int64_t gender = 0;  // 1 male; any other value is shown as female
  os::Value onlineTime;
  os::Value regTime;
  std::int64_t level = 0;
  os::Value city;
  std::int64_t valid = 0;   // non-zero: the account is barred
};
