/*
 * Binds the live screens to their routes and forwards device and network queries to the broadcast
 * engine. registerBroadcastRoutes has to run before a route is used; from then on each call builds
 * a new controller. The live and myLive routes return theirs to the caller, while the chat route
 * pushes its own onto the chat's navigation stack and passes the private live's password and id
 * back through a delegate.
 */
#include "broadcast/public/BroadcastDevices.h"
#include "broadcast/public/BroadcastRoutes.h"

#include "app/session/PXAppState.h"
#include "broadcast/engine/InputSource/PXCameraSource.h"
#include "broadcast/engine/MediaLiveManager.h"
#include "broadcast/engine/Stream/PXReachabilityManager.h"
#include "broadcast/screens/PXLiveController.h"
#include "broadcast/screens/PXMyLiveController.h"
#include "os/ui/NavigationController.h"

namespace {
// The opener of a private live as the broadcast screen's delegate: the screen holds
// it weakly, so the screen keeps it alive as an associated value.
class PrivateLiveOpener : public os::Object, public PXLiveControllerDelegate {
 public:
  explicit PrivateLiveOpener(std::function<void(const std::string&, std::int64_t)> started)
      : started_(std::move(started)) {}
  void sendPrivateMessageWithPassword_lid(const std::string& password, std::int64_t lid) override {
    if (started_) started_(password, lid);
  }

 private:
  std::function<void(const std::string&, std::int64_t)> started_;
};
// Only the address serves, as the key of the associated value.
const char kPrivateLiveOpenerKey = 0;
}  // namespace

void registerBroadcastRoutes() {
  using namespace broadcast::routes;
  live.serve([] { return std::make_shared<PXLiveController>(); });
  myLive.serve([](const std::string& tid, std::function<void(std::int64_t)> deleted) {
    auto lives = std::make_shared<PXMyLiveController>();
    lives->setTid(tid);
    lives->setUpdateMyLiveCount(std::move(deleted));
    return lives;
  });
  pushPrivateLiveFromChat.serve([](const os::ui::ViewControllerRef& chat, const std::string& tid,
                                       std::function<void(const std::string&, std::int64_t)> started) {
    auto nav = chat ? chat->navigationController() : nullptr;
    if (!nav) return;
    // Set after the navigation check, so a call that can't open the screen leaves the app state as
    // it was.
    if (auto app = PXAppState::shared()) app->isEnterLiveControllerFromChatController = true;
    auto live = std::make_shared<PXLiveController>();
    auto opener = std::make_shared<PrivateLiveOpener>(std::move(started));
    live->setAssociatedValue(&kPrivateLiveOpenerKey, os::Value(std::static_pointer_cast<os::Object>(opener)));
    live->setDelegate(opener);
    live->setTid(tid);
    nav->pushViewController_animated(live, true);
  });
}

namespace broadcast {

// An empty name leaves that device's choice alone, so the camera can be changed without naming a
// microphone, and the other way round.
void setCaptureDevices(const std::string& camera, const std::string& microphone) {
  if (!camera.empty()) PXCameraSource::setCamera(camera);
  if (!microphone.empty()) PXCameraSource::setMicrophone(microphone);
}

std::string reachabilityProbeHost() { return PXReachabilityManager::probeHost(); }

bool devicePrepared() { return MediaLiveManager::devicePrepared(); }

}  // namespace broadcast
