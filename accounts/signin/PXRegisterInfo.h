#pragma once
// PXRegisterInfo — what a new account is made of, carried from the registration
// screen through the profile screen into "user.register".

#include <cstdint>
#include <optional>
#include <string>

#include "os/core/Object.h"

class PXRegisterInfo : public os::Object {
  OS_CLASS(PXRegisterInfo, os::Object)
 public:
  std::string number;            // the phone as typed
  std::int64_t code = 86;        // country calling code
  std::int64_t checkCode = 0;    // the SMS code, as a number
  std::string pwd;               // the password as typed (sent, never shown or logged)
  std::optional<std::string> name;  // the nickname, once set
  std::string head;              // not used by registration
  std::int64_t gender = 0;       // 0 not chosen, 1 male, 2 female
  std::int64_t osType = 0;       // never set
  std::string channel;           // the distribution channel

  // The "user.register" parameters in their order.
  os::Dictionary registerParams() const;
};
