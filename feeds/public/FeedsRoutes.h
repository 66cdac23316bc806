#pragma once
// The home feeds' roads (app/PXRoute.h). Into it: the home tab and the user search,
// served by registerFeedsRoutes(). Out of it: a user's home page. The shell calls
// registerFeedsRoutes() once at launch and joins the roads.

#include <functional>
#include <memory>
#include <string>

#include "app/PXRoute.h"
#include "app/session/PXOtherHomePageHeadModel.h"
#include "os/ui/ViewController.h"

namespace feeds::routes {

// The home tab's screen.
inline constinit PXRoute<os::ui::ViewControllerRef()> home;
// The user search; `attentionChanged` runs when it is left after a follow made there.
inline constinit PXRoute<os::ui::ViewControllerRef(std::function<void()> attentionChanged)> userSearch;

// Out: the home page of the user `tid`, its header filled from `headModel` until the
// page's own requests answer.
inline constinit PXRoute<os::ui::ViewControllerRef(const std::string& tid,
                                                   std::shared_ptr<PXOtherHomePageHeadModel> headModel)>
    otherHomePage;

}  // namespace feeds::routes

void registerFeedsRoutes();
