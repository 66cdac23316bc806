#include "feeds/public/FeedsRoutes.h"

#include "app/PXAppRoutes.h"
#include "feeds/PXIndexController.h"
#include "feeds/PXSearchController.h"

void registerFeedsRoutes() {
  auto& screens = PXAppRoutes::screens();
  screens.home = [] { return std::make_shared<PXIndexController>(); };
  screens.userSearch = [](std::function<void()> attentionChanged) {
    auto search = std::make_shared<PXSearchController>();
    search->setAttentionChangeCallBack(std::move(attentionChanged));
    return search;
  };
}
