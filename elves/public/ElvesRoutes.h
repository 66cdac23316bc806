#pragma once
// The elves' roads (app/PXRoute.h). Into it: the user's elf and the elf's slogan,
// served by registerElvesRoutes(). Out of it: the diamond purchase and the follow list
// as an egg's gift target. The shell calls registerElvesRoutes() once at launch and
// joins the roads out to the areas that have those screens.

#include <functional>
#include <memory>

#include "app/PXRoute.h"
#include "os/ui/ViewController.h"

class PXMyElfInfoModel;

namespace elves::routes {

using os::ui::ViewControllerRef;

inline constinit PXRoute<ViewControllerRef()> myElf, pokemonPoster;

// Out: the diamond purchase.
inline constinit PXRoute<ViewControllerRef()> myJewel;
// Out: the signed-in user's follow list as the target picker of an elf egg's gift: a
// confirmed row gives `egg` to that user, `given` runs, and the list goes back.
inline constinit PXRoute<ViewControllerRef(const std::shared_ptr<PXMyElfInfoModel>& egg, std::function<void()> given)>
    eggGiftAttention;

}  // namespace elves::routes

void registerElvesRoutes();
