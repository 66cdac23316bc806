/*
 * Drives the push engine in step with a test and reads back the recording that results. The
 * constructor selects the manually delivered synthetic camera and then creates the manager; pump()
 * renders frames and empties the camera, GL and audio queues behind them. waitSent() watches the
 * packet queues and the session until they stay idle, and finish() builds on it to end the live
 * and wait for the server's log. decodeRecording() uses none of that state and needs only the path
 * of a file.
 */
#include "tests/broadcast/support/EngineFixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "broadcast/engine/Stream/PXReachabilityManager.h"
#include "os/media/Internal.h"
#include "os/ui/View.h"

namespace px::test {

using namespace os::media;
using namespace os::media::detail;

// Fills the report as it decodes. A file that cannot be opened, has no video or has no working
// decoder comes back with error set and no pictures counted; a missing audio stream is no error
// and just leaves audioFrames at 0.
RecordingReport decodeRecording(const std::string& path) {
  quietFFmpegLog();
  RecordingReport r;
  AVFormatContext* ic = nullptr;
  int rc = avformat_open_input(&ic, path.c_str(), nullptr, nullptr);
  if (rc < 0 || avformat_find_stream_info(ic, nullptr) < 0) {
    r.error = "cannot open " + path;
    // ic is null when the open itself failed, and still open when only the stream search did.
    if (ic) avformat_close_input(&ic);
    return r;
  }
  FormatInputPtr hold(ic);
  int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int ai = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (vi < 0) {
    r.error = "no video in " + path;
    return r;
  }
  auto* par = ic->streams[vi]->codecpar;
  r.width = par->width;
  r.height = par->height;
  // Falls back to the stream's base rate when no average is known. A rate of 30000/1001 is
  // reported as about 29.97.
  AVRational fr = ic->streams[vi]->avg_frame_rate.num ? ic->streams[vi]->avg_frame_rate : ic->streams[vi]->r_frame_rate;
  r.frameRate = fr.den ? double(fr.num) / fr.den : 0;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  CodecContextPtr dec(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(dec.get(), par);
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) {
    r.error = "no decoder";
    return r;
  }
  PacketPtr pkt = makePacket();
  FramePtr frame = makeFrame();
  // One packet can yield no picture or several, so this takes pictures until the decoder has none
  // ready.
  auto drain = [&] {
    while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
      if (frame->decode_error_flags) ++r.decodeErrors;
      ++r.videoFrames;
      VideoFrame vf;
      if (wrap(frame.get(), ic->streams[vi]->time_base, vf)) {
        auto s = CaptureSource::readStamp(vf);
        if (s) r.stamps.push_back(*s);
        if (vf.format == PixelFormat::I420) {
          r.lastPicture = VideoFrame::allocate(PixelFormat::I420, vf.width, vf.height);
          // Copied row by row because the two pictures may pad their rows differently. The copy
          // must outlive the decoder's frame, which is released below.
          for (int p = 0; p < 3; ++p)
            for (int y = 0; y < vf.planeHeight(p); ++y)
              std::memcpy(r.lastPicture.data[p] + std::size_t(y) * r.lastPicture.linesize[p],
                          vf.data[p] + std::size_t(y) * vf.linesize[p], std::size_t(vf.planeWidthBytes(p)));
          r.lastPictureFrame = s ? s->frame : -1;
        }
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(ic, pkt.get()) >= 0) {
    if (pkt->stream_index == vi) {
      if (pkt->flags & AV_PKT_FLAG_KEY) ++r.keyFrames;
      if (avcodec_send_packet(dec.get(), pkt.get()) < 0) ++r.decodeErrors;
      drain();
    } else if (pkt->stream_index == ai) {
      // Audio is counted in packets and never decoded.
      ++r.audioFrames;
    }
    av_packet_unref(pkt.get());
  }
  // A null packet tells the decoder that the input has ended. It then hands out the pictures it
  // was holding back, which would otherwise be missing from the count and from lastPicture.
  avcodec_send_packet(dec.get(), nullptr);
  drain();
  return r;
}

EngineFixture::EngineFixture() {
  PXReachabilityManager::setProbeHost("127.0.0.1");
  PXCameraSource::setCamera("synthetic");
  PXCameraSource::setManualDeliveryForTesting(true);
  manager = MediaLiveManager::create();
  window = std::make_shared<os::ui::Window>(os::ui::makeRect(0, 0, 480, 640));
  container = std::make_shared<os::ui::View>(os::ui::makeRect(0, 0, 480, 640));
  window->addSubview(container);
}

// After finish() the manager is already gone and its shutdown is skipped; the static camera and
// delegate settings are reset either way, for the next fixture.
EngineFixture::~EngineFixture() {
  if (manager) {
    manager->Disconnect();
    manager->StopLive();
    loop.runUntilIdle();
  }
  manager.reset();
  PXCameraSource::setManualDeliveryForTesting(false);
  PXEncoderSetting::shareInstance().setDelegate({});
  loop.drainQueues(10);
}

// Does nothing when there is no camera session. The empty sync tasks wait for work queued earlier,
// in the order a frame travels: sample queue first, then the GL queue. The sound is waited for
// once, after the last frame.
void EngineFixture::pump(int frames) {
  auto camera = core().cameraSource();
  if (!camera || !camera->session()) return;
  auto& shared = GVVideoESContext::shareInstance();
  for (int i = 0; i < frames; ++i) {
    camera->session()->render(1);
    camera->sampleQueue()->sync([] {});
    shared->handleQueue()->sync([] {});
  }
  if (auto aac = core().aacEncoder()) aac->queue()->sync([] {});
  loop.runUntilIdle();
}

bool EngineFixture::waitSent(double seconds) {
  auto h264 = core().h264Encoder();
  auto aac = core().aacEncoder();
  auto session = core().rtmpSession();
  if (!h264 || !aac || !session) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int quiet = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    bool idle = h264->videoPacketQueue->count() == 0 && aac->audioPacketQueue->count() == 0 &&
                session->allSent() && !session->sendQueue()->busy();
    // One busy check sets the count back to 0, so a short gap between two packets does not pass
    // for the end.
    quiet = idle ? quiet + 1 : 0;
    if (quiet >= 3) return true;
    // Runs the main loop for 5 ms instead of sleeping, so work posted to it goes on during the
    // wait.
    loop.runUntil([] { return false; }, 0.005);
  }
  return false;
}

// Goes on even if waitSent() times out. The session is taken from core() before manager.reset(),
// since core() reaches through the manager.
void EngineFixture::finish(const std::string& stream) {
  waitSent();
  manager->Disconnect();
  manager->StopLive();
  loop.runUntilIdle();
  if (auto session = core().rtmpSession()) session->sendQueue()->sync([] {});
  manager.reset();
  loop.runUntil([&] { return server.accessLog().find(stream) != std::string::npos; }, 10);
}

}  // namespace px::test
