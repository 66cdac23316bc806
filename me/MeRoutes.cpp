/*
 * Ties each route of the me section to a factory that makes a new controller whenever it is
 * called.
 */
#include "me/public/MeRoutes.h"

#include "me/PXMeController.h"
#include "me/PXMyJewelController.h"
#include "me/invite/PXMyRewardController.h"
#include "me/level/PXMyLevelController.h"
#include "me/settings/PXFeedbackController.h"
#include "me/wallet/PXMyCashController.h"

void registerMeRoutes() {
  using namespace me::routes;
  // Written out in full because a bare me would be ambiguous between the namespace and the route
  // brought in by the using directive.
  me::routes::me.serve([] { return std::make_shared<PXMeController>(); });
  meWithBackButton.serve([] {
    auto page = std::make_shared<PXMeController>();
    page->setIsShowBackButton(true);
    return page;
  });
  myJewel.serve([] { return std::make_shared<PXMyJewelController>(); });
  myCash.serve([] { return std::make_shared<PXMyCashController>(); });
  myLevel.serve([] { return std::make_shared<PXMyLevelController>(); });
  myReward.serve([] { return std::make_shared<PXMyRewardController>(); });
  feedback.serve([] { return std::make_shared<PXFeedbackController>(); });
}
