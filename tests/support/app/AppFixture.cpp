#include "tests/support/app/AppFixture.h"

#include "app/session/BaseUserSession.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXConfig.h"
#include "devserver/world/Messaging.h"
#include "os/net/URLSession.h"
#include "os/runloop/Queue.h"
#include "os/services/CaptureAuthorization.h"
#include "os/services/CrashReporter.h"
#include "os/services/PushClient.h"
#include "os/services/PushInstallation.h"
#include "os/services/TelephonyNetworkInfo.h"
#include "os/services/VendorURLHandlers.h"
#include "os/system/Application.h"
#include "os/system/Reachability.h"

namespace px::test {

devserver::Options AppTest::withAppsOfSettings() {
  devserver::Options options;
  for (const char* app : {"login", "bind"}) {
    std::string id = PXConfig::shared().get(std::string("wechat.") + app + "AppId");
    std::string secret = PXConfig::shared().get(std::string("wechat.") + app + "AppSecret");
    if (!id.empty() && !secret.empty()) options.world.weChatApps[id] = secret;
  }
  return options;
}

AppTest::AppTest() {
  PXConfig::shared().set("net.apiHost", server_->hostPort());
  resetPlatform();
  // The session lives for the process: a test starts with the user's managers
  // made afresh, so nothing of an earlier test's user is in memory.
  if (auto session = currentUserSession()) session->newUserSession();
}

AppTest::~AppTest() {
  // Replies still on their way find the loop gone; let them land first.
  os::net::Session::shared().cancelAll();
  loop_.drainQueues(5);
  resetPlatform();
  PXConfig::shared().unset("net.apiHost");
}

void AppTest::resetPlatform() {
  os::Application::shared().resetForTesting();
  os::services::PushClient::resetForTesting();
  if (auto record = os::services::PushInstallation::currentInstallation()) record->resetForTesting();
  os::services::CrashReporter::resetForTesting();
  os::services::VendorURLHandlers::resetForTesting();
  os::services::CaptureAuthorization::resetForTesting();
  os::services::TelephonyNetworkInfo::setCurrentRadioAccessTechnology("");
  os::Reachability::forInternetConnection().setStatus(os::NetworkStatus::ReachableViaWiFi);
}

void AppTest::settle() {
  // A reply's handler may queue background work, and that work may start another
  // request (a picture whose cache is read first, then fetched): it is quiet only
  // when a round finds neither running.
  auto noRequests = [] { return os::net::Session::shared().runningTaskCount() == 0; };
  // A request or a queue still busy after its time limit is left to the test.
  for (int round = 0; round < 20; ++round) {
    bool requestsDone = loop_.runUntil(noRequests, 10);
    bool queuesDone = loop_.drainQueues(10);
    loop_.runUntilIdle();
    if (!requestsDone || !queuesDone || (noRequests() && os::queues::allIdleForTesting())) return;
  }
}

void signInAsSampleUser(const std::string& uid, const std::string& name, int level) {
  BaseUserSession::newSession();
  currentUserSession()->newUserSession();
  auto user = PXUserInfoManager::instance();
  user->userInfo->uid = std::stoll(uid);
  user->userInfo->name = name;
  if (level > 0) user->userInfo->level = level;
  user->loginKey = devserver::world::sampleLoginKeyFor(uid);
  user->setUserLogined(true);
}

}  // namespace px::test
