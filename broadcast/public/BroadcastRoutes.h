#pragma once
// The broadcasting roads (app/PXRoute.h): the anchor's screen, the anchor's lives and
// a private live started from a chat, served by registerBroadcastRoutes(). The me and
// messaging areas declare the last two as roads of their own; the shell joins them.
// The shell calls registerBroadcastRoutes() once at launch.

#include <cstdint>
#include <functional>
#include <string>

#include "app/PXRoute.h"
#include "os/ui/ViewController.h"

namespace broadcast::routes {

using os::ui::ViewControllerRef;

// The anchor's broadcast screen.
inline constinit PXRoute<ViewControllerRef()> live;
// The lives of the user `tid` ("我的直播"); `deleted` hears how many were deleted
// when the screen is left.
inline constinit PXRoute<ViewControllerRef(const std::string& tid, std::function<void(std::int64_t)> deleted)> myLive;
// The anchor's broadcast screen for a private live with the chat partner `tid`,
// pushed onto the chat's navigation stack; `started` hears of the live once it runs
// (password, live id).
inline constinit PXRoute<void(const ViewControllerRef& chat, const std::string& tid,
                              std::function<void(const std::string& password, std::int64_t lid)> started)>
    pushPrivateLiveFromChat;

}  // namespace broadcast::routes

void registerBroadcastRoutes();
