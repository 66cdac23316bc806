#pragma once
// The whole push engine behind its facade, as the anchor screen drives it, with the
// synthetic camera delivering frame by frame (pump()) and a real nginx-rtmp taking
// the stream. decodeRecording() reads back what the server recorded.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "broadcast/engine/MediaLiveManager.h"
#include "broadcast/engine/PXStreamVideoSDK.h"
#include "os/media/CaptureSource.h"
#include "os/ui/Window.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/os/MainLoop.h"

namespace px::test {

struct StatusRecorder : RTMPConnectDelegate {
  std::vector<std::int64_t> codes;
  void RTMPConnectionStatusChanged(std::int64_t code) override { codes.push_back(code); }
};

struct RecordingReport {
  std::string error;
  int width = 0, height = 0;
  double frameRate = 0;
  int videoFrames = 0, audioFrames = 0, decodeErrors = 0, keyFrames = 0;
  std::vector<os::media::CaptureStamp> stamps;
  // The last picture decoded (I420, a copy), and the camera frame its stamp names.
  os::media::VideoFrame lastPicture;
  std::int64_t lastPictureFrame = -1;
};
RecordingReport decodeRecording(const std::string& path);

class EngineFixture {
 public:
  EngineFixture();
  ~EngineFixture();

  // Delivers `frames` camera frames (and their sound) one at a time, each through
  // the GL stages before the next.
  void pump(int frames);
  // Waits until both packet queues are empty and nothing is being sent.
  bool waitSent(double seconds = 20);
  // Ends the live as the anchor screen does and waits until the server has it all.
  void finish(const std::string& stream);
  PXStreamVideoSDK& core() { return *manager->core(); }

  MainLoop loop;
  StreamServer server;
  std::shared_ptr<StatusRecorder> status = std::make_shared<StatusRecorder>();
  std::shared_ptr<MediaLiveManager> manager;
  // The anchor screen's preview container, in a window as on screen (a preview in
  // no window is not drawn).
  std::shared_ptr<os::ui::Window> window;
  std::shared_ptr<os::ui::View> container;
};

}  // namespace px::test
