#include "gifts/public/GiftsRoutes.h"

#include "app/PXAppRoutes.h"
#include "gifts/PXKernixListController.h"

void registerGiftsRoutes() {
  PXAppRoutes::screens().kernixList = [](const std::string& uid, std::int64_t lid, bool hasSection) {
    auto ranking = std::make_shared<PXKernixListController>();
    ranking->setUid(uid);
    ranking->setLid(lid);
    ranking->setHasSection(hasSection);
    return ranking;
  };
}
