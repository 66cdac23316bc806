#pragma once
// The room's roads (app/PXRoute.h). Into it: the live-end page, and the one road into
// a live room (PXAppRoutes::liveRoom), served by registerRoomRoutes(). Out of it: a
// user's home page, the same page opened inside a room, and the diamond purchase.
// The shell calls registerRoomRoutes() once at launch and joins the roads.

#include <functional>
#include <memory>
#include <string>

#include "app/PXRoute.h"
#include "os/ui/ViewController.h"

class PXLiveRoomModel;

namespace room::routes {

using os::ui::ViewControllerRef;

// The live-end page of the room `room`; `close` runs when it is closed.
inline constinit PXRoute<ViewControllerRef(const std::shared_ptr<PXLiveRoomModel>& room, std::function<void()> close)>
    liveEnd;

// Out: the home page of the user `tid`.
inline constinit PXRoute<ViewControllerRef(const std::string& tid)> otherHomePage;
// Out: the same page opened inside a live room: no "enter live" button, and `active`
// hears every follow change made there (followed, the page's uid).
inline constinit PXRoute<ViewControllerRef(const std::string& tid, std::function<void(bool, const std::string&)> active)>
    otherHomePageInRoom;
// Out: the diamond purchase.
inline constinit PXRoute<ViewControllerRef()> myJewel;

}  // namespace room::routes

void registerRoomRoutes();
