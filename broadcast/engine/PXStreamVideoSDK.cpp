/*
 * Builds the push pipeline on demand and moves each captured buffer through it. Starting capture
 * creates the camera source; its buffers arrive on one serial queue, where the first ones taken
 * while encoding is enabled also create the encoders and the session. Audio goes straight to its
 * encoder, while a video frame must first win one of a fixed number of permits, then returns on
 * the GL queue to be previewed and encoded. Starting and stopping a push mostly flips flags in the
 * shared settings, whereas stop() is final for the instance.
 */
#include "broadcast/engine/PXStreamVideoSDK.h"

#include <algorithm>

#include "broadcast/engine/PXEncoderSetting.h"
#include "broadcast/engine/Stream/PXReachabilityManager.h"
#include "os/system/Application.h"
#include "os/core/Log.h"
#include "os/runloop/ThreadCheck.h"
#include "os/runloop/Bind.h"

std::shared_ptr<PXStreamVideoSDK> PXStreamVideoSDK::create() {
  // The network watcher runs from the first engine on.
  PXReachabilityManager::shareInstance().prepare();
  // Construction takes two steps because init() needs weak references to the object, which exist
  // only once a shared_ptr owns it.
  std::shared_ptr<PXStreamVideoSDK> sdk(new PXStreamVideoSDK);
  sdk->init();
  return sdk;
}

void PXStreamVideoSDK::init() {
  auto& center = os::NotificationCenter::defaultCenter();
  std::weak_ptr<PXStreamVideoSDK> weak = weakSelf<PXStreamVideoSDK>();
  auto on = [&](const char* name, void (PXStreamVideoSDK::*fn)()) {
    // The tokens are kept so that the destructor can remove every observer; the weak binding keeps
    // a registration from owning the core.
    observers_.push_back(center.addObserverForName(
        name, os::bindWeak(weak, [fn](PXStreamVideoSDK& self, const os::Notification&) { (self.*fn)(); })));
  };
  on(os::Application::kDidEnterBackgroundNotification, &PXStreamVideoSDK::endterBackGround);
  on(os::Application::kWillEnterForegroundNotification, &PXStreamVideoSDK::enterForeGround);
  on(PXReachabilityReachableNotification, &PXStreamVideoSDK::reachable);
  on(PXReachabilityUnReachableNotification, &PXStreamVideoSDK::unreachable);
  on(os::Application::kDidReceiveMemoryWarningNotification, &PXStreamVideoSDK::memory);
  mSem->store(kFramesInFlight);
  // The settings are shared by the whole process, so an address left by an earlier core would
  // otherwise be handed to this one's session.
  PXEncoderSetting::shareInstance().urlStirng.clear();
}

// Teardown goes from source to sink: frames stop coming in, queued GL work drains, and only then
// are the GL caches emptied. Emptying them sooner could pull buffers from under a frame still
// being drawn.
PXStreamVideoSDK::~PXStreamVideoSDK() {
  PXTextureDispatcher::shareInstance()->setDelegate({});
  // No more camera buffers: what "samplequeue" holds is delivered first.
  if (mCameraSource) {
    mCameraSource->setDelegate({});
    mCameraSource->stop();
  }
  auto& center = os::NotificationCenter::defaultCenter();
  for (auto& o : observers_) center.removeObserver(o);
  if (mCallCenter) mCallCenter->setCallEventHandler(nullptr);
  auto& shared = GVVideoESContext::shareInstance();
  // Frames still in the dispatcher finish before the caches are emptied.
  shared->handleQueue()->sync([] {});
  shared->cleanFrameBufferCache();
  shared->flushTextureCache();
  // Does nothing when the core was already stopped.
  stop();
}

namespace stream_video_sdk {
// Removes each '\n' wherever it stands, so "ab\ncd\n" becomes "abcd"; other whitespace stays.
std::string withoutNewlines(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
  return s;
}
}  // namespace stream_video_sdk

// A session that already has an address keeps it, since initEncoders() fills in only an empty one.
void PXStreamVideoSDK::setUrlSting(const std::string& url) {
  PXEncoderSetting::shareInstance().urlStirng = stream_video_sdk::withoutNewlines(url);
  // A session made without an address takes this one with the next frame.
  partsWired_ = false;
}

void PXStreamVideoSDK::setNgbURLString(const std::string& url) {
  PXEncoderSetting::shareInstance().ngbURLStirng = stream_video_sdk::withoutNewlines(url);
  // Cleared after the address is stored, so that the pass through initEncoders() this causes finds
  // the new value.
  partsWired_ = false;
}

void PXStreamVideoSDK::setPreView(const os::ui::ViewRef& view) {
  preView_ = view;
  initialGLView();
}

void PXStreamVideoSDK::initialGLView() {
  // A null view leaves an existing render view attached where it was.
  if (!preView_) return;
  if (!mGLView) mGLView = std::make_shared<GVVideoRenderView>();
  // One render view serves every container, so it leaves the old one before it joins the new.
  mGLView->removeFromSuperview();
  preView_->addSubview(mGLView);
  // The view keeps its container's bounds through its autoresizing (every margin and
  // size flexible), which replaces watching the container's bounds.
  mGLView->setFrame(preView_->bounds());
}

void PXStreamVideoSDK::initCameraSource() {
  if (mCameraSource) return;
  mCameraSource = std::make_shared<PXCameraSource>(PXEncoderSetting::shareInstance());
  // Both delegates are in place before start(), so the first buffers already have a receiver.
  mCameraSource->setDelegate(weakSelf<PXStreamVideoSDK>());
  PXTextureDispatcher::shareInstance()->setDelegate(weakSelf<PXStreamVideoSDK>());
  mCameraSource->start();
}

void PXStreamVideoSDK::startVideoCapture() {
  initCameraSource();
  mCameraSource->startVideoSource();
  handlePhoneCall();
}

void PXStreamVideoSDK::startMicCapture() {
  initCameraSource();
  mCameraSource->startAudioSource();
}

// Only the flag changes and the camera source is not stopped here. In this class the flag gates
// preview drawing, not the hand-over of frames to the encoder.
void PXStreamVideoSDK::stopCaptureCamera() { PXEncoderSetting::shareInstance().clearFlag(PXStateVideoCapture); }
void PXStreamVideoSDK::stopCaptureMic() { PXEncoderSetting::shareInstance().clearFlag(PXStateAudio); }

void PXStreamVideoSDK::startLiveStreamSession() {
  // mStop is never reset, so a stopped core cannot push again; a new one has to be created.
  if (mStop) return;
  PXEncoderSetting::shareInstance().setFlag(PXStateVideoEncode | PXStateAudio);
}

void PXStreamVideoSDK::stopLiveStreamSession() {
  PXEncoderSetting::shareInstance().clearFlag(PXStateVideoEncode | PXStateAudio);
}

void PXStreamVideoSDK::pauseLiveStreamSession() { stopLiveStreamSession(); }

void PXStreamVideoSDK::switchCamera() {
  if (mCameraSource) mCameraSource->switchCamera();
}

void PXStreamVideoSDK::switchFlash() {
  if (mCameraSource) mCameraSource->flashLightOn(!PXEncoderSetting::shareInstance().flashLightOn);
}

void PXStreamVideoSDK::stop() {
  // The exchange lets one caller through even when several threads stop the core at once.
  if (mStop.exchange(true)) return;
  if (mCameraSource) mCameraSource->stop();
  std::shared_ptr<PXH264Encoder> h264;
  std::shared_ptr<PXAACEncoder> aac;
  std::shared_ptr<RTMPSession> session;
  {
    // The parts are copied out and stopped after the lock is released, so a slow shutdown does not
    // block the getters or the capture queue.
    std::lock_guard lock(partsMutex_);
    h264 = mH264Encoder;
    aac = mAACEncoder;
    session = mRTMPSession;
  }
  if (h264) h264->stop();
  if (aac) aac->stop();
  if (session) session->stop();
}

void PXStreamVideoSDK::reachable() {
  bool both;
  {
    std::lock_guard lock(partsMutex_);
    // Encoders appear only after encoding was enabled and a buffer arrived, so a network
    // notification alone cannot begin the first push.
    both = mH264Encoder && mAACEncoder;
  }
  if (both) startLiveStreamSession();
}

void PXStreamVideoSDK::unreachable() { stopLiveStreamSession(); }

void PXStreamVideoSDK::endterBackGround() {
  stopCaptureCamera();
  stopCaptureMic();
}

void PXStreamVideoSDK::enterForeGround() {
  startVideoCapture();
  startMicCapture();
}

void PXStreamVideoSDK::memory() { os::log("pexorastream sdk receive memory warning"); }

void PXStreamVideoSDK::handlePhoneCall() {
  // Capture starts again on each return to the foreground, but the call handler is installed once.
  if (mCallCenter) return;
  mCallCenter = os::services::CallCenter::create();
  std::weak_ptr<PXStreamVideoSDK> weak = weakSelf<PXStreamVideoSDK>();
  mCallCenter->setCallEventHandler(os::bindWeak(weak, [](PXStreamVideoSDK& self, os::services::CallState state) {
    switch (state) {
      case os::services::CallState::Incoming: self.stopLiveStreamSession(); break;
      case os::services::CallState::Disconnected: self.startLiveStreamSession(); break;
      // An answered call ends the push for good: stop() sets mStop, so the later Disconnected has
      // no effect on the flags. A call that goes from Incoming to Disconnected unanswered only
      // pauses it.
      case os::services::CallState::Connected:
        self.stop();
        PXEncoderSetting::shareInstance().changeState(6);
        break;
      case os::services::CallState::Dialing: break;
    }
  }));
}

// Null until initEncoders() has run. The returned copy keeps the encoder alive for the caller
// after the lock is gone.
std::shared_ptr<PXH264Encoder> PXStreamVideoSDK::h264Encoder() const {
  std::lock_guard lock(partsMutex_);
  return mH264Encoder;
}
std::shared_ptr<PXAACEncoder> PXStreamVideoSDK::aacEncoder() const {
  std::lock_guard lock(partsMutex_);
  return mAACEncoder;
}
std::shared_ptr<RTMPSession> PXStreamVideoSDK::rtmpSession() const {
  std::lock_guard lock(partsMutex_);
  return mRTMPSession;
}

void PXStreamVideoSDK::cameraSource_didOutputSampleBuffer_video(PXCameraSource* source, const PXSampleBuffer& buffer,
                                                                bool video) {
  if (source && source->sampleQueue()) os::assertOnQueue(*source->sampleQueue());
  // The parts are made and wired once per session, not looked over with every frame.
  if (!partsWired_.load(std::memory_order_acquire) &&
      PXEncoderSetting::shareInstance().hasFlags(PXStateVideoEncode | PXStateAudio))
    initEncoders();
  if (video) handleVideoSampleBuffer(buffer);
  else handleAudioSampleBuffer(buffer);
}

void PXStreamVideoSDK::initEncoders() {
  auto& settings = PXEncoderSetting::shareInstance();
  std::shared_ptr<PXH264Encoder> h264;
  std::shared_ptr<RTMPSession> session;
  std::shared_ptr<PXAACEncoder> aac;
  // Only "samplequeue" makes the parts; the encoder is published once its GL side
  // is ready (its set-up waits for both GL queues, so it runs outside the lock).
  if (!h264Encoder()) {
    auto made = std::make_shared<PXH264Encoder>(settings);
    // Delegate and queue are attached while no other thread can see the encoder, so it is never
    // found half set up.
    made->delegate = weakSelf<PXStreamVideoSDK>();
    made->videoPacketQueue = std::make_shared<PXPakcetQueue>(true);
    made->init();
    std::lock_guard lock(partsMutex_);
    mH264Encoder = made;
  }
  {
    std::lock_guard lock(partsMutex_);
    if (!mAACEncoder) {
      mAACEncoder = std::make_shared<PXAACEncoder>(settings);
      mAACEncoder->audioPacketQueue = std::make_shared<PXPakcetQueue>(false);
    }
    if (!mRTMPSession) mRTMPSession = RTMPSession::create(settings);
    h264 = mH264Encoder;
    aac = mAACEncoder;
    session = mRTMPSession;
  }
  if (session->NGBURLString().empty() && !settings.ngbURLStirng.empty()) session->setNGBURLString(settings.ngbURLStirng);
  if (session->URLString().empty() && !settings.urlStirng.empty()) session->setURLStirng(settings.urlStirng);
  bool hasAddress = !session->URLString().empty() || !session->NGBURLString().empty();
  // Handing over a queue starts the session's sender thread for it, so this waits for an address,
  // which is set just above. A queue the session already has is ignored, which makes a repeated
  // pass harmless.
  if ((!session->videoPacketQueue() || !session->audioPacketQueue()) && hasAddress) {
    session->setVideoPacketQueue(h264->videoPacketQueue);
    session->setAudioPacketQueue(aac->audioPacketQueue);
  }
  // Without an address this stays false and the next buffer comes back here.
  if (session->videoPacketQueue() && session->audioPacketQueue()) partsWired_.store(true, std::memory_order_release);
}

bool PXStreamVideoSDK::tryTakePermit() {
  int free = mSem->load();
  // A failed exchange reloads the count, so the loop decides on a fresh value and never goes below
  // zero. With one permit left and two callers, one swaps 1 for 0; the other then reads 0 and gets
  // false.
  while (free > 0)
    if (mSem->compare_exchange_weak(free, free - 1)) return true;
  return false;
}

void PXStreamVideoSDK::handleVideoSampleBuffer(const PXSampleBuffer& buffer) {
  // With five frames outstanding the sixth is dropped, not waited for: blocking here would also
  // hold up the audio that arrives on this queue.
  if (!tryTakePermit()) {
    dropped_.fetch_add(1);
    return;
  }
  // The counter outlives the core for as long as a frame's completion may run.
  auto sem = mSem;
  // The completion must run exactly once per buffer. A missed call lowers the limit for good, and
  // a second one raises it above kFramesInFlight.
  PXTextureDispatcher::shareInstance()->processVideoSampleBuffer_complete(buffer, [sem] { sem->fetch_add(1); });
}

void PXStreamVideoSDK::handleAudioSampleBuffer(const PXSampleBuffer& buffer) {
  auto aac = aacEncoder();
  // Audio that arrives before the encoder exists is discarded and is not counted in dropped_.
  if (aac) aac->encodeSampleBuffer(buffer.audio);
}

void PXStreamVideoSDK::textureDispatcherOutPutFrame(const std::shared_ptr<GVFrameBuffer>& frameBuffer) {
  os::assertOnQueue(*GVVideoESContext::shareInstance()->handleQueue());
  if (PXEncoderSetting::shareInstance().hasFlags(PXStateVideoCapture) && mGLView) mGLView->drawFrameBuffer(frameBuffer);
  // The local copy keeps the encoder alive through the call; frames that come before it is
  // published are only previewed.
  auto h264 = h264Encoder();
  if (h264) h264->encodeFrameBuffer(frameBuffer);
}
