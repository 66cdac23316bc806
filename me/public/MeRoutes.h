#pragma once
// The me area's roads (app/PXRoute.h). Into it: the me tab, the same page with a back
// button, the diamond purchase, the income, the level page, the invitation rewards
// and feedback, served by registerMeRoutes(). Out of it: the anchor's lives and the
// user search. The shell calls registerMeRoutes() once at launch and joins the roads.

#include <cstdint>
#include <functional>
#include <string>

#include "app/PXRoute.h"
#include "os/ui/ViewController.h"

namespace me::routes {

using os::ui::ViewControllerRef;

inline constinit PXRoute<ViewControllerRef()> me, meWithBackButton, myJewel, myCash, myLevel, myReward, feedback;

// Out: the lives of the user `tid` ("我的直播"); `deleted` hears how many were
// deleted when the screen is left.
inline constinit PXRoute<ViewControllerRef(const std::string& tid, std::function<void(std::int64_t)> deleted)> myLive;

// Out: the user search; `attentionChanged` runs when it is left after a follow made
// there.
inline constinit PXRoute<ViewControllerRef(std::function<void()> attentionChanged)> userSearch;

}  // namespace me::routes

void registerMeRoutes();
