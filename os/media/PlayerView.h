#pragma once
// os::media::PlayerView — the player's view: shows the current video frame, placed
// in its bounds by the view's content mode (the player's scaling mode), on black;
// clear while it has no picture.

#include "os/media/Media.h"
#include "os/ui/View.h"

namespace os::media {

class PlayerView : public ui::View {
  OS_CLASS(PlayerView, ui::View)
 public:
  PlayerView();
  // Shows a BGRA frame (main thread). An empty frame clears the picture.
  void displayFrame(const VideoFrame& frame);
  const VideoFrame& frame() const { return frame_; }
  // A picture over a BGRA frame's pixels (no copy; it keeps the frame alive); null
  // for any other frame.
  static gfx::ImageRef imageOfFrame(const VideoFrame& frame);

 private:
  VideoFrame frame_;
};

}  // namespace os::media
