#pragma once
// PXCameraSource — the camera and the microphone as one capture session whose
// video and audio both arrive on the serial queue "samplequeue". It reads its
// settings from PXEncoderSetting (preset, fps, front camera, torch) and writes
// failures into the engine state: bits 2 (microphone), 4 (no front camera), 8 (no
// rear camera), 16 (no camera), 32 (camera input or output refused) and code 5 on
// a failure that stops the start.
//
// The capture session is os::media::CaptureSource; which camera and microphone it
// opens are the process settings `camera` and `microphone` ("synthetic" unless
// changed; see os/media/CaptureSource.h for the device settings). A microphone that
// is missing gives bit 2 ("audio input is nil"), one that will not open (busy) bit 2
// ("session can not add audio output"), a camera that will not open bit 32 ("add
// video input error"); each of them stops the start with code 5.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "broadcast/engine/InputSource/PXInputSource.h"
#include "broadcast/engine/InputSource/PXSampleBuffer.h"
#include "os/media/CaptureSource.h"
#include "os/runloop/Queue.h"
#include "broadcast/engine/PXEncoderSetting.h"

class PXCameraSource;

class PXCameraSourceDelegate {
 public:
  virtual ~PXCameraSourceDelegate() = default;
  virtual bool respondsTo_cameraSource_didOutputSampleBuffer_video() const { return true; }
  virtual bool respondsTo_cameraSource_didChangedState() const { return false; }
  // On "samplequeue", for every buffer.
  virtual void cameraSource_didOutputSampleBuffer_video(PXCameraSource* source, const PXSampleBuffer& sampleBuffer,
                                                        bool video) {}
  // On the main thread, for a failure code.
  virtual void cameraSource_didChangedState(PXCameraSource* source, std::int64_t code) {}
};

class PXCameraSource : public PXInputSource, public os::media::VideoSink, public os::media::AudioSink {
 public:
  // The camera the capture session opens ("synthetic" by default).
  static std::string camera();
  static void setCamera(std::string camera);
  // The microphone the capture session opens ("synthetic" by default).
  static std::string microphone();
  static void setMicrophone(std::string microphone);
  // Tests: the session does not run by itself; frames come from session()->render().
  static void setManualDeliveryForTesting(bool manual);

  explicit PXCameraSource(PXEncoderSetting& settings = PXEncoderSetting::shareInstance());
  ~PXCameraSource() override;

  void start() override;
  void stop() override;
  void startVideoSource() override;
  void startAudioSource() override;
  void pauseVideoSource() override;
  void pauseAudioSource() override;

  void switchCamera();
  void flashLightOn(bool on);
  bool hasMultipleCameras() const;
  void notifyState(std::int64_t code);

  void setDelegate(std::weak_ptr<PXCameraSourceDelegate> d);
  bool running() const { return running_.load(); }
  // The capture session (tests drive the synthetic camera frame by frame).
  os::media::CaptureSource* session() const { return session_.get(); }
  const std::shared_ptr<os::SerialQueue>& sampleQueue() const { return sampleQueue_; }
  bool torchOn() const { return torch_.load(); }
  const std::string& lastLog() const { return lastLog_; }
  const std::vector<std::string>& logs() const { return logs_; }

  std::shared_ptr<os::media::CaptureDevice> frontVideoDevice, rearVideoDevice, currentVideoDevice;

  // The capture session's delivery (any thread): handed to "samplequeue".
  void pushVideo(const os::media::VideoFrame& frame) override;
  void pushAudio(const os::media::AudioFrame& frame) override;

 private:
  // The engine's settings, handed in by whoever makes the stage.
  PXEncoderSetting& settings_;
  // What the capture thread posts to "samplequeue" holds the source through this.
  std::weak_ptr<PXCameraSource> weakSelf_;
  void captureOutput(const PXSampleBuffer& buffer);
  void log(const std::string& text);
  void fail();
  std::unique_ptr<os::media::CaptureSource> session_;
  std::shared_ptr<os::SerialQueue> sampleQueue_;
  bool audioInput_ = false, audioOutput_ = false, videoInput_ = false, videoOutput_ = false;
  std::atomic<bool> running_{false}, torch_{false};
  std::string lastLog_;
  std::vector<std::string> logs_;
  std::string camera_;  // the camera setting the session was started with
  std::mutex delegateMutex_;
  std::weak_ptr<PXCameraSourceDelegate> delegate_;
};
