#pragma once
// os::media::CaptureSource — the machine's camera and microphone as a pipeline
// source. Which camera is used is a setting:
//
//   "synthetic"  (the default) two test cameras, front and rear: a moving pattern
//                with the capture time burnt in, NV12 full range at the options'
//                size and frame rate, and a sine tone (S16 mono).
//
//   "file:PATH"  a video file played in a loop at the options' frame rate (for
//                demos), scaled to the options' size as NV12; the microphone is the
//                synthetic tone. Front and rear are the same picture.
//
// Other settings (a V4L2 device) are refused by start(): this machine has no capture
// device, and a source that delivers nothing would look like a camera that hangs.
//
// The burnt-in stamp is a grid of 8x8 black and white blocks centred horizontally,
// 16 rows from the top: 24 bits of frame number, 48 bits of capture time (ms since
// 1970, system clock) and the frame number inverted. Centred, it survives a picture
// cropped at its sides to fill another shape. readStamp() reads it back from a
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
  static std::vector<CaptureDevice> devices(const std::string& camera);
  static bool hasMicrophone(const std::string& camera) { return !devices(camera).empty(); }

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

  static VideoFrame drawSyntheticFrame(int width, int height, bool front, std::int64_t index,
                                       std::int64_t captureTimeMs);
  static std::optional<CaptureStamp> readStamp(const VideoFrame& frame);
  static std::int64_t wallClockMs();

 private:
  void emitFrame(std::int64_t index, std::int64_t ptsUs);
  struct FileCamera;
  std::unique_ptr<FileCamera> file_;
  CaptureOptions options_;
  std::atomic<bool> front_{true};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> frames_{0};
  std::int64_t samples_ = 0;
};

}  // namespace os::media
