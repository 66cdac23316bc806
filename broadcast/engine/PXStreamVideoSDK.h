#pragma once
// PXStreamVideoSDK — the push engine's core: owns the camera source, the preview
// view, the H.264 and AAC encoders, their packet queues and the RTMP session, wires
// them together, and reacts to the background, phone calls, memory warnings and
// reachability. The facade (MediaLiveManager) calls it on the main thread; parts
// switch one another on and off through the flags of PXEncoderSetting::state.
//
//   camera ─"samplequeue"─▶ texture dispatcher (≤5 in flight) ─▶ preview + H.264 ─▶ video queue ─┐
//          └──────────────▶ AAC encoder ────────────────────────────────────────▶ audio queue ─┴▶ RTMPSession

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "broadcast/engine/Encoder/Audio/PXAACEncoder.h"
#include "broadcast/engine/Encoder/PXPakcetQueue.h"
#include "broadcast/engine/Encoder/Video/PXH264Encoder.h"
#include "broadcast/engine/GPU/PXTextureDispatcher.h"
#include "broadcast/engine/InputSource/PXCameraSource.h"
#include "broadcast/engine/Main/GVVideoRenderView.h"
#include "broadcast/engine/Stream/RTMPSession.h"
#include "os/services/CallCenter.h"
#include "os/system/NotificationCenter.h"
#include "os/ui/View.h"

class PXStreamVideoSDK : public os::Object,
                         public PXCameraSourceDelegate,
                         public PXTextureDispatcherDelegate,
                         public PXH264EncoderDelegate {
 public:
  static constexpr int kFramesInFlight = 5;

  static std::shared_ptr<PXStreamVideoSDK> create();
  ~PXStreamVideoSDK() override;

  void setUrlSting(const std::string& url);
  void setNgbURLString(const std::string& url);
  void setPreView(const os::ui::ViewRef& view);
  const os::ui::ViewRef& preView() const { return preView_; }

  void startVideoCapture();
  void startMicCapture();
  void stopCaptureCamera();
  void stopCaptureMic();
  void startLiveStreamSession();
  void stopLiveStreamSession();
  // The same as stopLiveStreamSession.
  void pauseLiveStreamSession();
  void switchCamera();
  void switchFlash();
  void stop();

  void reachable();
  void unreachable();
  void endterBackGround();
  void enterForeGround();
  void memory();

  // Capture and dispatcher delegates.
  void cameraSource_didOutputSampleBuffer_video(PXCameraSource* source, const PXSampleBuffer& sampleBuffer,
                                                bool video) override;
  void textureDispatcherOutPutFrame(const std::shared_ptr<GVFrameBuffer>& frameBuffer) override;

  // What the core holds (tests and diagnostics).
  const std::shared_ptr<PXCameraSource>& cameraSource() const { return mCameraSource; }
  std::shared_ptr<PXH264Encoder> h264Encoder() const;
  std::shared_ptr<PXAACEncoder> aacEncoder() const;
  std::shared_ptr<RTMPSession> rtmpSession() const;
  const std::shared_ptr<GVVideoRenderView>& glView() const { return mGLView; }
  bool stopped() const { return mStop.load(); }
  int permitsFree() const { return mSem->load(); }
  std::int64_t framesDropped() const { return dropped_.load(); }
  // Takes a permit as a frame in the dispatcher would (tests fill the dispatcher).
  bool takePermitForTesting() { return tryTakePermit(); }
  void returnPermitForTesting() { mSem->fetch_add(1); }

 private:
  PXStreamVideoSDK() = default;
  void init();
  void initCameraSource();
  void initEncoders();
  void initialGLView();
  void handlePhoneCall();
  void handleVideoSampleBuffer(const PXSampleBuffer& sampleBuffer);
  void handleAudioSampleBuffer(const PXSampleBuffer& sampleBuffer);
  bool tryTakePermit();

  std::atomic<bool> mStop{false};
  // The encoders and the session exist and the session reads their queues; cleared
  // when an address changes so that a session still without one picks it up.
  std::atomic<bool> partsWired_{false};
  std::shared_ptr<PXCameraSource> mCameraSource;
  mutable std::mutex partsMutex_;  // the encoders and the session, made on "samplequeue"
  std::shared_ptr<PXH264Encoder> mH264Encoder;
  std::shared_ptr<PXAACEncoder> mAACEncoder;
  std::shared_ptr<RTMPSession> mRTMPSession;
  std::shared_ptr<GVVideoRenderView> mGLView;
  std::shared_ptr<os::services::CallCenter> mCallCenter;
  std::shared_ptr<std::atomic<int>> mSem = std::make_shared<std::atomic<int>>(kFramesInFlight);
  std::atomic<std::int64_t> dropped_{0};
  os::ui::ViewRef preView_;
  std::vector<os::ObserverToken> observers_;
};
