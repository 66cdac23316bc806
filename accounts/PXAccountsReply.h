#pragma once
// What the accounts screens read again and again from a reply and from the signed-in
// user: the text to show for a failed call, a value as text, and the user's id.

#include <string>

#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "os/core/Value.h"

namespace px_accounts {

// A text value as it is; "" for anything else.
inline std::string textOf(const os::Value& v) { return v.isString() ? v.str() : std::string(); }

}  // namespace px_accounts
