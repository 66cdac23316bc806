#pragma once
// MediaLiveManager — the only way the rest of the app uses the push engine. The
// anchor screen makes one per broadcast screen, gives it the preview container and
// the publish addresses, starts and stops preview, capture and publishing, switches
// camera and torch, and receives the engine's state codes (2, 3, 5, 6, 8, 9)
// through its delegate on the main thread. Every request runs on the main thread,
// in call order; the operations return a fixed 0, outcomes come back as codes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "broadcast/engine/PXEncoderSetting.h"

namespace os::ui {
class View;
}
class PXStreamVideoSDK;

class RTMPConnectDelegate {
 public:
  virtual ~RTMPConnectDelegate() = default;
  // The operation is optional: a delegate that does not answer it returns false.
  virtual bool respondsTo_RTMPConnectionStatusChanged() const { return true; }
  virtual void RTMPConnectionStatusChanged(std::int64_t code) {}
};

class MediaLiveManager : public os::Object, public PXEncoderSettingDelegate {
 public:
  // A facade with a fresh engine core; the settings are reset.
  static std::shared_ptr<MediaLiveManager> create();
  ~MediaLiveManager() override;

  void setDelegate(std::weak_ptr<RTMPConnectDelegate> delegate);
  std::int32_t SetServerUrl(const std::string& url);
  std::int32_t SetNGBURLString(const std::string& url);
  std::int32_t SetCameraView(const std::shared_ptr<os::ui::View>& view);
  std::int32_t StartPreview();
  std::int32_t StopPreview();
  std::int32_t StartLiveVideo_andAudio(std::int32_t video, std::int32_t audio);
  std::int32_t ConnectToServer();
  std::int32_t Disconnect();
  std::int32_t StopLive();
  void SwitchCamera();
  void SwitchFlash(std::int64_t unused);
  // Accepted and ignored: the settings' reset values stay in force.
  std::int32_t SetVideoOption_andHeitht_andBitrate(std::int32_t width, std::int32_t height, std::uint64_t bitrate);
  std::int32_t SetAudioOption_andChannel(std::int32_t sampleRate, std::int32_t channels);
  void setTimeOut(std::int64_t seconds);
  void setReConnectCount(std::int64_t count);
  // 0 front camera, 1 rear camera.
  std::int32_t getCurrenFace() const;

  void encoderDidChangedState(std::int64_t code) override;

  // The engine core (tests and diagnostics).
  const std::shared_ptr<PXStreamVideoSDK>& core() const { return sdk_; }

  // Runs `block` on the main thread: at once when already there, else later.
  static void executeOnMainThread(std::function<void()> block);

  // Deactivates the shared audio session: true when that succeeded, false when the
  // session reported an error (another application holds it).
  static bool devicePrepared();

  // The shared audio session's answer to deactivation: nothing (success) or the
  // error it reports. The audio hardware is not reached from here; the stand-in
  // session answers what it is told.
  static void setAudioSessionDeactivationError(std::optional<std::string> error);

 private:
  MediaLiveManager() = default;
  // Runs `fn` with the core on the main thread, holding the facade weakly.
  void onMain(std::function<void(PXStreamVideoSDK&)> fn);
  std::shared_ptr<PXStreamVideoSDK> sdk_;
  mutable std::mutex delegateMutex_;
  std::weak_ptr<RTMPConnectDelegate> delegate_;
};
