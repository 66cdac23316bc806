#include "me/PXMyJewelController.h"

#include <filesystem>

#include "app/PXAppRoutes.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "os/core/PropertyList.h"

OS_REGISTER(PXMyJewelController) {}

void PXMyJewelController::setUI() {
  PXBaseViewController::setUI();
  setTitle("我的钻石");
  view()->setBackgroundColor(os::ui::Color::rgb255(0xf0, 0xf0, 0xf0));
}

std::string PXMyJewelController::saveReceipt(const std::string& transactionReceipt) {
  std::string folder = PXAppRoutes::receiptFolderPath();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto user = PXUserInfoManager::instance();
  os::Dictionary receipt{{"transactionReceipt", transactionReceipt},
                         {"uid", user ? user->uid() : std::string()},
                         {"loginKey", user ? user->loginKey : std::string()}};
  std::string path = folder + "/" + PXAppUtils::getUUIDString() + ".plist";
  return os::plist::writeFile(receipt, path, 0600) ? path : std::string();
}
