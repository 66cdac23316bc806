#pragma once
// os::media camera feed of the picture picker's shutter page: the camera of a
// capture setting ("synthetic", "v4l2", "file:PATH", ...; see CaptureSource) opened
// while the page shows, its latest picture converted for the screen.

#include <string>

namespace os::media {

// From now on the picker's shutter page shows the camera of this setting ("" is the
// synthetic one).
void installPickerCamera(const std::string& camera);

}  // namespace os::media
