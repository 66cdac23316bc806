// PXAppUtils: the unread badge and the registration funnel log.

#include <exception>

#include "app/PXAppRoutes.h"
#include "app/net/Api.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "os/services/PushInstallation.h"
#include "os/system/Application.h"

namespace {

// Report commands: sent without callbacks, their outcome changes nothing.
void report(const std::string& command, const os::Dictionary& params) { api::post(command, os::Value(params)); }

}  // namespace

void PXAppUtils::updateIconBadgeUnreadCount(std::int64_t) {
  auto routes = PXAppRoutes::shared();
  std::int64_t total = routes ? routes->unreadMessageCount() : 0;
  os::Application::shared().setApplicationIconBadgeNumber(total);
  // The push client may refuse any call; the badge on the device and the report to
  // the server go ahead all the same.
  try {
    if (auto installation = os::services::PushInstallation::currentInstallation()) {
      installation->setBadge(total);
      installation->saveEventually();
    }
  } catch (const std::exception&) {
  }
  // Built as a list of value and key pairs: without a user the list ends at once.
  os::Dictionary params;
  if (auto user = PXUserInfoManager::instance()) {
    params.set("uid", user->uid());
    params.set("count", total);
  }
  report("msg.appNum", params);
}

void PXAppUtils::registerLogWithStep(std::int32_t step) {
  report("logs.cmdRegisterStep", os::Dictionary{{"step", os::Value(static_cast<std::uint32_t>(step))}});
}
