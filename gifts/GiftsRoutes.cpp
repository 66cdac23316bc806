/*
 * Connects the list route to its screen: each request builds a new controller and hands it the
 * route's three arguments.
 */
#include "gifts/public/GiftsRoutes.h"

#include "gifts/PXKernixListController.h"

void registerGiftsRoutes() {
  gifts::routes::kernixList.serve([](const std::string& uid, std::int64_t lid, bool hasSection) {
    auto ranking = std::make_shared<PXKernixListController>();
    ranking->setUid(uid);
    ranking->setLid(lid);
    ranking->setHasSection(hasSection);
    return ranking;
  });
}
