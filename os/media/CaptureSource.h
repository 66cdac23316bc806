#pragma once
// os::media::CaptureSource — the machine's camera and microphone as a pipeline
// source. Which camera and which microphone are used are settings:
//
//   camera
//   "synthetic"      (the default) two test cameras, front and rear: a moving pattern
//                    with the capture time burnt in, NV12 full range at the options'
//                    size and frame rate.
//   "file:PATH"      a video file played in a loop at the options' frame rate (for
//                    demos). Front and rear are the same picture.
//   "v4l2"           the machine's V4L2 cameras (libavdevice): the first found is the
//                    front camera, the second the rear one.
//   "v4l2:/dev/videoN"  that camera as the front one; another camera found is the rear.
//   "lavfi:GRAPH"    libavdevice's virtual input (a filter graph such as
//                    "testsrc2=size=640x480:rate=20"): one front camera, no hardware.
//
//   microphone
//   "synthetic"      (the default) a sine tone.
//   "pulse", "pulse:NAME", "alsa", "alsa:NAME"   a PulseAudio or ALSA input (libavdevice;
//                    no NAME: the system's default input).
//   "lavfi:GRAPH"    the virtual input ("sine=frequency=440").
//
// A device camera's pictures are cropped to the options' shape (centred) and scaled
// to its size as NV12 full range; a device microphone's sound is converted to S16 at
// the options' rate and channels. devices() and microphones() list what a setting
// finds (empty: missing); openCamera() and openMicrophone() open it (false: busy or
// refused, and why).
//
// The burnt-in stamp is a grid of 6x6 black and white blocks centred horizontally,
// its top at 15% of the height (clear of the controls of a live room and of the
// anchor's preparation screen): 24 bits of frame number, 48 bits of capture time (ms
// since 1970, system clock) and the frame number inverted. Centred, it survives a
// picture cropped at its sides to fill another shape. readStamp() reads it back from a
// decoded frame of the same height.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/media/Media.h"

namespace os::media {

enum class CameraPosition { Unspecified = 0, Back = 1, Front = 2 };

struct CaptureDevice {
  std::string name;
  CameraPosition position = CameraPosition::Unspecified;
};

struct CaptureOptions {
  std::string camera = "synthetic";
  std::string microphone = "synthetic";
  int width = 480, height = 640, fps = 20;
  bool front = true;
  int sampleRate = 44100, channels = 1;
  double toneHz = 440;
};

struct CaptureStamp {
  std::int64_t frame = 0;
  std::int64_t captureTimeMs = 0;
};

class CaptureSource : public Source {
 public:
  explicit CaptureSource(CaptureOptions options = {});
  ~CaptureSource() override;
  std::string name() const override { return "camera " + options_.camera; }

  // The cameras the setting offers (the synthetic one: a front and a rear camera).
  // A device camera's `name` is the setting that opens that one camera.
  static std::vector<CaptureDevice> devices(const std::string& camera);
  // The microphones the setting finds (one, or none when it is missing).
  static std::vector<std::string> microphones(const std::string& microphone);
  static bool hasMicrophone(const std::string& microphone) { return !microphones(microphone).empty(); }
  // Every camera and microphone this machine offers through libavdevice, as settings
  // (with the synthetic ones first).
  static std::vector<std::string> listCameras();
  static std::vector<std::string> listMicrophones();

  // Open the chosen camera (the front or rear one of the setting) and the microphone
  // now, so a busy or refused device is known before start(). The synthetic devices
  // and a file always open.
  bool openCamera(std::string* error = nullptr);
  // The picture's size and camera, before the camera is opened.
  void configurePicture(int width, int height, bool front);
  bool openMicrophone(std::string* error = nullptr);

  // Real time: a frame every 1/fps seconds and its sound, on a thread of its own.
  bool start() override;
  void stop() override;
  bool running() const { return thread_.joinable(); }
  // Delivers `frames` frames (with their sound) on the calling thread as fast as the
  // sinks take them; the stamps still carry the wall clock.
  void render(int frames);

  // Which camera delivers (the synthetic front and rear patterns differ).
  void setFront(bool front) { front_ = front; }
  bool front() const { return front_; }
  const CaptureOptions& options() const { return options_; }
  std::int64_t framesMade() const { return frames_.load(); }

  // Pictures whose buffers go back to the pool once every holder has let go: the
  // next picture is drawn over them rather than into a freshly cleared buffer.
  class FramePool;
  // Every byte of the picture is drawn, so a buffer from `pool` needs no clearing.
  static VideoFrame drawSyntheticFrame(int width, int height, bool front, std::int64_t index,
                                       std::int64_t captureTimeMs, FramePool* pool = nullptr);
  static std::optional<CaptureStamp> readStamp(const VideoFrame& frame);
  static std::int64_t wallClockMs();

 private:
  void emitFrame(std::int64_t index, std::int64_t ptsUs, bool withSound);
  void emitSound(std::int64_t end);
  struct FileCamera;
  struct Microphone;
  std::unique_ptr<FileCamera> file_;
  std::unique_ptr<Microphone> mic_;
  bool deviceCamera_ = false;
  bool openedFront_ = true;
  std::thread audioThread_;
  CaptureOptions options_;
  std::atomic<bool> front_{true};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> frames_{0};
  std::int64_t samples_ = 0;
  std::shared_ptr<FramePool> pool_;
};

}  // namespace os::media
