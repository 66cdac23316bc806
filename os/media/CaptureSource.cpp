/*
 * Produces timed pictures and sound from a drawn test pattern and tone, a looping file, or
 * libavdevice inputs. start() opens what is needed and runs a capture thread, with a second thread
 * for a device microphone; render() makes frames on the caller's thread instead. Both paths use
 * emitFrame() and emitSound(), which choose the source by whether file_ and mic_ are set. frames_
 * and samples_ count what was made and give the timestamps, so a restart carries on where the last
 * run ended. Drawn pictures carry a stamp that readStamp() recovers.
 */
#include "os/media/CaptureSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>
#include <mutex>
#include <unistd.h>

extern "C" {
#include <libavdevice/avdevice.h>
}

#include "os/media/Internal.h"

namespace os::media {

namespace capture_source {
// The stamp is 4 rows of 24 square blocks, one bit each, 144 by 24 pixels in all. The block size
// must stay even, because the chroma plane is painted at half the height.
constexpr int kBlock = 6;
constexpr int kBits = 24;
constexpr int kRows = 4;
constexpr std::uint32_t kMask = (1u << kBits) - 1;

// Row 0 is the low 24 bits of the frame number, rows 1 and 2 the upper and lower halves of a
// 48-bit time, and row 3 the complement of row 0 as a check. Frame 5 gives 0x000005 in row 0 and
// 0xFFFFFA in row 3.
std::uint32_t stampRow(const CaptureStamp& s, int row) {
  switch (row) {
    case 0: return std::uint32_t(s.frame) & kMask;
    case 1: return std::uint32_t(std::uint64_t(s.captureTimeMs) >> kBits) & kMask;
    case 2: return std::uint32_t(s.captureTimeMs) & kMask;
    default: return ~std::uint32_t(s.frame) & kMask;
  }
}
// Centred, the stamp survives a picture cropped at its sides to fill a taller screen.
// Its band, from 15% of the height down, lies between the controls at the top of a
// live room (the anchor bar, the Kernix button, the room id) and the first danmaku
// lane, right of the room's banner, and above the title field of the anchor's
// preparation screen: neither the anchor's preview nor a viewer's room covers it
// (even positions keep the chroma planes aligned).
int stampLeft(int width) { return (width - kBits * kBlock) / 2 / 2 * 2; }
// The closing / 2 * 2 rounds down to an even row: a height of 650 gives 97, then 96.
int stampTop(int height) { return height * 3 / 20 / 2 * 2; }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

const AVInputFormat* inputFormat(const char* name) {
  static std::once_flag once;
  // The device formats must be registered before the lookup can find them; call_once lets several
  // threads ask at the same time.
  std::call_once(once, [] { avdevice_register_all(); });
  return av_find_input_format(name);
}

// A device setting's libavdevice input: "v4l2:/dev/video0" -> (v4l2, /dev/video0).
struct DeviceSetting {
  const char* format = nullptr;  // null: not a device setting
  std::string url;
};
// A bare name gives an empty url, and only the first colon splits, so a url may hold colons
// itself. "synthetic" and "file:..." match no name and come back with a null format. The format
// points at a string literal, so it outlives the setting.
DeviceSetting parseDeviceSetting(const std::string& setting) {
  for (const char* f : {"v4l2", "lavfi", "pulse", "alsa"}) {
    std::string name = f;
    if (setting == name) return {f, ""};
    if (startsWith(setting, (name + ":").c_str())) return {f, setting.substr(name.size() + 1)};
  }
  return {};
}

// The devices libavdevice finds for an input format (empty when it finds none or
// cannot list them, as without a sound server).
std::vector<std::string> listSources(const char* format) {
  std::vector<std::string> names;
  const AVInputFormat* f = inputFormat(format);
  if (!f) return names;
  detail::quietFFmpegLog();
  AVDeviceInfoList* list = nullptr;
  if (avdevice_list_input_sources(f, nullptr, nullptr, &list) >= 0 && list) {
    for (int i = 0; i < list->nb_devices; ++i)
      if (list->devices[i] && list->devices[i]->device_name) names.emplace_back(list->devices[i]->device_name);
  }
  // Frees the device names too, which is why they were copied into strings above.
  avdevice_free_list_devices(&list);
  return names;
}
}  // namespace capture_source
using namespace capture_source;

// Pictures from a file (played in a loop) or a capture device (libavdevice),
// decoded and scaled to NV12 one at a time.
struct CaptureSource::FileCamera {
  // A file path, or the url part of a device setting.
  std::string path;
  const AVInputFormat* format = nullptr;  // null: a file
  bool loop = true;                        // a file starts again at its end
  bool crop = false;                       // a device's picture is cropped to the shape
  // The size of the delivered picture; width and height have no default and must be set before the
  // first next().
  int width, height, fps = 20;
  detail::FormatInputPtr input;
  detail::CodecContextPtr decoder;
  detail::SwsPtr scaler;
  detail::PacketPtr packet = detail::makePacket();
  detail::FramePtr frame = detail::makeFrame();
  int stream = -1;
  int failures = 0;

  // Starts from scratch each time, so next() can call it again at the end of a file. A failure
  // leaves the decoder null, which next() takes as not open.
  bool open(std::string* error = nullptr) {
    detail::quietFFmpegLog();
    input.reset();
    decoder.reset();
    auto fail = [&](int rc, const char* what) {
      if (error) *error = std::string(what) + (rc < 0 ? ": " + detail::errorText(rc) : std::string());
      input.reset();
      decoder.reset();
      return false;
    };
    AVFormatContext* ic = nullptr;
    AVDictionary* options = nullptr;
    // A file and a lavfi graph bring their own frame rate; other devices are asked for the wanted
    // one.
    if (format && std::strcmp(format->name, "lavfi") != 0)
      av_dict_set(&options, "framerate", std::to_string(fps).c_str(), 0);
    int rc = avformat_open_input(&ic, path.c_str(), format, &options);
    // avformat_open_input() leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (rc < 0) return fail(rc, "cannot open");
    // Owned only from here: on failure avformat_open_input() has already freed the context.
    input.reset(ic);
    if ((rc = avformat_find_stream_info(ic, nullptr)) < 0) return fail(rc, "no stream information");
    stream = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return fail(stream, "no picture");
    const AVCodec* codec = avcodec_find_decoder(ic->streams[stream]->codecpar->codec_id);
    if (!codec) return fail(0, "no decoder");
    decoder.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), ic->streams[stream]->codecpar);
    if ((rc = avcodec_open2(decoder.get(), codec, nullptr)) < 0) return fail(rc, "decoder refused");
    return true;
  }

  // The next picture; at the end of a file the first one again.
  VideoFrame next() {
    // The first attempt may run into the end of the file; the second reopens it and reads from the
    // start. Stopping at two keeps a file without a decodable picture from looping for ever.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!decoder && !open()) return {};
      while (true) {
        // The decoder is asked before more is read, as one packet can yield several pictures or
        // none.
        if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) return convert();
        int rc = av_read_frame(input.get(), packet.get());
        if (rc == AVERROR(EAGAIN)) continue;
        if (rc < 0) {
          // A null packet makes the decoder release the pictures it held back for reordering. One
          // is returned here; later calls take the rest at the top of the loop, and then the end
          // is met again.
          avcodec_send_packet(decoder.get(), nullptr);
          if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) return convert();
          decoder.reset();  // the end: a file from the start again, a device opened again
          // A device gives an empty picture for this frame, and the null decoder makes the next
          // call open it again.
          if (!loop) return {};
          break;
        }
        if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
      }
    }
    return {};
  }

  VideoFrame convert() {
    if (crop && frame->width > 0 && frame->height > 0) {
      // Centred, to the wanted shape: a landscape camera fills a portrait picture.
      long long a = (long long)frame->width * height, b = (long long)frame->height * width;
      // The cross products compare the two shapes without division; a > b means the source is too
      // wide. For 1280x720 into 480x640, a is 819200 and b 345600, so keep is 345600 / 640 = 540
      // columns, with 370 cropped on each side.
      if (a > b) {
        auto keep = std::size_t(b / height);
        frame->crop_left = (std::size_t(frame->width) - keep) / 2;
        frame->crop_right = std::size_t(frame->width) - keep - frame->crop_left;
      } else if (a < b) {
        auto keep = std::size_t(a / width);
        frame->crop_top = (std::size_t(frame->height) - keep) / 2;
        frame->crop_bottom = std::size_t(frame->height) - keep - frame->crop_top;
      }
      // Moves the plane pointers and shrinks the frame's width and height without copying. The
      // flag permits a left edge that is not aligned for SIMD.
      av_frame_apply_cropping(frame.get(), AV_FRAME_CROP_UNALIGNED);
    }
    VideoFrame out = VideoFrame::allocate(PixelFormat::NV12, width, height);
    // sws_getCachedContext() returns the same context or frees it and makes another, so the smart
    // pointer must let go first or it would free it a second time.
    scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height, AVPixelFormat(frame->format),
                                      width, height, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler || !out) {
      av_frame_unref(frame.get());
      return {};
    }
    // Full range out, as the synthetic camera delivers.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // The source range comes from the frame, so limited-range video is stretched to full range and
    // full-range video is kept. The last three values leave brightness, contrast and saturation
    // unchanged. It is set for each picture because the context may have just been rebuilt.
    sws_setColorspaceDetails(scaler.get(), coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, out.data, out.linesize);
    av_frame_unref(frame.get());
    return out;
  }
};

// Sound from a capture device, converted to interleaved S16 at the wanted rate.
struct CaptureSource::Microphone {
  std::string url;
  const AVInputFormat* format = nullptr;
  // The delivered format, which the converter is built for; set it before open().
  int rate = 44100, channels = 1;
  detail::FormatInputPtr input;
  detail::CodecContextPtr decoder;
  detail::SwrPtr converter;
  detail::PacketPtr packet = detail::makePacket();
  detail::FramePtr frame = detail::makeFrame();
  int stream = -1;
  std::vector<std::int16_t> fifo;  // interleaved, read but not yet delivered

  bool open(std::string* error) {
    detail::quietFFmpegLog();
    auto fail = [&](int rc, const char* what) {
      if (error) *error = std::string(what) + (rc < 0 ? ": " + detail::errorText(rc) : std::string());
      input.reset();
      decoder.reset();
      converter.reset();
      return false;
    };
    AVFormatContext* ic = nullptr;
    int rc = avformat_open_input(&ic, url.empty() ? "default" : url.c_str(), format, nullptr);
    if (rc < 0) return fail(rc, "cannot open");
    input.reset(ic);
    if ((rc = avformat_find_stream_info(ic, nullptr)) < 0) return fail(rc, "no stream information");
    stream = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) return fail(stream, "no sound");
    const AVCodec* codec = avcodec_find_decoder(ic->streams[stream]->codecpar->codec_id);
    if (!codec) return fail(0, "no decoder");
    decoder.reset(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), ic->streams[stream]->codecpar);
    if ((rc = avcodec_open2(decoder.get(), codec, nullptr)) < 0) return fail(rc, "decoder refused");
    AVChannelLayout out;
    av_channel_layout_default(&out, channels);
    SwrContext* swr = nullptr;
    // The input side is taken from the opened decoder, so this has to follow avcodec_open2().
    rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate, &decoder->ch_layout, decoder->sample_fmt,
                             decoder->sample_rate, 0, nullptr);
    // Ownership is taken before the checks, so a converter that fails to initialise is freed as
    // well.
    converter.reset(swr);
    if (rc < 0 || (rc = swr_init(swr)) < 0) return fail(rc, "cannot convert its sound");
    return true;
  }

  // `n` samples (per channel) into `out`; waits for the device. False when it fails.
  bool read(int n, std::int16_t* out) {
    // The fifo counts single values, not samples per channel: 2205 stereo samples need 4410.
    const std::size_t want = std::size_t(n) * std::size_t(channels);
    while (fifo.size() < want) {
      if (!decoder) return false;
      if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
        // This is an upper bound that includes what the resampler still holds. The fifo grows by
        // it and is then cut back to what swr_convert() really wrote, or to its old length when
        // that fails.
        int room = swr_get_out_samples(converter.get(), frame->nb_samples);
        std::size_t at = fifo.size();
        fifo.resize(at + std::size_t(std::max(room, 0)) * std::size_t(channels));
        auto* dst = reinterpret_cast<std::uint8_t*>(fifo.data() + at);
        int got = swr_convert(converter.get(), &dst, room, const_cast<const std::uint8_t**>(frame->extended_data),
                              frame->nb_samples);
        fifo.resize(at + std::size_t(std::max(got, 0)) * std::size_t(channels));
        av_frame_unref(frame.get());
        continue;
      }
      int rc = av_read_frame(input.get(), packet.get());
      if (rc == AVERROR(EAGAIN)) continue;
      // What is already in the fifo stays for a later call, and nothing has been written to out.
      if (rc < 0) return false;
      if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
    }
    std::copy(fifo.begin(), fifo.begin() + std::ptrdiff_t(want), out);
    // A device's packets need not match the size asked for; the rest waits here for the next call.
    fifo.erase(fifo.begin(), fifo.begin() + std::ptrdiff_t(want));
    return true;
  }
};

// front_ reads options_ because the parameter has been moved from. A file is only noted here and
// opened by its first next(); a device waits for openCamera().
CaptureSource::CaptureSource(CaptureOptions options) : options_(std::move(options)), front_(options_.front) {
  if (options_.camera.rfind("file:", 0) == 0) {
    file_ = std::make_unique<FileCamera>();
    file_->path = options_.camera.substr(5);
    file_->width = options_.width;
    file_->height = options_.height;
  }
  deviceCamera_ = parseDeviceSetting(options_.camera).format != nullptr;
}

// The threads use the members, so they must end before any member is destroyed.
CaptureSource::~CaptureSource() { stop(); }

void CaptureSource::configurePicture(int width, int height, bool front) {
  options_.width = width;
  options_.height = height;
  // A device is not reopened here: emitFrame() notices that the side differs from openedFront_ and
  // switches.
  front_ = front;
  // file_ also holds an opened device camera; its next convert() gets a scaler for the new size.
  if (file_) {  // a file camera scales to the picture's size
    file_->width = width;
    file_->height = height;
  }
}

bool CaptureSource::openCamera(std::string* error) {
  if (!deviceCamera_) return true;
  auto cameras = devices(options_.camera);
  // Read once, so the camera chosen below and the side noted at the end agree even if front_
  // changes meanwhile.
  const bool front = front_;
  auto chosen = std::find_if(cameras.begin(), cameras.end(), [&](const CaptureDevice& d) {
    return d.position == (front ? CameraPosition::Front : CameraPosition::Back);
  });
  // With no camera on the wanted side the first one listed serves: a lavfi input is listed as
  // front only, yet also opens when the rear is asked for.
  if (chosen == cameras.end()) chosen = cameras.begin();
  if (chosen == cameras.end()) {
    if (error) *error = "no camera " + options_.camera;
    return false;
  }
  auto device = parseDeviceSetting(chosen->name);
  auto camera = std::make_unique<FileCamera>();
  camera->path = device.url;
  camera->format = inputFormat(device.format);
  camera->loop = false;
  camera->crop = true;
  camera->width = options_.width;
  camera->height = options_.height;
  camera->fps = options_.fps;
  if (!camera->format) {
    if (error) *error = std::string("no input ") + device.format;
    return false;
  }
  if (!camera->open(error)) return false;
  // Replaced only after the new camera has opened, so a failed switch leaves the old one
  // delivering pictures.
  file_ = std::move(camera);
  // Notes the side asked for, not the side of the camera found. After a fallback the two differ,
  // and noting the latter would make emitFrame() reopen the camera at every frame.
  openedFront_ = front;
  return true;
}

bool CaptureSource::openMicrophone(std::string* error) {
  auto device = parseDeviceSetting(options_.microphone);
  if (!device.format) return true;  // the synthetic tone
  auto mic = std::make_unique<Microphone>();
  mic->url = device.url;
  mic->format = inputFormat(device.format);
  mic->rate = options_.sampleRate;
  mic->channels = options_.channels;
  if (!mic->format) {
    if (error) *error = std::string("no input ") + device.format;
    return false;
  }
  if (!mic->open(error)) return false;
  // Set only once everything is open, since emitSound() reads from mic_ whenever it is not null.
  mic_ = std::move(mic);
  return true;
}

// Wall time rather than the steady clock that paces the frames, so a reader in another process can
// compare the stamp with its own clock.
std::int64_t CaptureSource::wallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<CaptureDevice> CaptureSource::devices(const std::string& camera) {
  if (camera == "synthetic") return {{"synthetic rear", CameraPosition::Back}, {"synthetic front", CameraPosition::Front}};
  // The path starts after the 5 characters of "file:". An unreadable file gives an empty list, on
  // which start() refuses to run.
  if (camera.rfind("file:", 0) == 0 && access(camera.c_str() + 5, R_OK) == 0) return {{camera, CameraPosition::Back}};
  auto device = parseDeviceSetting(camera);
  if (device.format && std::strcmp(device.format, "lavfi") == 0 && !device.url.empty())
    return {{camera, CameraPosition::Front}};
  if (!device.format || std::strcmp(device.format, "v4l2") != 0) return {};
  // The named camera faces the person (front); another one found is the rear camera.
  auto found = listSources("v4l2");
  std::vector<CaptureDevice> cameras;
  if (!device.url.empty()) {
    // A named camera that is not present gives an empty list, not some other camera in its place.
    if (std::find(found.begin(), found.end(), device.url) == found.end()) return {};
    // Moves the named camera to the first place. If video0 and video2 are found and video2 is
    // named, video2 becomes the front camera and video0 the rear.
    std::erase(found, device.url);
    found.insert(found.begin(), device.url);
  }
  if (found.size() > 0) cameras.push_back({"v4l2:" + found[0], CameraPosition::Front});
  if (found.size() > 1) cameras.push_back({"v4l2:" + found[1], CameraPosition::Back});
  return cameras;
}

// Returns the setting itself when it can be used and an empty list when it cannot. A v4l2 input
// has no sound and so gives none.
std::vector<std::string> CaptureSource::microphones(const std::string& microphone) {
  if (microphone == "synthetic") return {"synthetic tone"};
  auto device = parseDeviceSetting(microphone);
  if (!device.format || std::strcmp(device.format, "v4l2") == 0) return {};
  if (std::strcmp(device.format, "lavfi") == 0) return device.url.empty() ? std::vector<std::string>{} : std::vector{microphone};
  auto found = listSources(device.format);
  // The default source counts as present as soon as any source is found; a named one has to be in
  // the list.
  if (device.url.empty() || device.url == "default") return found.empty() ? std::vector<std::string>{} : std::vector{microphone};
  return std::find(found.begin(), found.end(), device.url) == found.end() ? std::vector<std::string>{}
                                                                        : std::vector{microphone};
}

// Each entry is itself a valid camera setting: parseDeviceSetting() splits the prefix off again.
std::vector<std::string> CaptureSource::listCameras() {
  std::vector<std::string> all{"synthetic"};
  for (auto& name : listSources("v4l2")) all.push_back("v4l2:" + name);
  return all;
}

std::vector<std::string> CaptureSource::listMicrophones() {
  std::vector<std::string> all{"synthetic"};
  for (const char* f : {"pulse", "alsa"})
    for (auto& name : listSources(f)) all.push_back(std::string(f) + ":" + name);
  return all;
}

// Reuses picture planes, so drawing need not allocate for each frame. take() hands out a picture
// whose storage returns itself through give() when the last copy goes, on whatever thread that
// happens, hence the mutex. The pool must be held by a shared_ptr: otherwise weak_from_this() is
// empty and nothing comes back.
class CaptureSource::FramePool : public std::enable_shared_from_this<FramePool> {
 public:
  // A picture of this shape, its planes holding whatever was last drawn in them.
  VideoFrame take(PixelFormat format, int w, int h) {
    VideoFrame f;
    {
      std::lock_guard lock(mutex_);
      // Idle pictures of another shape are dropped along the way, so those left from before a size
      // change do not pile up.
      while (!idle_.empty() && !f) {
        f = std::move(idle_.back());
        idle_.pop_back();
        if (f.format != format || f.width != w || f.height != h) f = {};
      }
    }
    if (!f) f = VideoFrame::allocate(format, w, h);
    if (!f) return f;
    // The handed-out picture shares the planes; its last holder gives them back.
    VideoFrame out = f;
    std::weak_ptr<FramePool> pool = weak_from_this();
    // The copy of f inside the deleter keeps the planes alive, while out.storage merely points at
    // them. The pool is held weakly, so a picture may outlive it; the planes are then freed along
    // with the deleter.
    out.storage = std::shared_ptr<const void>(f.storage.get(), [pool, f](const void*) mutable {
      if (auto p = pool.lock()) p->give(std::move(f));
    });
    return out;
  }

 private:
  // Enough for the pictures in flight between the camera and the encoder.
  static constexpr std::size_t kMaxIdle = 8;
  void give(VideoFrame f) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(f));
  }
  std::mutex mutex_;
  std::vector<VideoFrame> idle_;
};

VideoFrame CaptureSource::drawSyntheticFrame(int w, int h, bool front, std::int64_t index, std::int64_t captureTimeMs,
                                             FramePool* pool) {
  // A pooled picture still shows its last content, so the code below writes the whole of both
  // planes.
  VideoFrame f = pool ? pool->take(PixelFormat::NV12, w, h) : VideoFrame::allocate(PixelFormat::NV12, w, h);
  if (!f) return f;
  // A diagonal luma ramp with a bright bar sweeping down; the front camera's colours
  // are warm, the rear camera's cool.
  int bar = int((index * 8) % std::max(1, h));
  // Every row of the ramp is a window onto one run of values (x + y): one copy a row.
  std::vector<std::uint8_t> ramp(std::size_t(w + h));
  // Brightness runs from 60 to just under 200. At 480x640 the run has 1120 values and entry 560 is
  // 60 + 70 = 130. Row y copies w values from entry y on, so the last row ends at entry w + h - 2,
  // inside the run.
  for (int i = 0; i < w + h; ++i) ramp[std::size_t(i)] = std::uint8_t(60 + i * 140 / (w + h));
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = f.data[0] + std::size_t(y) * f.linesize[0];
    // The bar is a twentieth of the height and moves 8 rows a frame: at 640 rows it is 32 high and
    // starts again after 80 frames.
    bool inBar = y >= bar && y < bar + h / 20;
    if (inBar) std::memset(row, 230, std::size_t(w));
    else std::memcpy(row, ramp.data() + y, std::size_t(w));
  }
  std::uint8_t cb = front ? 100 : 170, cr = front ? 170 : 100;
  // Rounded up, so an odd width or height still gets its last chroma sample.
  for (int y = 0; y < (h + 1) / 2; ++y) {
    std::uint8_t* row = f.data[1] + std::size_t(y) * f.linesize[1];
    for (int x = 0; x < (w + 1) / 2; ++x) {
      row[2 * x] = cb;
      row[2 * x + 1] = cr;
    }
  }
  CaptureStamp stamp{index, captureTimeMs};
  int left = stampLeft(w);
  int top = stampTop(h);
  // A picture without room goes out unstamped: at a height of 20, top is 2 and 2 + 24 is too much.
  // readStamp() makes the same test.
  if (left < 0 || top + kRows * kBlock > h) return f;
  for (int r = 0; r < kRows; ++r) {
    std::uint32_t bits = stampRow(stamp, r);
    for (int b = 0; b < kBits; ++b) {
      // The highest bit goes leftmost; readStamp() shifts the bits in by the same order.
      bool one = (bits >> (kBits - 1 - b)) & 1;
      int x0 = left + b * kBlock, y0 = top + r * kBlock;
      for (int y = y0; y < y0 + kBlock; ++y) std::memset(f.data[0] + std::size_t(y) * f.linesize[0] + x0, one ? 255 : 0, kBlock);
      // Neutral chroma keeps the blocks plain black and white after conversion to BGRA. This plane
      // has half the rows, but its Cb and Cr bytes alternate, so the byte offset and width equal
      // those of the luma plane; x0 must be even to begin on a Cb.
      for (int y = y0 / 2; y < (y0 + kBlock) / 2; ++y) std::memset(f.data[1] + std::size_t(y) * f.linesize[1] + x0, 128, kBlock);
    }
  }
  return f;
}

// Works out the stamp's place from the picture's own size and samples one pixel at the centre of
// each block, away from blurred edges. The blocks have a fixed size, so the picture must not have
// been scaled; a centred crop at the sides is fine.
std::optional<CaptureStamp> CaptureSource::readStamp(const VideoFrame& f) {
  if (!f) return std::nullopt;
  int top = stampTop(f.height);
  if (top + kRows * kBlock > f.height) return std::nullopt;
  int left = stampLeft(f.width);
  if (left < 0) return std::nullopt;
  if (f.format != PixelFormat::BGRA && f.format != PixelFormat::I420 && f.format != PixelFormat::NV12) return std::nullopt;
  auto bright = [&](int x, int y) {
    if (f.format == PixelFormat::BGRA) {
      const std::uint8_t* px = f.data[0] + std::size_t(y) * f.linesize[0] + std::size_t(x) * 4;
      // The mean of blue, green and red stands in for the brightness.
      return (px[0] + px[1] + px[2]) / 3 > 128;
    }
    return f.data[0][std::size_t(y) * f.linesize[0] + x] > 128;
  };
  std::uint32_t rows[kRows] = {};
  for (int r = 0; r < kRows; ++r)
    for (int b = 0; b < kBits; ++b)
      rows[r] = (rows[r] << 1) | (bright(left + b * kBlock + kBlock / 2, top + r * kBlock + kBlock / 2) ? 1u : 0u);
  // Tells a stamp from ordinary content: an all-dark picture reads 0 in both rows, and 0 ^ 0 is
  // not the full mask.
  if ((rows[0] ^ rows[3]) != kMask) return std::nullopt;
  // The frame number comes back modulo 2^24. The time is joined from its halves: 1 and 5 give
  // 16777216 + 5 = 16777221.
  return CaptureStamp{rows[0], std::int64_t((std::uint64_t(rows[1]) << kBits) | rows[2])};
}

void CaptureSource::emitFrame(std::int64_t index, std::int64_t ptsUs, bool withSound) {
  // Done between two pictures, so no next() call is running on the camera that gets replaced.
  if (deviceCamera_ && front_ != openedFront_) openCamera();  // the other camera was chosen
  if (!file_ && !pool_) pool_ = std::make_shared<FramePool>();
  VideoFrame v =
      file_ ? file_->next() : drawSyntheticFrame(options_.width, options_.height, front_, index, wallClockMs(), pool_.get());
  // Without a picture the frame is skipped, but its sound still goes out and the sound track keeps
  // its length.
  if (v) {
    v.pts = ptsUs;
    emitVideo(v);
  }
  // The sound of this frame's interval.
  if (withSound) emitSound((index + 1) * options_.sampleRate / options_.fps);
}

// The end is an absolute position per channel, so rounding never adds up: at 44100 Hz and 24 fps
// the first two frames end at 1837 and 3675, which makes 1837 and then 1838 samples.
void CaptureSource::emitSound(std::int64_t end) {
  int n = int(end - samples_);
  if (n <= 0) return;
  AudioFrame a = AudioFrame::allocate(SampleFormat::S16, options_.sampleRate, options_.channels, n);
  if (!a) return;
  auto* s = reinterpret_cast<std::int16_t*>(a.data[0]);
  if (mic_) {
    if (!mic_->read(n, s)) {
      samples_ = end;  // a gap in the sound rather than a loop that spins
      return;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      // Time counts from the first sample of all, so the tone's wave runs on smoothly from one
      // block to the next.
      double t = double(samples_ + i) / options_.sampleRate;
      auto value = std::int16_t(8000 * std::sin(2 * M_PI * options_.toneHz * t));
      for (int c = 0; c < options_.channels; ++c) s[i * options_.channels + c] = value;
    }
  }
  // Taken before samples_ moves on, so it marks the block's first sample: position 2205 at 44100
  // Hz is 50000 microseconds.
  a.pts = samples_ * 1000000 / options_.sampleRate;
  emitAudio(a);
  samples_ = end;
}

bool CaptureSource::start() {
  // Checked first, as the thread divides by the frame rate.
  if (devices(options_.camera).empty() || options_.fps <= 0) return false;
  if (thread_.joinable()) return true;
  // A camera or microphone the caller has already opened is kept; opening it beforehand is the way
  // to get the error text.
  if (deviceCamera_ && !file_ && !openCamera()) return false;
  if (!mic_ && parseDeviceSetting(options_.microphone).format && !openMicrophone()) return false;
  // Cleared before the threads exist, since both leave their loops as soon as they see it set.
  stop_ = false;
  thread_ = std::thread([this] {
    using clock = std::chrono::steady_clock;
    // Set back by the frames already made, so numbering goes on after a restart: with 40 frames
    // done at 20 fps, t0 lies 2 seconds back and frame 40 is due now.
    auto t0 = clock::now() - std::chrono::microseconds(frames_ * 1000000 / options_.fps);
    while (!stop_) {
      std::int64_t i = frames_;
      // Computed from the frame number, not from the last wake-up, so one late frame does not
      // delay those after it.
      auto due = t0 + std::chrono::microseconds(i * 1000000 / options_.fps);
      std::this_thread::sleep_until(due);
      // stop() may have been called during the sleep.
      if (stop_) break;
      // With a device microphone the sound thread alone advances samples_, so this one must leave
      // the sound to it.
      emitFrame(i, i * 1000000 / options_.fps, !mic_);
      frames_ = i + 1;
    }
  });
  if (mic_) {
    // A device microphone delivers at its own pace, beside the pictures.
    audioThread_ = std::thread([this] {
      using clock = std::chrono::steady_clock;
      // One frame's worth of sound, 2205 samples at 44100 Hz and 20 fps, and never zero, which
      // would keep samples_ from moving.
      const std::int64_t chunk = std::max(1, options_.sampleRate / std::max(1, options_.fps));
      auto t0 = clock::now() - std::chrono::microseconds(samples_ * 1000000 / options_.sampleRate);
      while (!stop_) {
        // Moves samples_ on even when the microphone fails, so the sleep below still paces the
        // loop.
        emitSound(samples_ + chunk);
        // A virtual input answers at once: keep it to real time.
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(samples_ * 1000000 / options_.sampleRate));
      }
    });
  }
  return true;
}

// Waits for both threads, which may take until a frame's due time or a microphone read ends;
// called from one of them, it would wait for itself. The opened devices stay in file_ and mic_ for
// the next start().
void CaptureSource::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (audioThread_.joinable()) audioThread_.join();
}

// Makes frames back to back without pacing. It advances the same counters as the threads, so it
// must not run between start() and stop().
void CaptureSource::render(int frames) {
  if (options_.fps <= 0) return;
  // A failure here is not reported: with file_ or mic_ still null, the drawn picture or the tone
  // takes the device's place.
  if (deviceCamera_ && !file_) openCamera();
  if (!mic_ && parseDeviceSetting(options_.microphone).format) openMicrophone();
  for (int k = 0; k < frames; ++k) {
    std::int64_t i = frames_;
    // Sound is made here even with a device microphone, as no sound thread runs; the call may then
    // wait for the device.
    emitFrame(i, i * 1000000 / options_.fps, true);
    frames_ = i + 1;
  }
}

}  // namespace os::media
