#pragma once
// Small facts the home feeds' screens share: the signed-in user's id and the
// screen's width.

#include <string>

#include "app/session/PXUserInfoManager.h"
#include "os/ui/View.h"

namespace feeds {

// The signed-in user's id, "" without a session.
inline std::string currentUid() {
  auto user = PXUserInfoManager::instance();
  return user ? user->uid() : std::string();
}

inline double screenWidth() { return os::ui::Screen::main().bounds().width(); }

}  // namespace feeds
