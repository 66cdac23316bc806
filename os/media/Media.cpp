/*
 * Allocates the buffers behind frames and packets and works out their plane layout. Each
 * allocating function puts its bytes in a shared object, points the frame's or packet's raw
 * pointers into it and stores it in `storage`, so copies share the bytes and the last one frees
 * them. The buffers are never resized after the pointers are taken, which keeps those pointers
 * valid. Requests with an unusable format or size give back an empty frame, which callers detect
 * through its bool conversion.
 */
#include "os/media/Media.h"


namespace os::media {

namespace {

// Rows padded to 64 bytes: what SIMD scalers and converters read past a row's end.
constexpr int kRowAlign = 64;

// Rounds a non-negative n up to a multiple of a: alignUp(480, 64) is 543 / 64 * 64 = 512, and 512
// stays 512.
int alignUp(int n, int a) { return (n + a - 1) / a * a; }

struct Planes {
  std::vector<std::uint8_t> bytes;
};

}  // namespace

int VideoFrame::planeCount() const {
  switch (format) {
    case PixelFormat::I420: return 3;
    case PixelFormat::NV12: return 2;
    case PixelFormat::BGRA: return 1;
    case PixelFormat::None: return 0;
  }
  return 0;
}

// Chroma is halved rounding up, so an odd last column keeps its colour. For width 5 an I420 chroma
// row has 3 bytes, and an NV12 one has 6, since it interleaves 3 pairs.
int VideoFrame::planeWidthBytes(int plane) const {
  switch (format) {
    case PixelFormat::I420: return plane == 0 ? width : (width + 1) / 2;
    case PixelFormat::NV12: return plane == 0 ? width : (width + 1) / 2 * 2;
    case PixelFormat::BGRA: return width * 4;
    case PixelFormat::None: return 0;
  }
  return 0;
}

// Chroma rows round up as well: a height of 5 has 3.
int VideoFrame::planeHeight(int plane) const {
  if (format == PixelFormat::I420 || format == PixelFormat::NV12) return plane == 0 ? height : (height + 1) / 2;
  return height;
}

// For NV12 at 480x640 both planes get a linesize of 512; with the spare rows they take 512 * 641 +
// 512 * 321 = 492544 bytes. Readers must step by linesize, not by width.
VideoFrame VideoFrame::allocate(PixelFormat format, int width, int height) {
  VideoFrame f;
  if (format == PixelFormat::None || width <= 0 || height <= 0) return f;
  f.format = format;
  f.width = width;
  f.height = height;
  int n = f.planeCount();
  std::size_t offsets[kMaxPlanes] = {};
  std::size_t total = 0;
  for (int p = 0; p < n; ++p) {
    f.linesize[p] = alignUp(f.planeWidthBytes(p), kRowAlign);
    offsets[p] = total;
    // One spare row: readers working in blocks may touch a little past the last row.
    total += std::size_t(f.linesize[p]) * (f.planeHeight(p) + 1);
  }
  auto planes = std::make_shared<Planes>();
  // The extra kRowAlign bytes leave room for the shift of up to 63 computed below.
  planes->bytes.assign(total + kRowAlign, 0);
  // The first plane starts on an aligned address too.
  auto base = reinterpret_cast<std::uintptr_t>(planes->bytes.data());
  // The outer remainder makes the shift 0 for an address already aligned; an address 16 past a
  // boundary gives 48. Offsets are sums of whole rows, each a multiple of 64, so every later plane
  // is aligned too.
  std::size_t skew = (kRowAlign - base % kRowAlign) % kRowAlign;
  for (int p = 0; p < n; ++p) f.data[p] = planes->bytes.data() + skew + offsets[p];
  f.storage = std::move(planes);
  return f;
}

int AudioFrame::bytesPerSample() const {
  switch (format) {
    case SampleFormat::S16:
    case SampleFormat::S16Planar: return 2;
    case SampleFormat::F32:
    case SampleFormat::F32Planar: return 4;
    case SampleFormat::None: return 0;
  }
  return 0;
}

// Sound is packed without padding. For 1024 samples of stereo S16, planar data[1] starts 2048
// bytes after data[0], while interleaved sound has all 4096 bytes in data[0]. The sample rate is
// stored unchecked.
AudioFrame AudioFrame::allocate(SampleFormat format, int sampleRate, int channels, int samples) {
  AudioFrame f;
  if (format == SampleFormat::None || channels <= 0 || channels > kMaxPlanes || samples <= 0) return f;
  f.format = format;
  f.sampleRate = sampleRate;
  f.channels = channels;
  f.samples = samples;
  auto planes = std::make_shared<Planes>();
  std::size_t perChannel = std::size_t(samples) * f.bytesPerSample();
  planes->bytes.assign(perChannel * channels, 0);
  if (f.isPlanar()) {
    for (int c = 0; c < channels; ++c) f.data[c] = planes->bytes.data() + perChannel * c;
  } else {
    f.data[0] = planes->bytes.data();
  }
  f.storage = std::move(planes);
  return f;
}

// Only type, codec and bytes are filled in; times, time base and the keyframe flag keep their
// defaults for the caller to set. Moving the shared pointer does not move the vector, so `data`
// stays valid.
EncodedPacket EncodedPacket::copyOf(MediaType type, CodecId codec, const std::uint8_t* bytes, std::size_t n) {
  EncodedPacket p;
  p.type = type;
  p.codec = codec;
  auto buf = std::make_shared<std::vector<std::uint8_t>>(bytes, bytes + n);
  p.data = buf->data();
  p.size = buf->size();
  p.storage = std::move(buf);
  return p;
}

// The division truncates toward zero, unlike the rounding av_rescale_q: 3003 ticks of 1/90000 s
// give 33366 here, not 33367.
static std::int64_t toMicroseconds(std::int64_t t, TimeBase tb) {
  if (t == kNoTimestamp || tb.den == 0) return kNoTimestamp;
  // 128-bit intermediate: millisecond or 90 kHz clocks times 10^6 stay exact.
  __int128 v = (__int128)t * tb.num * 1000000;
  return std::int64_t(v / tb.den);
}

std::int64_t EncodedPacket::dtsMicroseconds() const { return toMicroseconds(dts, timeBase); }
std::int64_t EncodedPacket::ptsMicroseconds() const { return toMicroseconds(pts, timeBase); }

// The names are string literals, so callers may keep the pointer and must not free it.
const char* toString(PixelFormat f) {
  switch (f) {
    case PixelFormat::I420: return "I420";
    case PixelFormat::NV12: return "NV12";
    case PixelFormat::BGRA: return "BGRA";
    case PixelFormat::None: break;
  }
  return "none";
}

const char* toString(SampleFormat f) {
  switch (f) {
    case SampleFormat::S16: return "s16";
    case SampleFormat::S16Planar: return "s16p";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F32Planar: return "f32p";
    case SampleFormat::None: break;
  }
  return "none";
}

const char* toString(CodecId c) {
  switch (c) {
    case CodecId::H264: return "h264";
    case CodecId::AAC: return "aac";
    case CodecId::None: break;
  }
  return "none";
}

}  // namespace os::media
