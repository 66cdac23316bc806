/*
 * Turns the app's broadcast requests into calls on one engine core and passes the engine's state
 * codes back. Requests for the core go through onMain, which moves them to the main thread and
 * drops them if the manager has gone by then. Time-out and reconnect count skip that path and are
 * written straight into the shared settings. Codes travel the other way: the settings object calls
 * encoderDidChangedState, which forwards to the delegate held here weakly.
 */
#include "broadcast/engine/MediaLiveManager.h"

#include <mutex>

#include "broadcast/engine/PXStreamVideoSDK.h"
#include "os/runloop/Queue.h"
#include "os/runloop/RunLoop.h"

namespace {
// Guards the error below, which is shared by the whole process and not kept per manager.
std::mutex gMutex;
std::optional<std::string> gDeactivationError;
}  // namespace

bool MediaLiveManager::devicePrepared() {
  std::lock_guard<std::mutex> lock(gMutex);
  return !gDeactivationError.has_value();
}

void MediaLiveManager::setAudioSessionDeactivationError(std::optional<std::string> error) {
  std::lock_guard<std::mutex> lock(gMutex);
  gDeactivationError = std::move(error);
}

void MediaLiveManager::executeOnMainThread(std::function<void()> block) {
  if (!block) return;
  // On the main thread the block has finished before this returns; from another thread it is only
  // queued.
  if (os::RunLoop::isMainThread()) block();
  else os::mainQueue()->async(std::move(block));
}

std::shared_ptr<MediaLiveManager> MediaLiveManager::create() {
  std::shared_ptr<MediaLiveManager> m(new MediaLiveManager);
  PXEncoderSetting::shareInstance().setDelegate(m->weakSelf<MediaLiveManager>());
  m->sdk_ = PXStreamVideoSDK::create();
  // The settings outlive each manager, so without this reset the previous broadcast's addresses
  // and bit rate would carry over.
  PXEncoderSetting::shareInstance().reset();
  return m;
}

MediaLiveManager::~MediaLiveManager() {
  // Runs where the last holder lets go; the engine stops before anything else goes.
  if (sdk_) {
    sdk_->stopLiveStreamSession();
    sdk_->stop();
  }
  auto& settings = PXEncoderSetting::shareInstance();
  // By now weak references to this manager have expired, so a live delegate here is another
  // manager's registration and must stay.
  if (!settings.delegate()) settings.setDelegate({});
}

void MediaLiveManager::setDelegate(std::weak_ptr<RTMPConnectDelegate> delegate) {
  {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
  }
  // The shared settings hold a single delegate, so this claims the slot again if another manager
  // has taken it since.
  PXEncoderSetting::shareInstance().setDelegate(weakSelf<MediaLiveManager>());
}

void MediaLiveManager::onMain(std::function<void(PXStreamVideoSDK&)> fn) {
  std::weak_ptr<MediaLiveManager> weak = weakSelf<MediaLiveManager>();
  executeOnMainThread([weak, fn = std::move(fn)] {
    // The locked pointer keeps the manager, and with it the core, alive until fn returns.
    if (auto self = weak.lock()) fn(*self->sdk_);
  });
}

std::int32_t MediaLiveManager::SetServerUrl(const std::string& url) {
  onMain([url](PXStreamVideoSDK& sdk) { sdk.setUrlSting(url); });
  return 0;
}
std::int32_t MediaLiveManager::SetNGBURLString(const std::string& url) {
  onMain([url](PXStreamVideoSDK& sdk) { sdk.setNgbURLString(url); });
  return 0;
}
std::int32_t MediaLiveManager::SetCameraView(const std::shared_ptr<os::ui::View>& view) {
  onMain([view](PXStreamVideoSDK& sdk) { sdk.setPreView(view); });
  return 0;
}
std::int32_t MediaLiveManager::StartPreview() {
  onMain([](PXStreamVideoSDK& sdk) { sdk.startVideoCapture(); });
  return 0;
}
std::int32_t MediaLiveManager::StopPreview() {
  onMain([](PXStreamVideoSDK& sdk) { sdk.stopCaptureCamera(); });
  return 0;
}
// Both arguments are ignored; camera and microphone capture start together in one main-thread
// step.
std::int32_t MediaLiveManager::StartLiveVideo_andAudio(std::int32_t, std::int32_t) {
  onMain([](PXStreamVideoSDK& sdk) {
    sdk.startVideoCapture();
    sdk.startMicCapture();
  });
  return 0;
}
std::int32_t MediaLiveManager::ConnectToServer() {
  onMain([](PXStreamVideoSDK& sdk) { sdk.startLiveStreamSession(); });
  return 0;
}
std::int32_t MediaLiveManager::Disconnect() {
  onMain([](PXStreamVideoSDK& sdk) { sdk.stopLiveStreamSession(); });
  return 0;
}
std::int32_t MediaLiveManager::StopLive() {
  onMain([](PXStreamVideoSDK& sdk) { sdk.stop(); });
  return 0;
}
void MediaLiveManager::SwitchCamera() {
  onMain([](PXStreamVideoSDK& sdk) { sdk.switchCamera(); });
}
void MediaLiveManager::SwitchFlash(std::int64_t) {
  onMain([](PXStreamVideoSDK& sdk) { sdk.switchFlash(); });
}
std::int32_t MediaLiveManager::SetVideoOption_andHeitht_andBitrate(std::int32_t, std::int32_t, std::uint64_t) {
  return 0;
}
std::int32_t MediaLiveManager::SetAudioOption_andChannel(std::int32_t, std::int32_t) { return 0; }
void MediaLiveManager::setTimeOut(std::int64_t seconds) {
  // Takes effect at once on the calling thread; create() resets it to 4, so set it afterwards.
  PXEncoderSetting::shareInstance().timeOut = std::int32_t(seconds);
}
void MediaLiveManager::setReConnectCount(std::int64_t count) {
  PXEncoderSetting::shareInstance().reconnectCount = std::int32_t(count);
}
std::int32_t MediaLiveManager::getCurrenFace() const { return PXEncoderSetting::shareInstance().frontCamera ? 0 : 1; }

void MediaLiveManager::encoderDidChangedState(std::int64_t code) {
  std::shared_ptr<RTMPConnectDelegate> d;
  {
    std::lock_guard lock(delegateMutex_);
    // Only the copy is made under the lock. The call happens outside it, so a delegate may call
    // setDelegate from its handler without deadlocking.
    d = delegate_.lock();
  }
  if (d && d->respondsTo_RTMPConnectionStatusChanged()) d->RTMPConnectionStatusChanged(code);
}
