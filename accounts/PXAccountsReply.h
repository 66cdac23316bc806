#pragma once
// What the accounts screens read again and again from a reply: a value as text.

#include <string>

#include "os/core/Value.h"

namespace px_accounts {

// A text value as it is; "" for anything else.
inline std::string textOf(const os::Value& v) { return v.isString() ? v.str() : std::string(); }

}  // namespace px_accounts
