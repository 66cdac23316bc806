#include "os/media/PlayerView.h"

#include <cairo.h>

#include "os/gfx/Image.h"

namespace os::media {

OS_REGISTER(PlayerView) {}

namespace {
cairo_user_data_key_t kFrameKey;

// A Cairo surface over the frame's pixels: no copy; the surface keeps the frame's
// storage alive for as long as any image holds it.
gfx::ImageRef imageOf(const VideoFrame& frame) {
  if (frame.format != PixelFormat::BGRA || !frame.data[0]) return nullptr;
  if (frame.linesize[0] < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, frame.width)) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create_for_data(frame.data[0], CAIRO_FORMAT_ARGB32, frame.width,
                                                           frame.height, frame.linesize[0]);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto* hold = new std::shared_ptr<const void>(frame.storage);
  cairo_surface_set_user_data(s, &kFrameKey, hold, [](void* p) { delete static_cast<std::shared_ptr<const void>*>(p); });
  auto image = std::make_shared<gfx::Image>(s, 1.0);
  cairo_surface_destroy(s);
  return image;
}
}  // namespace

gfx::ImageRef PlayerView::imageOfFrame(const VideoFrame& frame) { return imageOf(frame); }

// Clear until a picture arrives, so what lies under the player (a screen's "loading"
// picture) shows while the stream has not started; black around the video after.
PlayerView::PlayerView() {
  setBackgroundColor(gfx::Color::clear());
  setClipsToBounds(true);
  setContentMode(gfx::ContentMode::ScaleAspectFit);
}

void PlayerView::displayFrame(const VideoFrame& frame) {
  frame_ = frame;
  auto image = imageOf(frame);
  setBackgroundColor(image ? gfx::Color::black() : gfx::Color::clear());
  layer().setContents(image);
}

}  // namespace os::media
