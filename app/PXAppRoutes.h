#pragma once
// PXAppRoutes — the application's delegate as the app core and the feature areas
// see it. The delegate itself (PXAppDelegate) is the top floor, shell/, which
// knows every feature; it implements the root modules and sign-ins, and everything
// below it reaches them through PXAppRoutes::shared(), never through a header of
// the shell.
//
// Besides the roads between the root modules (the main tab bar, the login screen,
// a sign-in or a binding that ends in one of them) it holds the one road into a
// live room, which every floor takes (a web page, a push, a chat, the lists and
// home pages) and the room area serves. The roads into other screens are typed
// roads (app/PXRoute.h) that each area declares in its own public surface. The
// run-time state the areas share is not here but in PXAppState
// (app/session/PXAppState.h), which the delegate holds.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/PXRoute.h"
#include "os/core/Value.h"
#include "os/ui/ViewController.h"

class PXAnchor;

// One entry into a live room.
struct PXLiveEntry {
  std::int64_t liveId = 0;
  os::ui::ViewControllerRef from;  // the screen the room is opened from
  std::int32_t type = 1;           // 1 a live, 2 a replay
  // From a list or a home page: what the entry knows of the live (paid or with a
  // password, its play address, its anchor), which lets a free live open straight
  // away. Without it (a launch, a push, a web page, a chat) the server is asked first.
  bool listed = false;
  bool secret = false;
  std::string stream;
  std::shared_ptr<PXAnchor> anchor;
};

class PXAppRoutes {
 public:
  virtual ~PXAppRoutes() = default;

  // The application's delegate when it offers the routes; null before there is one
  // (then a feature's call has no effect).
  static std::shared_ptr<PXAppRoutes> shared();

  // ---- root modules ----
  // The main tab bar as the window's root (after a sign-in or a launch with a user).
  virtual void createMainModule() = 0;
  // The login screen as the window's root (a logout, a forced logout).
  virtual void createLoginRegisterModule() = 0;
  // Signs in with a WeChat, QQ or Weibo account ("number", "numberToken", "srcType",
  // "unionId"); the caller has set the login type.
  virtual void venderLoginWithInfo(os::Dictionary info) = 0;
  // Binds a WeChat account to the signed-in user; `callback` runs once the binding's
  // exchange is over.
  virtual void bindingWeixin(std::function<void()> callback) = 0;

  // ---- the one road into a live room ----
  // The room area serves it (registerRoomRoutes()).
  static inline constinit PXRoute<void(const PXLiveEntry& entry)> liveRoom;
  // Opens the live `liveId` from `controller` (type 1 a live, 2 a replay), asking the
  // server first.
  virtual void enterLiveWithId_currentController_type(std::int64_t liveId, const os::ui::ViewControllerRef& controller,
                                                      std::int32_t type) {
    PXLiveEntry entry;
    entry.liveId = liveId;
    entry.from = controller;
    entry.type = type;
    liveRoom(entry);
  }

  // ---- facts of one area the app core needs ----
  // The sum of the unread counts of the signed-in user's conversations.
  virtual std::int64_t unreadMessageCount() = 0;

  // Unsent purchase receipts: Documents/<this>/<UUID>.plist, written by the purchase
  // screen and resent by the launch.
  static constexpr const char* kReceiptFolder = "CBFCA03BF450C27B";
  static std::string receiptFolderPath();
};
