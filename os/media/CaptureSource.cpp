#include "os/media/CaptureSource.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "os/media/Internal.h"

namespace os::media {

namespace capture_source {
constexpr int kBlock = 8;
constexpr int kBits = 24;
constexpr int kRows = 4;
constexpr int kTop = 16;
constexpr std::uint32_t kMask = (1u << kBits) - 1;

std::uint32_t stampRow(const CaptureStamp& s, int row) {
  switch (row) {
    case 0: return std::uint32_t(s.frame) & kMask;
    case 1: return std::uint32_t(std::uint64_t(s.captureTimeMs) >> kBits) & kMask;
    case 2: return std::uint32_t(s.captureTimeMs) & kMask;
    default: return ~std::uint32_t(s.frame) & kMask;
  }
}
int stampLeft(int width) { return (width - kBits * kBlock) / 2 / 2 * 2; }
}  // namespace capture_source
using namespace capture_source;

// Pictures from a file, decoded and scaled to NV12 one at a time, from the start
// again at the end.
struct CaptureSource::FileCamera {
  std::string path;
  int width, height;
  detail::FormatInputPtr input;
  detail::CodecContextPtr decoder;
  detail::SwsPtr scaler;
  detail::PacketPtr packet = detail::makePacket();
  detail::FramePtr frame = detail::makeFrame();
  int stream = -1;
  int failures = 0;

  bool open() {
    detail::quietFFmpegLog();
    input.reset();
    decoder.reset();
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return false;
    input.reset(ic);
    if (avformat_find_stream_info(ic, nullptr) < 0) return false;
    stream = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    const AVCodec* codec = avcodec_find_decoder(ic->streams[stream]->codecpar->codec_id);
    if (!codec) return false;
    decoder.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), ic->streams[stream]->codecpar);
    return avcodec_open2(decoder.get(), codec, nullptr) >= 0;
  }

  // The next picture; at the end of the file the first one again.
  VideoFrame next() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!decoder && !open()) return {};
      while (true) {
        if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) return convert();
        int rc = av_read_frame(input.get(), packet.get());
        if (rc < 0) {
          avcodec_send_packet(decoder.get(), nullptr);
          if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) return convert();
          decoder.reset();  // the end: from the start again
          break;
        }
        if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
      }
    }
    return {};
  }

  VideoFrame convert() {
    VideoFrame out = VideoFrame::allocate(PixelFormat::NV12, width, height);
    scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height, AVPixelFormat(frame->format),
                                      width, height, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler || !out) return {};
    // Full range out, as the synthetic camera delivers.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler.get(), coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, out.data, out.linesize);
    av_frame_unref(frame.get());
    return out;
  }
};

CaptureSource::CaptureSource(CaptureOptions options) : options_(std::move(options)), front_(options_.front) {
  if (options_.camera.rfind("file:", 0) == 0) {
    file_ = std::make_unique<FileCamera>();
    file_->path = options_.camera.substr(5);
    file_->width = options_.width;
    file_->height = options_.height;
  }
}

CaptureSource::~CaptureSource() { stop(); }

std::int64_t CaptureSource::wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<CaptureDevice> CaptureSource::devices(const std::string& camera) {
  if (camera == "synthetic") return {{"synthetic rear", CameraPosition::Back}, {"synthetic front", CameraPosition::Front}};
  if (camera.rfind("file:", 0) == 0 && access(camera.c_str() + 5, R_OK) == 0) return {{camera, CameraPosition::Back}};
  return {};
}

VideoFrame CaptureSource::drawSyntheticFrame(int w, int h, bool front, std::int64_t index, std::int64_t captureTimeMs) {
  VideoFrame f = VideoFrame::allocate(PixelFormat::NV12, w, h);
  if (!f) return f;
  // A diagonal luma ramp with a bright bar sweeping down; the front camera's colours
  // are warm, the rear camera's cool.
  int bar = int((index * 8) % std::max(1, h));
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = f.data[0] + std::size_t(y) * f.linesize[0];
    bool inBar = y >= bar && y < bar + h / 20;
    for (int x = 0; x < w; ++x) row[x] = inBar ? 230 : std::uint8_t(60 + (x + y) * 140 / (w + h));
  }
  std::uint8_t cb = front ? 100 : 170, cr = front ? 170 : 100;
  for (int y = 0; y < (h + 1) / 2; ++y) {
    std::uint8_t* row = f.data[1] + std::size_t(y) * f.linesize[1];
    for (int x = 0; x < (w + 1) / 2; ++x) {
      row[2 * x] = cb;
      row[2 * x + 1] = cr;
    }
  }
  CaptureStamp stamp{index, captureTimeMs};
  int left = stampLeft(w);
  if (left < 0 || kTop + kRows * kBlock > h) return f;
  for (int r = 0; r < kRows; ++r) {
    std::uint32_t bits = stampRow(stamp, r);
    for (int b = 0; b < kBits; ++b) {
      bool one = (bits >> (kBits - 1 - b)) & 1;
      int x0 = left + b * kBlock, y0 = kTop + r * kBlock;
      for (int y = y0; y < y0 + kBlock; ++y) std::memset(f.data[0] + std::size_t(y) * f.linesize[0] + x0, one ? 255 : 0, kBlock);
      for (int y = y0 / 2; y < (y0 + kBlock) / 2; ++y) std::memset(f.data[1] + std::size_t(y) * f.linesize[1] + x0, 128, kBlock);
    }
  }
  return f;
}

std::optional<CaptureStamp> CaptureSource::readStamp(const VideoFrame& f) {
  if (!f || f.height < kTop + kRows * kBlock) return std::nullopt;
  int left = stampLeft(f.width);
  if (left < 0) return std::nullopt;
  if (f.format != PixelFormat::BGRA && f.format != PixelFormat::I420 && f.format != PixelFormat::NV12) return std::nullopt;
  auto bright = [&](int x, int y) {
    if (f.format == PixelFormat::BGRA) {
      const std::uint8_t* px = f.data[0] + std::size_t(y) * f.linesize[0] + std::size_t(x) * 4;
      return (px[0] + px[1] + px[2]) / 3 > 128;
    }
    return f.data[0][std::size_t(y) * f.linesize[0] + x] > 128;
  };
  std::uint32_t rows[kRows] = {};
  for (int r = 0; r < kRows; ++r)
    for (int b = 0; b < kBits; ++b)
      rows[r] = (rows[r] << 1) | (bright(left + b * kBlock + kBlock / 2, kTop + r * kBlock + kBlock / 2) ? 1u : 0u);
  if ((rows[0] ^ rows[3]) != kMask) return std::nullopt;
  return CaptureStamp{rows[0], std::int64_t((std::uint64_t(rows[1]) << kBits) | rows[2])};
}

void CaptureSource::emitFrame(std::int64_t index, std::int64_t ptsUs) {
  VideoFrame v = file_ ? file_->next() : drawSyntheticFrame(options_.width, options_.height, front_, index, wallClockMs());
  if (v) {
    v.pts = ptsUs;
    emitVideo(v);
  }
  // The sound of this frame's interval.
  std::int64_t end = (index + 1) * options_.sampleRate / options_.fps;
  int n = int(end - samples_);
  if (n <= 0) return;
  AudioFrame a = AudioFrame::allocate(SampleFormat::S16, options_.sampleRate, options_.channels, n);
  if (a) {
    auto* s = reinterpret_cast<std::int16_t*>(a.data[0]);
    for (int i = 0; i < n; ++i) {
      double t = double(samples_ + i) / options_.sampleRate;
      auto value = std::int16_t(8000 * std::sin(2 * M_PI * options_.toneHz * t));
      for (int c = 0; c < options_.channels; ++c) s[i * options_.channels + c] = value;
    }
    a.pts = samples_ * 1000000 / options_.sampleRate;
    emitAudio(a);
  }
  samples_ = end;
}

bool CaptureSource::start() {
  if (devices(options_.camera).empty() || options_.fps <= 0) return false;
  if (thread_.joinable()) return true;
  stop_ = false;
  thread_ = std::thread([this] {
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now() - std::chrono::microseconds(frames_ * 1000000 / options_.fps);
    while (!stop_) {
      std::int64_t i = frames_;
      auto due = t0 + std::chrono::microseconds(i * 1000000 / options_.fps);
      std::this_thread::sleep_until(due);
      if (stop_) break;
      emitFrame(i, i * 1000000 / options_.fps);
      frames_ = i + 1;
    }
  });
  return true;
}

void CaptureSource::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void CaptureSource::render(int frames) {
  if (options_.fps <= 0) return;
  for (int k = 0; k < frames; ++k) {
    std::int64_t i = frames_;
    emitFrame(i, i * 1000000 / options_.fps);
    frames_ = i + 1;
  }
}

}  // namespace os::media
