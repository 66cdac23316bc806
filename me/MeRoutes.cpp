#include "me/public/MeRoutes.h"

#include "app/PXAppRoutes.h"
#include "me/PXMeController.h"
#include "me/PXMyJewelController.h"
#include "me/invite/PXMyRewardController.h"
#include "me/level/PXMyLevelController.h"
#include "me/settings/PXFeedbackController.h"
#include "me/wallet/PXMyCashController.h"

void registerMeRoutes() {
  auto& screens = PXAppRoutes::screens();
  screens.me = [] { return std::make_shared<PXMeController>(); };
  screens.meWithBackButton = [] {
    auto me = std::make_shared<PXMeController>();
    me->setIsShowBackButton(true);
    return me;
  };
  screens.myJewel = [] { return std::make_shared<PXMyJewelController>(); };
  screens.myCash = [] { return std::make_shared<PXMyCashController>(); };
  screens.myLevel = [] { return std::make_shared<PXMyLevelController>(); };
  screens.myReward = [] { return std::make_shared<PXMyRewardController>(); };
  screens.feedback = [] { return std::make_shared<PXFeedbackController>(); };
}
