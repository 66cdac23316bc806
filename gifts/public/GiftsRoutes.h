#pragma once
// The gifts area's roads (app/PXRoute.h). Into it: the contribution ranking, served
// by registerGiftsRoutes(). Out of it: a user's home page. The shell calls
// registerGiftsRoutes() once at launch and joins the roads.

#include <cstdint>
#include <memory>
#include <string>

#include "app/PXRoute.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "os/ui/ViewController.h"

namespace gifts::routes {

// The contribution ranking of the user `uid` (in live `lid` when not 0; with the
// section header when `hasSection`).
inline constinit PXRoute<os::ui::ViewControllerRef(const std::string& uid, std::int64_t lid, bool hasSection)>
    kernixList;

// Out: the home page of the user `tid`, its header filled from `headModel` until the
// page's own requests answer.
inline constinit PXRoute<os::ui::ViewControllerRef(const std::string& tid,
                                                   std::shared_ptr<PXOtherHomePageHeadModel> headModel)>
    otherHomePage;

}  // namespace gifts::routes

void registerGiftsRoutes();
