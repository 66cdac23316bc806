/*
 * Opens one microphone and one camera as a single capture session and passes their buffers to a
 * delegate. start() chooses the device and picture size, makes this object the session's sink,
 * then posts the session's start to a serial queue. From there pushVideo and pushAudio wrap each
 * frame and post it to the same queue, where captureOutput gives it to the delegate. Failures set
 * a flag and reach the delegate through notifyState; those that end the start also go through
 * fail(). stop() and the destructor drain the queue before and after stopping the session.
 */
#include "broadcast/engine/InputSource/PXCameraSource.h"


#include "broadcast/engine/GPU/GVVideoESContext.h"
#include "broadcast/engine/PXEncoderSetting.h"
#include "os/runloop/RunLoop.h"
#include "os/core/Log.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"

namespace camera_source {
// Guards the two names below, which the static getters copy out under the lock. start() reads
// them, so a change reaches a running session only after a stop and a new start.
std::mutex gCameraMutex;
std::string gCamera = "synthetic";
std::string gMicrophone = "synthetic";
std::atomic<bool> gManual{false};

// The picture size a preset gives, upright for a portrait application.
bool presetSize(const std::string& preset, int* w, int* h) {
  // Width and height are swapped against the preset's name: 640x480 gives 480 wide and 640 high.
  // An unknown preset returns false and leaves both values as they were.
  if (preset == "AVCaptureSessionPreset640x480") *w = 480, *h = 640;
  else if (preset == "AVCaptureSessionPreset1280x720") *w = 720, *h = 1280;
  else if (preset == "AVCaptureSessionPresetLow") *w = 144, *h = 192;
  else return false;
  return true;
}
}  // namespace camera_source

std::string PXCameraSource::camera() {
  std::lock_guard lock(camera_source::gCameraMutex);
  return camera_source::gCamera;
}

void PXCameraSource::setCamera(std::string camera) {
  std::lock_guard lock(camera_source::gCameraMutex);
  camera_source::gCamera = std::move(camera);
}

std::string PXCameraSource::microphone() {
  std::lock_guard lock(camera_source::gCameraMutex);
  return camera_source::gMicrophone;
}

void PXCameraSource::setMicrophone(std::string microphone) {
  std::lock_guard lock(camera_source::gCameraMutex);
  camera_source::gMicrophone = std::move(microphone);
}

void PXCameraSource::setManualDeliveryForTesting(bool manual) { camera_source::gManual = manual; }

PXCameraSource::PXCameraSource(PXEncoderSetting& settings) : settings_(settings) {}

PXCameraSource::~PXCameraSource() {
  if (sampleQueue_) sampleQueue_->sync([] {});  // a start still waiting runs first
  if (session_) session_->stop();
  if (sampleQueue_) sampleQueue_->sync([] {});
}

void PXCameraSource::setDelegate(std::weak_ptr<PXCameraSourceDelegate> d) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(d);
}

void PXCameraSource::log(const std::string& text) {
  lastLog_ = text;
  logs_.push_back(text);
  os::log("pexorastream sdk " + text);
}

// Runs only from start(), before running_ is set, so a later start() is not turned away and builds
// a new session.
void PXCameraSource::fail() {
  auto& settings = settings_;
  settings.changeState(5);
  settings.clearFlag(PXStateVideoEncode | PXStateAudio);
}

void PXCameraSource::start() {
  if (session_ && running_) return;
  auto& settings = settings_;
  // Read once, so the session's options, the device list and camera_ all use the same name even if
  // setCamera() is called meanwhile.
  std::string cam = camera();
  camera_ = cam;
  os::media::CaptureOptions options;
  options.camera = cam;
  options.microphone = microphone();
  options.fps = settings.fps > 0 ? settings.fps.load() : 20;
  // Microphone.
  if (!os::media::CaptureSource::hasMicrophone(options.microphone)) {
    log("audio input is nil");
    notifyState(PXStateMicFailed);
    fail();
    return;
  }
  audioInput_ = true;
  if (!sampleQueue_) sampleQueue_ = os::SerialQueue::create("samplequeue");
  // Taken here, where an owner holds the source: the capture thread never locks it.
  weakSelf_ = weakSelf<PXCameraSource>();
  // The session is made here so that a busy microphone or camera is found while
  // the outputs are added, as the capture session would refuse them.
  session_.reset();
  // The old session is destroyed by the reset first; assignment alone would construct the new one
  // while the old one still existed.
  session_ = std::make_unique<os::media::CaptureSource>(options);
  std::string why;
  if (!session_->openMicrophone(&why)) {
    log("session can not add audio output");
    os::log("pexorastream sdk microphone " + options.microphone + ": " + why);
    // On the main thread the delegate is called inside notifyState, so it hears of the failure
    // before fail() changes the state.
    notifyState(PXStateMicFailed);
    fail();
    return;
  }
  audioOutput_ = true;
  // Cameras.
  frontVideoDevice.reset();
  rearVideoDevice.reset();
  // If several devices share a position, the last one listed is kept.
  for (auto& d : os::media::CaptureSource::devices(cam)) {
    if (d.position == os::media::CameraPosition::Front) frontVideoDevice = std::make_shared<os::media::CaptureDevice>(d);
    if (d.position == os::media::CameraPosition::Back) rearVideoDevice = std::make_shared<os::media::CaptureDevice>(d);
  }
  if (!frontVideoDevice) {
    log("front device is nil");
    notifyState(PXStateNoFrontCamera);
  }
  if (!rearVideoDevice) {
    log("rear device is nil");
    notifyState(PXStateNoBackCamera);
  }
  // Falls back to whichever side exists: with frontCamera set and only a rear device, the first
  // line gives null and the next picks the rear one.
  currentVideoDevice = settings.frontCamera ? frontVideoDevice : rearVideoDevice;
  if (!currentVideoDevice) currentVideoDevice = rearVideoDevice;
  if (!currentVideoDevice) currentVideoDevice = frontVideoDevice;
  if (!currentVideoDevice) {
    log("no video device is avaiable");
    notifyState(PXStateNoCamera);
    fail();
    return;
  }
  int w = 0, h = 0;
  // A camera that is not there supports no preset either.
  bool presetKnown = camera_source::presetSize(settings.preset, &w, &h);
  if (!frontVideoDevice || !presetKnown) log("front device unsupport preset = " + settings.preset.get());
  if (!rearVideoDevice || !presetKnown) log("rear device unsupport preset = " + settings.preset.get());
  // An unknown preset does not stop the start; the picture is then 144 by 192.
  if (!presetKnown) camera_source::presetSize("AVCaptureSessionPresetLow", &w, &h);
  session_->configurePicture(w, h, currentVideoDevice == frontVideoDevice);
  if (!session_->openCamera(&why)) {
    log("add video input error");
    os::log("pexorastream sdk camera " + currentVideoDevice->name + ": " + why);
    notifyState(PXStateCameraIOFailed);
    fail();
    return;
  }
  videoInput_ = true;
  // The video output: the shared GL context picks the pixel format.
  GVVideoESContext::shareInstance()->configVideiOutPut({kPixelFormat420v, kPixelFormat420f});
  videoOutput_ = true;
  if (!camera_source::presetSize(settings.preset, &w, &h)) log("camera do not support preset = " + settings.preset.get());
  // Both sinks are set before the session's start is posted, so the first frame already has
  // somewhere to go.
  session_->setVideoOutput(this);
  session_->setAudioOutput(this);
  if (settings.flashLightOn && rearVideoDevice) torch_ = true;
  running_ = true;
  if (!camera_source::gManual) {
    // The raw pointer holds because stop() and the destructor drain the queue before session_ can
    // be replaced or destroyed.
    auto* s = session_.get();
    sampleQueue_->async([s] { s->start(); });
  }
}

void PXCameraSource::stop() {
  // A start still waiting on "samplequeue" runs first: the capture it starts is then
  // the one stopped, never one being started beside the stop.
  if (sampleQueue_) sampleQueue_->sync([] {});
  if (session_) {
    session_->stop();
    session_->setVideoOutput(nullptr);
    session_->setAudioOutput(nullptr);
  }
  // Buffers posted before the session stopped pass through captureOutput before stop() returns.
  if (sampleQueue_) sampleQueue_->sync([] {});
  // session_ stays set after a stop, so this flag is what lets the next start() through.
  running_ = false;
  videoInput_ = audioInput_ = videoOutput_ = audioOutput_ = false;
}

// These four only change flags in the settings. The session keeps capturing, and captureOutput
// does not look at the flags.
void PXCameraSource::startVideoSource() { settings_.setFlag(PXStateVideoCapture); }
void PXCameraSource::startAudioSource() { settings_.setFlag(PXStateAudio); }
void PXCameraSource::pauseVideoSource() { settings_.clearFlag(PXStateVideoCapture); }
void PXCameraSource::pauseAudioSource() { settings_.clearFlag(PXStateAudio); }

bool PXCameraSource::hasMultipleCameras() const {
  // Before the first start camera_ is empty, so the current process setting is asked instead.
  return os::media::CaptureSource::devices(camera_.empty() ? camera() : camera_).size() > 1;
}

void PXCameraSource::switchCamera() {
  if (!hasMultipleCameras()) {
    os::log("this phone has only one side camera device switch fail");
    return;
  }
  auto& settings = settings_;
  auto target = settings.frontCamera ? rearVideoDevice : frontVideoDevice;
  if (!target) {
    log("swith camera fail no device");
    return;
  }
  if (session_) session_->setFront(target == frontVideoDevice);
  settings.frontCamera = !settings.frontCamera;
  currentVideoDevice = target;
}

void PXCameraSource::flashLightOn(bool on) {
  auto& settings = settings_;
  if (on == settings.flashLightOn) return;
  if (!rearVideoDevice) return;  // no torch to switch
  torch_ = on;
  settings.flashLightOn = on;
}

void PXCameraSource::notifyState(std::int64_t code) {
  // The flag is set even when no delegate is there to be told.
  settings_.setFlag(code);
  std::shared_ptr<PXCameraSourceDelegate> d;
  {
    // The lock covers only taking the strong reference, so the delegate can call setDelegate()
    // from its callback without waiting on this mutex.
    std::lock_guard lock(delegateMutex_);
    d = delegate_.lock();
  }
  if (!d || !d->respondsTo_cameraSource_didChangedState()) return;
  if (os::RunLoop::isMainThread()) {
    d->cameraSource_didChangedState(this, code);
    return;
  }
  // Posted: by the time it runs the source may be gone, and a delegate must never be
  // handed a source that no longer exists.
  std::weak_ptr<PXCameraSourceDelegate> weak = d;
  std::weak_ptr<os::Object> self = weak_from_this();
  os::mainQueue()->async([self, weak, code] {
    auto source = self.lock();
    auto dd = weak.lock();
    if (source && dd) dd->cameraSource_didChangedState(static_cast<PXCameraSource*>(source.get()), code);
  });
}

void PXCameraSource::pushVideo(const os::media::VideoFrame& frame) {
  PXSampleBuffer b;
  b.isVideo = true;
  b.video = frame;
  b.ptsValue = frame.pts;
  // Times count in microseconds: a pts of 1500000 is 1.5 seconds.
  b.ptsTimescale = 1000000;
  b.matrix = PXYCbCrMatrix::ITU_R_601_4;
  // Needs the queue and weakSelf_ that start() sets up. The posted copy of the buffer shares the
  // frame's pixels.
  sampleQueue_->async(os::bindWeak(weakSelf_, &PXCameraSource::captureOutput, b));
}

void PXCameraSource::pushAudio(const os::media::AudioFrame& frame) {
  PXSampleBuffer b;
  b.isVideo = false;
  b.audio = frame;
  b.ptsValue = frame.pts;
  b.ptsTimescale = 1000000;
  sampleQueue_->async(os::bindWeak(weakSelf_, &PXCameraSource::captureOutput, b));
}

void PXCameraSource::captureOutput(const PXSampleBuffer& buffer) {
  os::assertOnQueue(*sampleQueue_);
  std::shared_ptr<PXCameraSourceDelegate> d;
  {
    std::lock_guard lock(delegateMutex_);
    d = delegate_.lock();
  }
  // Without a delegate the buffer is simply dropped. Video and audio share this path, told apart
  // by isVideo.
  if (d && d->respondsTo_cameraSource_didOutputSampleBuffer_video())
    d->cameraSource_didOutputSampleBuffer_video(this, buffer, buffer.isVideo);
}
