#pragma once
// The roads out of a web page (app/PXRoute.h): the screens its "app page" codes 2 to 7
// open; the shell joins them to the me and accounts areas' roads. A code whose road
// is not served opens nothing. (Code 1, a live, takes PXAppRoutes' road
// into a live room.)

#include <string>

#include "app/PXRoute.h"
#include "os/ui/ViewController.h"

namespace webpage::routes {

using os::ui::ViewControllerRef;

// Codes 2 to 6: the diamond purchase, the income, the level page, the invitation
// rewards and feedback.
inline constinit PXRoute<ViewControllerRef()> myJewel, myCash, myLevel, myReward, feedback;
// Code 7: the home page of the user `tid`.
inline constinit PXRoute<ViewControllerRef(const std::string& tid)> otherHomePage;

}  // namespace webpage::routes
