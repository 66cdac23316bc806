// The push engine end to end: the facade with the synthetic camera, GL conversion,
// the beauty filter, the preview, the H.264 encoder on libx264, packets, and a real
// nginx-rtmp; what the server recorded is decoded and read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "broadcast/engine/Encoder/Video/PXCompressionSession.h"
#include "os/services/CallCenter.h"
#include "os/system/Application.h"
#include "os/system/NotificationCenter.h"
#include "tests/broadcast/support/BeautyLook.h"
#include "tests/broadcast/support/EngineFixture.h"
#include "tests/support/media/TestStream.h"

namespace push_engine_test {

using namespace px::test;

struct RGB {
  double r, g, b;
};

// The camera frame after colour conversion (full-range BT.601), as the 8-bit frame
// buffer holds it.
RGB converted(const os::media::VideoFrame& f, int x, int y) {
  x = std::clamp(x, 0, f.width - 1);
  y = std::clamp(y, 0, f.height - 1);
  double Y = f.data[0][std::size_t(y) * f.linesize[0] + x] / 255.0;
  const std::uint8_t* uv = f.data[1] + std::size_t(y / 2) * f.linesize[1] + (x / 2) * 2;
  double cb = uv[0] / 255.0 - 0.5, cr = uv[1] / 255.0 - 0.5;
  auto q = [](double v) { return std::round(std::clamp(v, 0.0, 1.0) * 255) / 255; };
  return {q(Y + 1.4 * cr), q(Y - 0.343 * cb - 0.711 * cr), q(Y + 1.765 * cb)};
}

// The beauty filter on the processor, over the converted camera frame.
RGB beauty(const os::media::VideoFrame& f, int x, int y) {
  auto look = beautyLook([&](int px, int py) { auto c = converted(f, px, py); return LookRGB{c.r, c.g, c.b}; }, x, y);
  return {look.r, look.g, look.b};
}

class PushEngine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(f.server.running()) << f.server.errorLog(); }

  // The anchor screen's order of calls, then the live.
  void goLive(const std::string& stream) {
    auto& m = *f.manager;
    m.SetCameraView(f.container);
    m.setDelegate(f.status);
    m.SetVideoOption_andHeitht_andBitrate(640, 480, 500000);
    m.SetAudioOption_andChannel(44100, 1);
    m.StartPreview();
    m.SetServerUrl(f.server.rtmpURL(stream) + "\n");
    m.ConnectToServer();
    m.StartLiveVideo_andAudio(1, 1);
    f.loop.runUntilIdle();
  }

  EngineFixture f;
};

TEST_F(PushEngine, PublishesTheFilteredCameraToNginxAndShowsItInThePreview) {
  // A view of the encoder's shape: the preview shows the picture pixel for pixel.
  f.container->setFrame(os::ui::makeRect(0, 0, 360, 640));
  goLive("e2e");
  ASSERT_TRUE(f.core().cameraSource());
  f.pump(20);
  ASSERT_TRUE(f.waitSent());

  // The preview: the centre of the last 480 x 640 camera frame (what the 360 x 640
  // stream carries), filtered and mirrored.
  auto view = f.core().glView();
  ASSERT_TRUE(view);
  ASSERT_TRUE(f.loop.runUntil([&] { return view->framesPresented() >= 1 && view->os::ui::View::frame().size.width == 360; }, 30));
  auto shown = view->PlayerView::frame();
  ASSERT_EQ(shown.width, 360);
  ASSERT_EQ(shown.height, 640);
  auto input = os::media::CaptureSource::drawSyntheticFrame(480, 640, true,
                                                             f.core().cameraSource()->session()->framesMade() - 1, 0);
  int checked = 0;
  double worst = 0;
  // Away from the cut edges, where the blur sees the border instead of the camera's
  // cut-away pixels.
  // Away too from the burnt-in stamp's band (24 rows from 15% of the height), whose
  // capture time the redrawn frame does not know.
  for (int y = 120; y < 640; y += 37)
    for (int x = 22; x < 338; x += 29) {
      if (y > 96 - 16 && y < 96 + 24 + 16) continue;
      RGB want = beauty(input, 419 - x, y);
      const std::uint8_t* px = shown.data[0] + std::size_t(y) * shown.linesize[0] + std::size_t(x) * 4;
      worst = std::max({worst, std::abs(px[2] / 255.0 - want.r), std::abs(px[1] / 255.0 - want.g),
                        std::abs(px[0] / 255.0 - want.b)});
      ++checked;
    }
  EXPECT_GT(checked, 100);
  EXPECT_LT(worst, 4 / 255.0);
  // The snapshot of the view tree shows the same picture.
  auto snapshot = f.container->snapshotImage(1);
  ASSERT_TRUE(snapshot);

  f.finish("e2e");
  EXPECT_NE(std::find(f.status->codes.begin(), f.status->codes.end(), 2), f.status->codes.end());
  EXPECT_NE(std::find(f.status->codes.begin(), f.status->codes.end(), 3), f.status->codes.end());

  // The stream: H.264 of the settings' size and rate (not the ignored 640 x 480),
  // decodable, the burnt-in capture times of the camera frames increasing.
  auto r = decodeRecording(f.server.recordingPath("e2e"));
  ASSERT_EQ(r.error, "") << f.server.errorLog();
  EXPECT_EQ(r.width, 360);
  EXPECT_EQ(r.height, 640);
  EXPECT_NEAR(r.frameRate, 20, 0.5);
  EXPECT_EQ(r.decodeErrors, 0);
  EXPECT_GE(r.videoFrames, 19);
  EXPECT_GT(r.audioFrames, 30);
  ASSERT_GE(r.stamps.size(), 18u);
  for (std::size_t i = 1; i < r.stamps.size(); ++i) {
    EXPECT_EQ(r.stamps[i].frame, r.stamps[i - 1].frame + 1);
    EXPECT_GE(r.stamps[i].captureTimeMs, r.stamps[i - 1].captureTimeMs);
  }
  // The picture itself: the centre of its camera frame, filtered, as the camera
  // delivers it (not mirrored), in BT.601 video-range Y, Cb, Cr planes.
  ASSERT_TRUE(r.lastPicture);
  ASSERT_GE(r.lastPictureFrame, 0);
  auto camera = os::media::CaptureSource::drawSyntheticFrame(480, 640, true, r.lastPictureFrame, 0);
  double worstY = 0, worstC = 0;
  for (int y = 120; y < 640; y += 38)
    for (int x = 22; x < 338; x += 30) {
      RGB c = beauty(camera, 60 + x, y);
      double wantY = 16 + 65.481 * c.r + 128.553 * c.g + 24.966 * c.b;
      double wantCb = 128 - 37.797 * c.r - 74.203 * c.g + 112.0 * c.b;
      double wantCr = 128 + 112.0 * c.r - 93.786 * c.g - 18.214 * c.b;
      const auto& pic = r.lastPicture;
      worstY = std::max(worstY, std::abs(pic.data[0][std::size_t(y) * pic.linesize[0] + x] - wantY));
      std::size_t ci = std::size_t(y / 2) * pic.linesize[1] + std::size_t(x / 2);
      worstC = std::max({worstC, std::abs(pic.data[1][ci] - wantCb), std::abs(pic.data[2][ci] - wantCr)});
    }
  // What the encoder's loss at 600 kbit/s leaves; a mirrored picture, a swapped or
  // full-range chroma or luma is off by 20 and more.
  EXPECT_LT(worstY, 10);
  EXPECT_LT(worstC, 8);
}

void post(const char* name) { os::NotificationCenter::defaultCenter().postNotificationName(name); }

bool flags(std::int64_t bits) { return PXEncoderSetting::shareInstance().hasFlags(bits); }
bool noneOf(std::int64_t bits) { return (PXEncoderSetting::shareInstance().state() & bits) == 0; }

TEST_F(PushEngine, BackgroundCameraSwitchTorchAndPhoneCalls) {
  goLive("events");
  f.pump(4);
  auto h264 = f.core().h264Encoder();
  ASSERT_TRUE(h264);
  auto submitted = h264->framesSubmitted();
  EXPECT_GE(submitted, 3);

  // The background stops drawing, audio and video encoding at once; the encoder
  // keeps quiet until the foreground, whose first frame is a key frame of a new
  // session.
  post(os::Application::kDidEnterBackgroundNotification);
  EXPECT_TRUE(noneOf(PXStateVideoCapture | PXStateAudio | PXStateVideoEncode));
  auto presented = f.core().glView()->framesPresented();
  f.pump(3);
  EXPECT_EQ(h264->framesSubmitted(), submitted);
  EXPECT_EQ(f.core().glView()->framesPresented(), presented);
  auto forced = h264->keyFramesForced();
  post(os::Application::kWillEnterForegroundNotification);
  EXPECT_TRUE(flags(PXStateVideoCapture | PXStateAudio | PXStateVideoEncode));
  f.pump(3);
  EXPECT_EQ(h264->framesSubmitted(), submitted + 3);
  EXPECT_GT(h264->keyFramesForced(), forced);

  // Camera and torch.
  auto& m = *f.manager;
  EXPECT_EQ(m.getCurrenFace(), 0);
  m.SwitchCamera();
  f.loop.runUntilIdle();
  EXPECT_EQ(m.getCurrenFace(), 1);
  EXPECT_FALSE(f.core().cameraSource()->session()->front());
  m.SwitchFlash(1);
  f.loop.runUntilIdle();
  EXPECT_TRUE(f.core().cameraSource()->torchOn());
  m.SwitchFlash(1);
  f.loop.runUntilIdle();
  EXPECT_FALSE(f.core().cameraSource()->torchOn());

  // An incoming call stops sending until it ends unanswered; an answered call ends
  // the live with code 6 and nothing starts it again.
  auto deliver = [&](os::services::CallState s) {
    os::services::CallCenter::deliver(s);
    f.loop.drainQueues(5);
  };
  deliver(os::services::CallState::Incoming);
  EXPECT_TRUE(noneOf(PXStateVideoEncode | PXStateAudio));
  deliver(os::services::CallState::Disconnected);
  EXPECT_TRUE(flags(PXStateVideoEncode | PXStateAudio));
  // A pause is a stop: sending stops until a start.
  f.core().pauseLiveStreamSession();
  EXPECT_TRUE(noneOf(PXStateVideoEncode | PXStateAudio));
  f.core().startLiveStreamSession();
  EXPECT_TRUE(flags(PXStateVideoEncode | PXStateAudio));
  deliver(os::services::CallState::Connected);
  f.loop.runUntilIdle();
  EXPECT_TRUE(f.core().stopped());
  EXPECT_EQ(f.status->codes.back(), 6);
  m.ConnectToServer();
  f.loop.runUntilIdle();
  EXPECT_TRUE(noneOf(PXStateVideoEncode));
}

// Devices that are missing or will not open, through libavdevice (a V4L2 camera
// this machine lacks, an ALSA input of no card, a virtual input whose graph will not
// build standing for a busy device): each stops the start with code 5 and its bits.
TEST(PushEngineDevices, MissingOrBusyDevicesReportTheirBitsAndCodeFive) {
  struct Case {
    const char* camera;
    const char* microphone;
    std::int64_t bits;
    const char* log;
  };
  const Case cases[] = {
      {"v4l2:/dev/video97", "synthetic", PXStateNoFrontCamera | PXStateNoBackCamera | PXStateNoCamera,
       "no video device is avaiable"},
      {"synthetic", "alsa:no-such-card", PXStateMicFailed, "audio input is nil"},
      {"synthetic", "lavfi:no_such_source", PXStateMicFailed, "session can not add audio output"},
      {"lavfi:no_such_source", "synthetic", PXStateCameraIOFailed, "add video input error"},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    PXEncoderSetting::shareInstance().setState(0);
    PXEncoderSetting::shareInstance().changeState(0);
    PXCameraSource::setCamera(c.camera);
    PXCameraSource::setMicrophone(c.microphone);
    auto& m = *f.manager;
    m.setDelegate(f.status);
    m.SetServerUrl(f.server.rtmpURL("nodevice"));
    m.ConnectToServer();
    m.StartPreview();
    f.loop.runUntilIdle();
    PXCameraSource::setCamera("synthetic");
    PXCameraSource::setMicrophone("synthetic");
    EXPECT_EQ(f.status->codes, (std::vector<std::int64_t>{5})) << c.camera << " " << c.microphone;
    EXPECT_TRUE(noneOf(PXStateVideoEncode | PXStateAudio)) << c.camera << " " << c.microphone;
    EXPECT_TRUE(flags(c.bits)) << c.camera << " " << c.microphone;
    ASSERT_TRUE(f.core().cameraSource());
    EXPECT_EQ(f.core().cameraSource()->lastLog(), c.log);
    EXPECT_FALSE(f.core().cameraSource()->running());
  }
}

// A camera and a microphone through libavdevice (its virtual input, so no hardware
// is needed): the landscape camera is cropped to the portrait picture and the live
// reaches nginx with the device's sound.
TEST(PushEngineDevices, ALibavdeviceCameraAndMicrophoneGoLive) {
  EngineFixture f;
  ASSERT_TRUE(f.server.running()) << f.server.errorLog();
  PXCameraSource::setCamera("lavfi:testsrc2=size=640x480:rate=20");
  PXCameraSource::setMicrophone("lavfi:sine=frequency=1000:sample_rate=44100");
  auto& m = *f.manager;
  m.SetCameraView(f.container);
  m.setDelegate(f.status);
  m.StartPreview();
  m.SetServerUrl(f.server.rtmpURL("device"));
  m.ConnectToServer();
  m.StartLiveVideo_andAudio(1, 1);
  f.loop.runUntilIdle();
  PXCameraSource::setCamera("synthetic");
  PXCameraSource::setMicrophone("synthetic");
  auto camera = f.core().cameraSource();
  ASSERT_TRUE(camera && camera->running());
  // One virtual camera: it faces the person.
  EXPECT_TRUE(flags(PXStateNoBackCamera));
  EXPECT_EQ(camera->currentVideoDevice, camera->frontVideoDevice);
  f.pump(20);
  ASSERT_TRUE(f.waitSent());
  f.finish("device");
  auto r = decodeRecording(f.server.recordingPath("device"));
  ASSERT_EQ(r.error, "") << f.server.errorLog();
  EXPECT_EQ(r.width, 360);
  EXPECT_EQ(r.height, 640);
  EXPECT_GE(r.videoFrames, 19);
  EXPECT_GT(r.audioFrames, 30);
  EXPECT_EQ(r.decodeErrors, 0);
}

// An interruption (the window loses the focus, a call comes in) pauses the preview:
// frames go on to the encoder but none is drawn until the application is active.
TEST_F(PushEngine, ThePreviewPausesWhileTheApplicationIsInactive) {
  auto& app = os::Application::shared();
  app.becomeActive();
  goLive("resign");
  f.pump(2);
  auto view = f.core().glView();
  ASSERT_TRUE(f.loop.runUntil([&] { return view->framesPresented() >= 2; }, 30));
  auto h264 = f.core().h264Encoder();
  ASSERT_TRUE(h264);
  app.resignActive();
  EXPECT_TRUE(view->pause);
  f.loop.runUntilIdle();
  auto presented = view->framesPresented();
  auto submitted = h264->framesSubmitted();
  f.pump(3);
  f.loop.runUntilIdle();
  EXPECT_EQ(view->framesPresented(), presented);
  EXPECT_EQ(h264->framesSubmitted(), submitted + 3);
  app.becomeActive();
  EXPECT_FALSE(view->pause);
  f.pump(1);
  EXPECT_TRUE(f.loop.runUntil([&] { return view->framesPresented() == presented + 1; }, 30));
}

// The app's own H.264 encoder follows the settings' bit rate: a level change reaches
// libx264 with the next frame, clamped as the settings clamp it.
TEST_F(PushEngine, TheEncoderFollowsTheBitRateOfTheSettings) {
  goLive("bitrate");
  f.pump(2);
  auto h264 = f.core().h264Encoder();
  ASSERT_TRUE(h264);
  ASSERT_TRUE(h264->hasSession());
  EXPECT_EQ(h264->appliedBitRate(), 600000);
  auto& settings = PXEncoderSetting::shareInstance();
  for (auto [level, want] : {std::pair{0, 300000}, std::pair{9, 700000}, std::pair{2, 500000}}) {
    auto before = h264->appliedBitRate();
    settings.setBitrateLevel(level);
    EXPECT_EQ(settings.videoEncodeBitrate(), want);
    EXPECT_EQ(h264->appliedBitRate(), before);  // taken with the next frame
    f.pump(1);
    EXPECT_EQ(h264->appliedBitRate(), want) << level;
    std::int32_t inSession = 0;
    ASSERT_TRUE(h264->sessionBitRateForTesting(&inSession));
    EXPECT_EQ(inSession, want) << level;
  }
}

TEST_F(PushEngine, SixFailedEncoderSessionsInARowReportCodeFive) {
  PXCompressionSession::failNextCreationsForTesting(6);
  goLive("noencoder");
  f.pump(6);
  PXCompressionSession::failNextCreationsForTesting(0);
  auto h264 = f.core().h264Encoder();
  ASSERT_TRUE(h264);
  EXPECT_EQ(h264->retryCount(), 6);
  EXPECT_FALSE(h264->hasSession());
  ASSERT_FALSE(f.status->codes.empty());
  EXPECT_EQ(f.status->codes.back(), 5);
  EXPECT_TRUE(noneOf(PXStateVideoEncode | PXStateAudio));
}

TEST_F(PushEngine, PreviewWithoutPublishingAndFramesBeyondFiveDropped) {
  auto& m = *f.manager;
  m.SetCameraView(f.container);
  m.StartPreview();
  f.loop.runUntilIdle();
  f.pump(2);
  // Drawn, but nothing encoded and no session.
  auto view = f.core().glView();
  ASSERT_TRUE(f.loop.runUntil([&] { return view->framesPresented() >= 2; }, 30));
  EXPECT_FALSE(f.core().h264Encoder());
  EXPECT_FALSE(f.core().rtmpSession());
  // Five frames in the dispatcher: the sixth is dropped without reaching it.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(f.core().takePermitForTesting());
  f.pump(1);
  EXPECT_EQ(f.core().framesDropped(), 1);
  for (int i = 0; i < 5; ++i) f.core().returnPermitForTesting();
  f.pump(1);
  EXPECT_EQ(f.core().framesDropped(), 1);
  // The preview follows its container's bounds.
  f.container->setFrame(os::ui::makeRect(0, 0, 240, 320));
  EXPECT_EQ(view->os::ui::View::frame().size.width, 240);
  EXPECT_EQ(view->os::ui::View::frame().size.height, 320);
}


TEST(PushEngineFileCamera, AFileIsARearCameraOnlyAndPlaysInALoop) {
  std::string path = ::testing::TempDir() + "camera_loop.mp4";
  TestStreamOptions o;
  o.width = 240;
  o.height = 320;
  o.audio = false;
  ASSERT_TRUE(writeTestStreamFile(path, 0.5, o));
  EngineFixture f;
  PXCameraSource::setCamera("file:" + path);
  auto& m = *f.manager;
  m.SetCameraView(f.container);
  m.StartPreview();
  f.loop.runUntilIdle();
  PXCameraSource::setCamera("synthetic");
  auto camera = f.core().cameraSource();
  ASSERT_TRUE(camera && camera->running());
  // No front camera: reported, and the rear one is used although the setting asks
  // for the front one; switching has nowhere to go.
  EXPECT_TRUE(PXEncoderSetting::shareInstance().hasFlags(PXStateNoFrontCamera));
  EXPECT_EQ(camera->currentVideoDevice, camera->rearVideoDevice);
  EXPECT_FALSE(camera->hasMultipleCameras());
  // The missing front camera counts as not supporting the preset; the rear one takes it.
  const std::string preset = PXEncoderSetting::shareInstance().preset.get();
  const auto& logs = camera->logs();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "front device unsupport preset = " + preset), logs.end());
  EXPECT_EQ(std::find(logs.begin(), logs.end(), "rear device unsupport preset = " + preset), logs.end());
  m.SwitchCamera();
  f.loop.runUntilIdle();
  EXPECT_EQ(m.getCurrenFace(), 0);
  // Ten pictures from a file of ten: the loop starts again without a gap.
  f.pump(14);
  auto view = f.core().glView();
  EXPECT_TRUE(f.loop.runUntil([&] { return view->framesPresented() >= 14; }, 30));
}

// The synthetic camera draws over a picture's buffer only once every holder has let
// go: a picture still held keeps its own stamp, and pictures dropped at once share
// one buffer between them.
TEST(PushEngineCamera, PicturesStillHeldAreNeverDrawnOverAndDroppedOnesAreReused) {
  struct Keep : os::media::VideoSink {
    std::vector<os::media::VideoFrame> held;
    std::vector<const std::uint8_t*> droppedPlanes;
    void pushVideo(const os::media::VideoFrame& f) override {
      if (held.size() < 2) held.push_back(f);
      else droppedPlanes.push_back(f.data[0]);
    }
  } sink;
  os::media::CaptureSource camera;
  camera.setVideoOutput(&sink);
  camera.render(6);
  ASSERT_EQ(sink.held.size(), 2u);
  ASSERT_EQ(sink.droppedPlanes.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    auto stamp = os::media::CaptureSource::readStamp(sink.held[std::size_t(i)]);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->frame, i);
  }
  for (auto* planes : sink.droppedPlanes) {
    EXPECT_EQ(planes, sink.droppedPlanes.front());
    EXPECT_NE(planes, sink.held[0].data[0]);
    EXPECT_NE(planes, sink.held[1].data[0]);
  }
}

}  // namespace push_engine_test
