/*
 * Connects the home and user search roads to their screens; a search screen gets the caller's
 * callback before it is handed out.
 */
#include "feeds/public/FeedsRoutes.h"

#include "feeds/PXIndexController.h"
#include "feeds/PXSearchController.h"

void registerFeedsRoutes() {
  feeds::routes::home.serve([] { return std::make_shared<PXIndexController>(); });
  feeds::routes::userSearch.serve([](std::function<void()> attentionChanged) {
    auto search = std::make_shared<PXSearchController>();
    search->setAttentionChangeCallBack(std::move(attentionChanged));
    return search;
  });
}
