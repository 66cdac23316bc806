/*
 * Feeds the picture picker from a CaptureSource that pushes its frames into this object. Each
 * frame is scaled to BGRA and only the newest is kept; a UI image is built from it when the picker
 * asks. The installed factory makes a separate feed, with its own source, on each call.
 */
#include "os/media/CameraFeed.h"

#include <memory>
#include <mutex>

#include "os/core/Log.h"
#include "os/media/CaptureSource.h"
#include "os/media/Filters.h"
#include "os/media/PlayerView.h"
#include "os/ui/ImagePickerController.h"

namespace os::media {

namespace {

// The capture thread converts each picture; the main thread takes the latest one.
class DeviceCameraFeed final : public ui::CameraFeed, public VideoSink {
 public:
  explicit DeviceCameraFeed(const std::string& camera) : scaler_(PixelFormat::BGRA) {
    CaptureOptions options;
    options.camera = camera.empty() ? "synthetic" : camera;
    options.microphone = "synthetic";
    options.width = 480;
    options.height = 640;
    options.fps = 15;
    source_ = std::make_unique<CaptureSource>(options);
    source_->setVideoOutput(this);
    std::string why;
    if (!source_->openCamera(&why) || !source_->start()) {
      os::log("camera picker: the camera does not open (" + why + ")");
      // Without a source the feed stays valid and its picture stays empty.
      source_.reset();
    }
  }
  ~DeviceCameraFeed() override {
    // source_ is declared first and so destroyed last; its thread must end before the scaler and
    // mutex go.
    if (source_) source_->stop();
  }

  void pushVideo(const VideoFrame& frame) override {
    // Converted outside the lock, so the main thread waits only for a move.
    VideoFrame bgra = scaler_.convert(frame);
    if (!bgra) return;
    std::lock_guard lock(mutex_);
    latest_ = std::move(bgra);
    fresh_ = true;
  }

  ui::ImageRef currentPicture() override {
    std::lock_guard lock(mutex_);
    if (fresh_) {
      picture_ = PlayerView::imageOfFrame(latest_);
      fresh_ = false;
    }
    return picture_;
  }

 private:
  std::unique_ptr<CaptureSource> source_;
  VideoScaler scaler_;
  std::mutex mutex_;
  VideoFrame latest_;
  bool fresh_ = false;
  ui::ImageRef picture_;
};

}  // namespace

void installPickerCamera(const std::string& camera) {
  ui::ImagePickerController::setCameraFeed([camera]() -> std::shared_ptr<ui::CameraFeed> {
    return std::make_shared<DeviceCameraFeed>(camera);
  });
}

}  // namespace os::media
