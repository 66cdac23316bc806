#include "os/gfx/Image.h"

#include <gif_lib.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <span>
#include <utility>

#include <sys/mman.h>
#include <zlib.h>

#include "os/gfx/GraphicsContext.h"
#include "os/gfx/Resources.h"

namespace os::gfx {

namespace {

// A picture's bytes, wherever they are kept.
using Data = std::span<const std::uint8_t>;

// The bytes of pixels now held in pages of their own, and whether the next pages'
// attachment to their surface fails (a test's hook).
std::atomic<std::size_t> g_mappedPixelBytes{0};
std::atomic<bool> g_failNextPagesAttach{false};

// What a w x h surface's pixels take.
std::uint64_t surfaceBytes(int w, int h) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, std::max(w, 1));
  return stride > 0 ? std::uint64_t(stride) * std::uint64_t(std::max(h, 1)) : 0;
}

// Pages of their own, shared by the surfaces cut from them (a picture's frames) and
// given back to the system when the last user lets them go.
struct Pages {
  void* at = nullptr;
  std::size_t bytes = 0;
  std::atomic<int> users{1};

  static Pages* map(std::size_t bytes) {
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    g_mappedPixelBytes += bytes;
    auto* pages = new Pages;
    pages->at = at;
    pages->bytes = bytes;
    return pages;
  }
  static void release(void* p) {
    auto* pages = static_cast<Pages*>(p);
    if (--pages->users > 0) return;
    if (::munmap(pages->at, pages->bytes) == 0) g_mappedPixelBytes -= pages->bytes;
    delete pages;
  }
};

// Where one decode's surfaces come from, every one made for it taken from one place:
// when they come to a megabyte or more together, pages of their own mapped at once
// (freed into the C library's heap, they would stay with the arena of the thread
// that decoded them, a server's worker, one of many, for its next allocation,
// however small each piece); smaller, the heap.
class PixelStore {
 public:
  static constexpr std::uint64_t kOwnPagesFrom = 1 << 20;
  // Room for surfaces of `bytes` in all.
  explicit PixelStore(std::uint64_t bytes) {
    if (bytes >= kOwnPagesFrom && bytes <= SIZE_MAX) {
      pages_ = Pages::map(static_cast<std::size_t>(bytes));
      failed_ = !pages_;
    }
  }
  ~PixelStore() {
    if (pages_) Pages::release(pages_);
  }
  PixelStore(const PixelStore&) = delete;
  PixelStore& operator=(const PixelStore&) = delete;

  // The next w x h ARGB32 surface, cleared, or nothing when there is no room for it
  // or Cairo cannot make it.
  cairo_surface_t* surface(int w, int h) {
    w = std::max(w, 1), h = std::max(h, 1);
    if (failed_) return nullptr;
    cairo_surface_t* s = nullptr;
    if (!pages_) {
      s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    } else {
      const std::uint64_t bytes = surfaceBytes(w, h);
      if (bytes == 0 || bytes > pages_->bytes - used_) return nullptr;
      auto* at = static_cast<unsigned char*>(pages_->at) + used_;
      used_ += static_cast<std::size_t>(bytes);
      s = cairo_image_surface_create_for_data(at, CAIRO_FORMAT_ARGB32, w, h,
                                              cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w));
      static cairo_user_data_key_t kPagesKey;
      ++pages_->users;
      const bool attached = !g_failNextPagesAttach.exchange(false) &&
                            cairo_surface_set_user_data(s, &kPagesKey, pages_, Pages::release) == CAIRO_STATUS_SUCCESS;
      if (!attached) {
        // The surface would draw into pages that may no longer be there.
        cairo_surface_destroy(s);
        Pages::release(pages_);
        return nullptr;
      }
    }
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || !cairo_image_surface_get_data(s)) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    return s;
  }

 private:
  Pages* pages_ = nullptr;
  std::size_t used_ = 0;
  bool failed_ = false;
};

// One surface of its own store: pages of its own from a megabyte.
cairo_surface_t* newSurface(int w, int h) {
  PixelStore store(surfaceBytes(w, h));
  return store.surface(w, h);
}

// What one decode holds and does, against its limits: each piece of working memory
// is counted before it is taken and each piece of work before it is begun, and what
// would go past a limit is refused instead.
class DecodeAccount {
 public:
  DecodeAccount(const DecodeLimits& limits, DecodeStats* stats) : limits_(limits), stats_(stats) {}
  bool take(std::uint64_t bytes) {
    if (held_ > limits_.maxBytes || bytes > limits_.maxBytes - held_) return false;
    held_ += bytes;
    if (stats_) stats_->peakBytes = std::max(stats_->peakBytes, held_);
    return true;
  }
  bool begin(std::uint64_t work) {
    if (work_ > limits_.maxWork || work > limits_.maxWork - work_) return false;
    work_ += work;
    if (stats_) stats_->work += work;
    return true;
  }
  bool fits(std::uint64_t bytes, std::uint64_t work) const {
    return bytes <= limits_.maxBytes && work <= limits_.maxWork;
  }
  DecodeStats* stats() const { return stats_; }

 private:
  DecodeLimits limits_;
  DecodeStats* stats_;
  std::uint64_t held_ = 0, work_ = 0;
};

// What a picture's header declares, checked before any pixel memory is taken.
bool withinBudget(long long w, long long h) {
  return w > 0 && h > 0 && w <= Image::kMaxDimension && h <= Image::kMaxDimension && w * h <= Image::kMaxPixels;
}

std::uint32_t bigEndian32(Data d, std::size_t at) {
  return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) | d[at + 3];
}

inline std::uint32_t premultiply(unsigned r, unsigned g, unsigned b, unsigned a) {
  if (a == 255) return 0xFF000000u | (r << 16) | (g << 8) | b;
  auto m = [a](unsigned c) { return (c * a + 127) / 255; };
  return (a << 24) | (m(r) << 16) | (m(g) << 8) | m(b);
}

// ---- PNG (read here, written through Cairo) ----
cairo_status_t writeChunk(void* closure, const unsigned char* in, unsigned int length) {
  auto* out = static_cast<Bytes*>(closure);
  out->insert(out->end(), in, in + length);
  return CAIRO_STATUS_SUCCESS;
}

// A PNG's image data, inflated once as its chunks come and turned into pixels row by
// row: the stream is taken only while it is within the bytes its header declares
// (each row a filter byte and its samples; an interlaced picture is seven smaller
// pictures, one a pass). Past them, short of them, or with data after the stream's
// end, the picture is refused, so no more than those bytes (and one) are ever
// inflated, whatever follows in the file. The pixels come out as Cairo's own PNG
// reader gives them: samples of 16 bits cut to their high byte, grey and palette
// made colour, a tRNS chunk made alpha, no gamma, premultiplied alpha.
class PngReader {
 public:
  explicit PngReader(DecodeAccount& account) : account_(account) { std::memset(alphas_, 255, sizeof alphas_); }
  ~PngReader() {
    if (zOpen_) inflateEnd(&z_);
    if (surface_) cairo_surface_destroy(surface_);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // The picture, or nothing for data that does not keep to the format (or to the
  // budget); `inflated` counts the image data inflated either way.
  cairo_surface_t* read(Data data, std::uint64_t& inflated) {
    const bool whole = readChunks(data);
    inflated = zOpen_ ? z_.total_out : 0;
    if (!whole) return nullptr;
    cairo_surface_mark_dirty(surface_);
    return std::exchange(surface_, nullptr);
  }

 private:
  static std::uint32_t crcOf(Data typeAndBody) {
    return static_cast<std::uint32_t>(crc32(0L, typeAndBody.data(), static_cast<uInt>(typeAndBody.size())));
  }

  // The chunks are taken as libpng takes them: what it refuses is refused, what it
  // passes over (a damaged, repeated or misplaced side chunk) is passed over.
  bool readChunks(Data data) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() < 8 || std::memcmp(data.data(), kSignature, 8) != 0) return false;
    bool inData = false, afterData = false, havePalette = false, haveTransparency = false;
    for (std::size_t pos = 8;;) {
      if (data.size() - pos < 12) return false;
      const std::uint32_t length = bigEndian32(data, pos);
      if (length > 0x7FFFFFFFu || length > data.size() - pos - 12) return false;
      const std::string_view type(reinterpret_cast<const char*>(data.data() + pos + 4), 4);
      // A chunk's name is four letters, whose case says what the chunk is.
      if (!std::all_of(type.begin(), type.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
        return false;
      const Data body = data.subspan(pos + 8, length), typeAndBody = data.subspan(pos + 4, std::size_t(length) + 4);
      const std::uint32_t crc = bigEndian32(data, pos + 8 + length);
      pos += std::size_t(length) + 12;
      if (!surface_ && type != "IHDR") return false;  // the header comes first
      // Image data is one run of IDAT chunks: any other chunk ends it.
      if (type != "IDAT") afterData = afterData || inData;
      const bool critical = (type[0] & 0x20) == 0;
      // Chunks nothing drawn depends on (texts, colour profiles, ...) are passed over
      // unread: some are compressed.
      if (!critical && type != "tRNS") continue;
      if (type == "tRNS") {
        // Only the first that fits the picture counts, and only before the image data.
        if (!inData && !haveTransparency && crcOf(typeAndBody) == crc) haveTransparency = transparency(body);
        continue;
      }
      // A second palette is refused before its check is read.
      if (type == "PLTE" && havePalette) return false;
      if (crcOf(typeAndBody) != crc) return false;
      if (!surface_) {
        if (type != "IHDR" || !header(body)) return false;
      } else if (type == "IDAT") {
        if (afterData || (colour_ == 3 && !paletteSize_) || !take(body)) return false;
        inData = true;
      } else if (type == "IEND") {
        return inData && ended_ && pass_ == kPasses;
      } else if (type == "PLTE") {
        // After the image data of a picture that needs none, a palette is passed over.
        if (inData) continue;
        havePalette = true;
        if (!palette(body)) return false;
      } else {
        return false;  // a critical chunk no reader knows, or a second header
      }
    }
  }

  bool header(Data ihdr) {
    if (ihdr.size() != 13) return false;
    width_ = bigEndian32(ihdr, 0);
    height_ = bigEndian32(ihdr, 4);
    depth_ = ihdr[8];
    colour_ = ihdr[9];
    if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1) return false;  // compression, filter, interlace
    interlaced_ = ihdr[12] == 1;
    switch (colour_) {
      case 0: channels_ = 1; break;
      case 2: channels_ = 3; break;
      case 3: channels_ = 1; break;
      case 4: channels_ = 2; break;
      case 6: channels_ = 4; break;
      default: return false;
    }
    const bool depthFits = colour_ == 0   ? depth_ == 1 || depth_ == 2 || depth_ == 4 || depth_ == 8 || depth_ == 16
                           : colour_ == 3 ? depth_ == 1 || depth_ == 2 || depth_ == 4 || depth_ == 8
                                          : depth_ == 8 || depth_ == 16;
    if (!depthFits || !withinBudget(width_, height_)) return false;
    // What a complete pixel takes, at least a byte: how far back a filter looks.
    pixelBytes_ = std::max(1u, channels_ * depth_ / 8);
    if (!account_.take(surfaceBytes(int(width_), int(height_)))) return false;
    surface_ = newSurface(int(width_), int(height_));
    if (!surface_ || inflateInit(&z_) != Z_OK) return false;
    zOpen_ = true;
    cairo_surface_flush(surface_);
    pixels_ = cairo_image_surface_get_data(surface_);
    stride_ = cairo_image_surface_get_stride(surface_);
    pass_ = interlaced_ ? 0 : kPasses - 1;
    return startPass();
  }

  // A palette in a grey picture is passed over, as is one that does not read in a
  // picture that only suggests its colours.
  bool palette(Data plte) {
    if (colour_ == 0 || colour_ == 4) return true;
    if (plte.size() % 3 != 0 || plte.size() > 3 * 256) return colour_ != 3;
    if (plte.empty()) return false;
    // Entries the depth cannot reach are never drawn.
    paletteSize_ = std::min<unsigned>(unsigned(plte.size() / 3), colour_ == 3 ? 1u << depth_ : 256u);
    for (unsigned i = 0; i < paletteSize_; ++i)
      palette_[i] = (std::uint32_t(plte[3 * i]) << 16) | (std::uint32_t(plte[3 * i + 1]) << 8) | plte[3 * i + 2];
    return true;
  }

  // A tRNS chunk that does not fit the picture is passed over; whether it was taken.
  bool transparency(Data trns) {
    if (colour_ == 3) {
      if (trns.empty() || trns.size() > paletteSize_) return false;
      for (std::size_t i = 0; i < trns.size(); ++i) alphas_[i] = trns[i];
    } else if ((colour_ == 0 && trns.size() == 2) || (colour_ == 2 && trns.size() == 6)) {
      const std::uint32_t mask = depth_ == 16 ? 0xFFFF : (1u << depth_) - 1;
      for (std::size_t i = 0; i < trns.size() / 2; ++i) key_[i] = ((std::uint32_t(trns[2 * i]) << 8) | trns[2 * i + 1]) & mask;
    } else {
      return false;
    }
    hasKey_ = true;
    return true;
  }

  // The next pass that has pixels (or the end of the passes).
  bool startPass() {
    static const unsigned x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static const unsigned y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (; pass_ < kPasses; ++pass_) {
      const unsigned p = interlaced_ ? pass_ : 0;
      x0_ = interlaced_ ? x0[p] : 0, dx_ = interlaced_ ? dx[p] : 1;
      y0_ = interlaced_ ? y0[p] : 0, dy_ = interlaced_ ? dy[p] : 1;
      passWidth_ = width_ > x0_ ? (width_ - x0_ + dx_ - 1) / dx_ : 0;
      passHeight_ = height_ > y0_ ? (height_ - y0_ + dy_ - 1) / dy_ : 0;
      if (passWidth_ && passHeight_) break;
    }
    row_ = 0;
    filled_ = 0;
    rowBytes_ = 1 + (std::size_t(passWidth_) * channels_ * depth_ + 7) / 8;
    if (pass_ == kPasses) return true;
    current_.assign(rowBytes_, 0);
    previous_.assign(rowBytes_, 0);
    return true;
  }

  bool take(Data in) {
    if (ended_) return in.empty();
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    while (z_.avail_in > 0) {
      // Into the row being read; once every row has come, into one byte that only a
      // stream that goes on fills.
      Bytef spare = 0;
      const bool rowsDone = pass_ == kPasses;
      z_.next_out = rowsDone ? &spare : current_.data() + filled_;
      z_.avail_out = rowsDone ? 1 : static_cast<uInt>(rowBytes_ - filled_);
      const uInt inBefore = z_.avail_in, roomBefore = z_.avail_out;
      const int r = inflate(&z_, Z_NO_FLUSH);
      const uInt produced = roomBefore - z_.avail_out;
      if (rowsDone && produced > 0) return false;  // past the declared rows
      filled_ += produced;
      if (!rowsDone && filled_ == rowBytes_ && !finishRow()) return false;
      if (r == Z_STREAM_END) {
        ended_ = true;
        return z_.avail_in == 0 && pass_ == kPasses;  // bytes after the stream, or rows missing
      }
      if (r == Z_BUF_ERROR && z_.avail_in == inBefore && produced == 0) return false;
      if (r != Z_OK && r != Z_BUF_ERROR) return false;
    }
    return true;
  }

  bool finishRow() {
    std::uint8_t* cur = current_.data() + 1;
    const std::uint8_t* prev = previous_.data() + 1;
    const std::size_t n = rowBytes_ - 1, bpp = pixelBytes_;
    switch (current_[0]) {
      case 0: break;
      case 1:
        for (std::size_t i = bpp; i < n; ++i) cur[i] = std::uint8_t(cur[i] + cur[i - bpp]);
        break;
      case 2:
        for (std::size_t i = 0; i < n; ++i) cur[i] = std::uint8_t(cur[i] + prev[i]);
        break;
      case 3:
        for (std::size_t i = 0; i < n; ++i) cur[i] = std::uint8_t(cur[i] + ((i >= bpp ? cur[i - bpp] : 0) + prev[i]) / 2);
        break;
      case 4:
        for (std::size_t i = 0; i < n; ++i) {
          const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          cur[i] = std::uint8_t(cur[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        break;
      default: return false;
    }
    putRow(cur);
    std::swap(current_, previous_);
    filled_ = 0;
    if (++row_ == passHeight_) {
      ++pass_;
      if (interlaced_) return startPass();
    }
    return true;
  }

  // Sample `i` of the row, at the picture's depth.
  std::uint32_t sample(const std::uint8_t* row, std::size_t i) const {
    switch (depth_) {
      case 8: return row[i];
      case 16: return (std::uint32_t(row[2 * i]) << 8) | row[2 * i + 1];
      default: {
        const std::size_t bit = i * depth_;
        return (row[bit / 8] >> (8 - depth_ - bit % 8)) & ((1u << depth_) - 1);
      }
    }
  }
  // A sample as eight bits: the high byte of sixteen, a smaller one scaled up.
  std::uint32_t eightBits(std::uint32_t v) const {
    switch (depth_) {
      case 1: return v * 0xFF;
      case 2: return v * 0x55;
      case 4: return v * 0x11;
      case 16: return v >> 8;
      default: return v;
    }
  }

  void putRow(const std::uint8_t* row) {
    auto* out = reinterpret_cast<std::uint32_t*>(pixels_ + std::size_t(y0_ + row_ * dy_) * stride_);
    auto each = [&](auto pixel) {
      for (std::uint32_t i = 0, x = x0_; i < passWidth_; ++i, x += dx_) out[x] = pixel(i);
    };
    auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return (r << 16) | (g << 8) | b; };
    // For eight bits and more, a sample's high byte is its first: the bytes a sample
    // and a pixel take.
    const std::size_t b = depth_ / 8, p = b * channels_;
    switch (colour_) {
      case 6:
        each([&](std::uint32_t i) {
          const std::uint8_t* s = row + i * p;
          return premultiplyAsCairo(rgb(s[0], s[b], s[2 * b]), s[3 * b]);
        });
        break;
      case 4:
        each([&](std::uint32_t i) {
          const std::uint8_t* s = row + i * p;
          return premultiplyAsCairo(s[0] * 0x010101u, s[b]);
        });
        break;
      case 2:
        if (!hasKey_) {
          each([&](std::uint32_t i) {
            const std::uint8_t* s = row + i * p;
            return 0xFF000000u | rgb(s[0], s[b], s[2 * b]);
          });
        } else {
          // The key is matched at the picture's depth, before sixteen bits are cut.
          each([&](std::uint32_t i) {
            const std::uint32_t r = sample(row, 3 * i), g = sample(row, 3 * i + 1), bl = sample(row, 3 * i + 2);
            const bool clear = r == key_[0] && g == key_[1] && bl == key_[2];
            return clear ? 0u : 0xFF000000u | rgb(eightBits(r), eightBits(g), eightBits(bl));
          });
        }
        break;
      case 0:
        each([&](std::uint32_t i) {
          const std::uint32_t v = sample(row, i);
          return hasKey_ && v == key_[0] ? 0u : 0xFF000000u | eightBits(v) * 0x010101u;
        });
        break;
      default:
        // An index past the palette is black, as the reader's palette is padded so.
        each([&](std::uint32_t i) {
          const std::uint32_t v = sample(row, i);
          return premultiplyAsCairo(v < paletteSize_ ? palette_[v] : 0, alphas_[v]);
        });
        break;
    }
  }

  // Cairo's rounding, so a picture comes out as its PNG reader gave it.
  static std::uint32_t premultiplyAsCairo(std::uint32_t rgb, std::uint32_t a) {
    if (a == 0) return 0;
    if (a == 255) return 0xFF000000u | rgb;
    auto m = [a](std::uint32_t c) {
      const std::uint32_t t = a * c + 0x80;
      return (t + (t >> 8)) >> 8;
    };
    return (a << 24) | (m(rgb >> 16) << 16) | (m((rgb >> 8) & 0xFF) << 8) | m(rgb & 0xFF);
  }

  static constexpr unsigned kPasses = 7;
  DecodeAccount& account_;
  std::uint32_t width_ = 0, height_ = 0;
  unsigned depth_ = 0, colour_ = 0, channels_ = 0, pixelBytes_ = 1;
  bool interlaced_ = false;
  std::uint32_t palette_[256] = {};
  unsigned paletteSize_ = 0;
  std::uint8_t alphas_[256];  // a palette entry's alpha, opaque past the tRNS chunk's
  bool hasKey_ = false;
  std::uint32_t key_[3] = {};
  cairo_surface_t* surface_ = nullptr;
  unsigned char* pixels_ = nullptr;
  int stride_ = 0;
  z_stream z_{};
  bool zOpen_ = false, ended_ = false;
  // The pass being read (kPasses once every row has come), its geometry, and its row.
  unsigned pass_ = 0;
  std::uint32_t x0_ = 0, dx_ = 1, y0_ = 0, dy_ = 1, passWidth_ = 0, passHeight_ = 0, row_ = 0;
  std::size_t rowBytes_ = 0, filled_ = 0;
  std::vector<std::uint8_t> current_, previous_;
};

cairo_surface_t* decodePng(Data data, DecodeAccount& account) {
  PngReader reader(account);
  std::uint64_t inflated = 0;
  cairo_surface_t* s = reader.read(data, inflated);
  if (account.stats()) account.stats()->bytesInflated += inflated;
  return s;
}

// ---- JPEG (libjpeg) ----
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}
void jpegSilent(j_common_ptr, int) {}
void jpegNoMessage(j_common_ptr) {}

// Errors jump back to the caller's setjmp; warnings and messages go nowhere.
jpeg_error_mgr* quietErrors(JpegError& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegSilent;
  err.mgr.output_message = jpegNoMessage;
  return &err.mgr;
}

// A component's samples as the decoder holds them, in blocks of 8 x 8: the frame's
// size scaled by the component's sampling against the largest.
std::uint64_t jpegBlocks(long long width, long long height, int h, int v, int hMax, int vMax) {
  const long long across = (width * h + hMax * 8 - 1) / (hMax * 8), down = (height * v + vMax * 8 - 1) / (vMax * 8);
  return std::uint64_t(std::max(across, 0LL)) * std::uint64_t(std::max(down, 0LL));
}

// A JPEG's scans read from its markers, none of them decoded: how many, and the work
// they declare (each scan its components' samples, in blocks of 64, as the frame
// header sizes them). Read as far as the markers make sense, as a decoder reads
// them: garbage before a marker is passed over, a scan's data runs to the next
// marker that is neither a stuffed zero nor a restart, the end of the image ends it.
struct JpegScans {
  int scans = 0;
  std::uint64_t work = 0;
};
JpegScans jpegScansOf(Data d) {
  struct Component {
    int id, h, v;
  };
  std::vector<Component> components;
  long long width = 0, height = 0;
  int hMax = 1, vMax = 1;
  JpegScans out;
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return out;
  for (std::size_t pos = 2;;) {
    while (pos < d.size() && d[pos] != 0xFF) ++pos;
    while (pos < d.size() && d[pos] == 0xFF) ++pos;
    if (pos >= d.size()) return out;
    const std::uint8_t marker = d[pos++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no segment
    if (marker == 0xD8 || marker == 0xD9) return out;
    if (d.size() - pos < 2) return out;
    const std::size_t length = (std::size_t(d[pos]) << 8) | d[pos + 1];
    if (length < 2 || length > d.size() - pos) return out;
    const Data segment = d.subspan(pos + 2, length - 2);
    pos += length;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (!components.empty() || segment.size() < 6) return out;
      height = (static_cast<long long>(segment[1]) << 8) | segment[2];
      width = (static_cast<long long>(segment[3]) << 8) | segment[4];
      const std::size_t count = segment[5];
      if (segment.size() < 6 + 3 * count) return out;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t factors = segment[6 + 3 * i + 1];
        Component c{segment[6 + 3 * i], std::max(factors >> 4, 1), std::max(factors & 15, 1)};
        hMax = std::max(hMax, c.h), vMax = std::max(vMax, c.v);
        components.push_back(c);
      }
    } else if (marker == 0xDA) {
      if (components.empty() || segment.empty() || segment.size() < 1 + 2 * std::size_t(segment[0])) return out;
      ++out.scans;
      for (std::size_t i = 0; i < segment[0]; ++i)
        for (const Component& c : components)
          if (c.id == segment[1 + 2 * i]) {
            out.work += 64 * jpegBlocks(width, height, c.h, c.v, hMax, vMax);
            break;
          }
      while (d.size() - pos >= 2 &&
             !(d[pos] == 0xFF && d[pos + 1] != 0x00 && d[pos + 1] != 0xFF && (d[pos + 1] < 0xD0 || d[pos + 1] > 0xD7)))
        ++pos;
    }
  }
}

// The samples of a component as the decoder sized it.
std::uint64_t jpegSamples(const jpeg_component_info& c) { return 64 * std::uint64_t(c.width_in_blocks) * c.height_in_blocks; }

// What decoding a JPEG whose header has been read takes, as ImageHeader counts it:
// its surface and, when its scans are kept whole until the last (a progressive or
// multi-scan picture), every component's coefficients as the decoder keeps them
// (blocks of 64 of two bytes, rounded up to whole sampling units); the work of its
// scans and of the pass that makes pixels of all its samples.
struct JpegPlan {
  ImageHeader header;
  std::uint64_t coefficientBytes = 0, firstScanWork = 0, outputWork = 0;
};
JpegPlan jpegPlan(const jpeg_decompress_struct& cinfo, Data data) {
  JpegPlan plan;
  ImageHeader& header = plan.header;
  header.format = ImageFormat::JPEG;
  header.width = static_cast<int>(cinfo.image_width);
  header.height = static_cast<int>(cinfo.image_height);
  header.decodedPixels = static_cast<long long>(header.width) * header.height;
  auto roundUp = [](std::uint64_t n, int unit) { return (n + unit - 1) / unit * unit; };
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    plan.outputWork += jpegSamples(c);
    plan.coefficientBytes += roundUp(c.width_in_blocks, c.h_samp_factor) * roundUp(c.height_in_blocks, c.v_samp_factor) *
                             sizeof(JBLOCK);
  }
  for (int i = 0; i < cinfo.comps_in_scan; ++i) plan.firstScanWork += jpegSamples(*cinfo.cur_comp_info[i]);
  const bool keptWhole = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
  if (!keptWhole) plan.coefficientBytes = 0;
  const JpegScans scans = jpegScansOf(data);
  header.scans = std::max(scans.scans, 1);
  header.work = std::max(scans.work, plan.firstScanWork) + plan.outputWork;
  header.decodeBytes = surfaceBytes(header.width, header.height) + plan.coefficientBytes;
  return plan;
}

// The headers of a JPEG and what decoding it takes, none of it decoded.
bool jpegHeader(Data data, ImageHeader& header) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = quietErrors(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  header = jpegPlan(cinfo, data).header;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Each scan after the first is counted as it begins, before any of it is decoded: a
// scan past the limit of scans or of the decode's work ends the decode there.
struct JpegProgress {
  jpeg_progress_mgr mgr;
  DecodeAccount* account;
  int counted;
};
void jpegScanBegins(j_common_ptr common) {
  if (!common->is_decompressor) return;
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  if (cinfo->input_scan_number <= progress->counted) return;
  progress->counted = cinfo->input_scan_number;
  std::uint64_t work = 0;
  for (int i = 0; i < cinfo->comps_in_scan; ++i) work += jpegSamples(*cinfo->cur_comp_info[i]);
  if (progress->counted > Image::kMaxScans || !progress->account->begin(work)) jpegErrorExit(common);
}

// Only plain C data lives across the setjmp below. What the headers declare is
// decided before the decoder takes its coefficients or the picture its surface.
cairo_surface_t* decodeJpeg(Data data, DecodeAccount& account) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = quietErrors(err);
  cairo_surface_t* volatile surface = nullptr;
  JSAMPLE* volatile row = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (surface) cairo_surface_destroy(surface);
    std::free(row);
    return nullptr;
  }
  JpegProgress progress{};
  progress.mgr.progress_monitor = jpegScanBegins;
  progress.account = &account;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  const JpegPlan plan = jpegPlan(cinfo, data);
  const auto refuse = [&cinfo] { jpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo)); };
  if (!withinBudget(cinfo.image_width, cinfo.image_height) || plan.header.scans > Image::kMaxScans ||
      !account.fits(plan.header.decodeBytes, plan.header.work))
    refuse();
  // The first scan and the pass that makes pixels are counted now, every later scan
  // as it begins (should its markers have told less than there is).
  if (!account.take(plan.header.decodeBytes) || !account.begin(plan.firstScanWork + plan.outputWork)) refuse();
  progress.counted = cinfo.input_scan_number;
  cinfo.progress = &progress.mgr;
  // The decoder's own coefficients within what was counted: beyond them it keeps
  // only buffers of a few rows.
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(
      plan.coefficientBytes + (1u << 20) + std::uint64_t(cinfo.image_width) * cinfo.num_components * 128, LONG_MAX));
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  surface = newSurface(w, h);
  row = static_cast<JSAMPLE*>(std::malloc(std::size_t(w) * 3));
  if (!surface || !row) refuse();
  cairo_surface_flush(surface);
  unsigned char* px = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo, rows, 1);
    auto* out = reinterpret_cast<std::uint32_t*>(px + std::size_t(y) * stride);
    for (int x = 0; x < w; ++x) out[x] = premultiply(row[x * 3], row[x * 3 + 1], row[x * 3 + 2], 255);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  cairo_surface_mark_dirty(surface);
  return surface;
}

bool encodeJpeg(cairo_surface_t* s, int quality, Bytes& out) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = quietErrors(err);
  unsigned char* volatile buffer = nullptr;
  unsigned long size = 0;
  JSAMPLE* volatile row = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    std::free(row);
    return false;
  }
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  jpeg_mem_dest(&cinfo, &buf, &size);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  row = static_cast<JSAMPLE*>(std::malloc(std::size_t(w) * 3));
  cairo_surface_flush(s);
  const unsigned char* px = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  while (cinfo.next_scanline < cinfo.image_height) {
    auto* in = reinterpret_cast<const std::uint32_t*>(px + std::size_t(cinfo.next_scanline) * stride);
    for (int x = 0; x < w; ++x) {
      // Premultiplied over black: the colour channels as stored.
      row[x * 3] = (in[x] >> 16) & 0xFF;
      row[x * 3 + 1] = (in[x] >> 8) & 0xFF;
      row[x * 3 + 2] = in[x] & 0xFF;
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  buffer = buf;
  out.assign(buf, buf + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  std::free(row);
  return true;
}

// ---- GIF (giflib) ----
struct GifCursor {
  Data data;
  std::size_t pos;
};

int gifRead(GifFileType* gif, GifByteType* out, int length) {
  auto* c = static_cast<GifCursor*>(gif->UserData);
  std::size_t n = std::min<std::size_t>(std::size_t(std::max(length, 0)), c->data.size() - c->pos);
  std::memcpy(out, c->data.data() + c->pos, n);
  c->pos += n;
  return static_cast<int>(n);
}

// A GIF opened on bytes in memory (gif is null when its header does not read),
// closed with the reader.
struct GifReader {
  GifCursor cur;
  GifFileType* gif = nullptr;
  explicit GifReader(Data data) : cur{data, 0} {
    int error = 0;
    gif = DGifOpen(&cur, gifRead, &error);
  }
  ~GifReader() {
    int e = 0;
    if (gif) DGifCloseFile(gif, &e);
  }
  GifReader(const GifReader&) = delete;
  GifReader& operator=(const GifReader&) = delete;
};

// Reads an extension's blocks; a graphics control block's values go into `gcb`.
bool readGifExtension(GifFileType* gif, GraphicsControlBlock* gcb) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (gcb && code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) DGifExtensionToGCB(block[0], block + 1, gcb);
  while (block)
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  return true;
}

// Reads the next frame's description. giflib also keeps a record of every frame
// described so far, its array grown by one at each frame: for an animation of a
// thousand frames, a thousand reallocations of up to 56 KB whose remains stay in the
// decoding thread's own caches (a server's worker, one of many) after the decode. We
// read each frame as it comes and never use those records, so each goes at once.
bool readGifFrameDesc(GifFileType* gif) {
  if (DGifGetImageDesc(gif) != GIF_OK) return false;
  GifFreeSavedImages(gif);
  gif->SavedImages = nullptr;
  gif->ImageCount = 0;
  return true;
}

// A frame's place on the screen, cut to it: no rows and no columns when the frame
// lies wholly off the screen (right of it or below it), however many it has.
struct GifArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  GifArea(const GifImageDesc& desc, int screenWidth, int screenHeight)
      : x0(std::min(std::max(desc.Left, 0), screenWidth)),
        y0(std::min(std::max(desc.Top, 0), screenHeight)),
        x1(std::min(std::max(desc.Left, 0) + std::max(desc.Width, 0), screenWidth)),
        y1(std::min(std::max(desc.Top, 0) + std::max(desc.Height, 0), screenHeight)) {
    if (x1 <= x0 || y1 <= y0) *this = GifArea();
  }
  GifArea() = default;
  std::uint64_t pixels() const { return std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0); }
};

// A GIF's screen and frames from their headers, read through to its trailer: each
// frame's compressed pixels are passed over as they stand, never decoded. What
// decoding it holds: every frame's surface of the screen's size, and the largest
// area a frame restores when it goes; its work: each frame's pixels, the screen it
// is drawn on, and a restoring frame's area kept and put back. `framesFit`: every
// frame is within the per-frame budget.
bool gifHeader(Data data, ImageHeader& header, bool* framesFit = nullptr) {
  GifReader reader(data);
  GifFileType* gif = reader.gif;
  if (!gif) return false;
  header.width = gif->SWidth;
  header.height = gif->SHeight;
  header.frames = 0;
  if (framesFit) *framesFit = true;
  const long long area = static_cast<long long>(gif->SWidth) * gif->SHeight;
  const std::uint64_t frameBytes = surfaceBytes(gif->SWidth, gif->SHeight);
  std::uint64_t restored = 0;
  GraphicsControlBlock gcb{};
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) != GIF_OK) return false;
    if (record == TERMINATE_RECORD_TYPE) {
      // The screen is taken before any frame is read, whether one comes or not.
      header.decodedPixels = std::max(header.decodedPixels, area);
      header.decodeBytes = header.frames > 0 ? header.frames * frameBytes + 4 * restored : 0;
      return true;
    }
    if (record == EXTENSION_RECORD_TYPE) {
      if (!readGifExtension(gif, &gcb)) return false;
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (!readGifFrameDesc(gif)) return false;
    const long long pixels = static_cast<long long>(gif->Image.Width) * gif->Image.Height + area;
    header.decodedPixels += pixels;
    header.work += std::uint64_t(pixels);
    if (framesFit && !withinBudget(gif->Image.Width, gif->Image.Height)) *framesFit = false;
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      const std::uint64_t kept = GifArea(gif->Image, gif->SWidth, gif->SHeight).pixels();
      restored = std::max(restored, kept);
      header.work += 2 * kept;
    }
    gcb = GraphicsControlBlock{};
    if (++header.frames > Image::kMaxFrames) {
      header.decodeBytes = header.frames * frameBytes + 4 * restored;
      return true;
    }
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
    while (block)
      if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  }
}

std::string readFileBytes(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return ok ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

}  // namespace

// A GIF's frames drawn one after another, each on a copy of the one before with
// that one's disposal done: a frame's control block may clear its area when it goes,
// or restore what was there before it (kept for that area alone). What the headers
// refuse (a screen or frame past the budget, no frame, too many, no trailer, more
// memory than the decode may hold) is refused before any frame's pixels are taken;
// then every frame's surface is taken at once.
class ImageDecoding {
 public:
  static ImageRef gif(Data data, double scale, DecodeAccount& account) {
    ImageHeader header;
    bool framesFit = false;
    if (!gifHeader(data, header, &framesFit)) return nullptr;
    const int W = header.width, H = header.height;
    if (!withinBudget(W, H) || !framesFit || header.frames < 1 || header.frames > Image::kMaxFrames ||
        header.decodedPixels > Image::kMaxAnimationPixels || !account.fits(header.decodeBytes, header.work))
      return nullptr;
    if (!account.take(header.decodeBytes) || !account.begin(header.work)) return nullptr;
    GifReader reader(data);
    GifFileType* gif = reader.gif;
    if (!gif) return nullptr;
    PixelStore store(std::uint64_t(header.frames) * surfaceBytes(W, H));
    std::vector<ImageRef> frames;
    std::vector<double> durations;
    std::vector<GifPixelType> line;
    std::vector<std::uint32_t> restored;  // what a frame that restores it covered
    cairo_surface_t* previous = nullptr;
    GifArea previousArea;
    int previousDisposal = DISPOSAL_UNSPECIFIED;
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    for (;;) {
      GifRecordType record;
      if (DGifGetRecordType(gif, &record) != GIF_OK) return nullptr;
      if (record == TERMINATE_RECORD_TYPE) break;
      if (record == EXTENSION_RECORD_TYPE) {
        if (!readGifExtension(gif, &gcb)) return nullptr;
        continue;
      }
      if (record != IMAGE_DESC_RECORD_TYPE) continue;
      if (!readGifFrameDesc(gif)) return nullptr;
      const GifImageDesc& desc = gif->Image;
      if (static_cast<int>(frames.size()) >= header.frames) return nullptr;  // not the GIF its headers were
      cairo_surface_t* s = store.surface(W, H);
      if (!s) return nullptr;
      cairo_surface_flush(s);
      unsigned char* px = cairo_image_surface_get_data(s);
      const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(s));
      auto pixel = [px, stride](int x, int y) { return reinterpret_cast<std::uint32_t*>(px + y * stride) + x; };
      // The screen as the frame before left it.
      if (previous) {
        std::memcpy(px, cairo_image_surface_get_data(previous), stride * H);
        const GifArea& a = previousArea;
        const std::size_t width = std::size_t(a.x1 - a.x0) * 4;
        if (previousDisposal == DISPOSE_BACKGROUND) {
          for (int y = a.y0; y < a.y1; ++y) std::memset(pixel(a.x0, y), 0, width);
        } else if (previousDisposal == DISPOSE_PREVIOUS) {
          for (int y = a.y0; y < a.y1; ++y) std::memcpy(pixel(a.x0, y), &restored[std::size_t(y - a.y0) * (width / 4)], width);
        }
      } else {
        std::memset(px, 0, stride * H);
      }
      const GifArea area(desc, W, H);
      if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        const std::size_t width = std::size_t(area.x1 - area.x0);
        restored.resize(area.pixels());
        for (int y = area.y0; y < area.y1; ++y)
          std::memcpy(&restored[std::size_t(y - area.y0) * width], pixel(area.x0, y), width * 4);
      }
      if (!drawFrame(gif, desc, gcb, W, H, line, pixel)) {
        cairo_surface_destroy(s);
        return nullptr;
      }
      cairo_surface_mark_dirty(s);
      frames.push_back(std::make_shared<Image>(s, scale));
      cairo_surface_destroy(s);
      previous = s;  // held by its frame
      previousArea = area;
      previousDisposal = gcb.DisposalMode;
      // A delay of 0 or 0.01 s is shown as 0.1 s, as browsers and image viewers do.
      durations.push_back(gcb.DelayTime <= 1 ? 0.1 : gcb.DelayTime / 100.0);
      // A control block applies to the one frame that follows it.
      gcb = GraphicsControlBlock{};
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    }
    if (frames.empty()) return nullptr;
    if (frames.size() == 1) return frames[0];
    double total = 0;
    for (double d : durations) total += d;
    auto result = std::make_shared<Image>(frames[0]->surface(), scale);
    result->frames_ = std::move(frames);
    result->frameDurations_ = std::move(durations);
    result->duration_ = total;
    return result;
  }

 private:
  // A frame's pixels, read a row at a time in the order they come (an interlaced
  // frame in four passes), drawn where they fall on the screen: a transparent index,
  // or one past the colour table, leaves what is under it.
  template <typename Pixel>
  static bool drawFrame(GifFileType* gif, const GifImageDesc& desc, const GraphicsControlBlock& gcb, int W, int H,
                        std::vector<GifPixelType>& line, const Pixel& pixel) {
    const int fx = desc.Left, fy = desc.Top, fw = desc.Width, fh = desc.Height;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    line.resize(std::size_t(std::max(fw, 1)));
    auto row = [&](int y) {
      if (DGifGetLine(gif, line.data(), fw) != GIF_OK) return false;
      const int cy = fy + y;
      if (!map || cy < 0 || cy >= H) return true;
      for (int x = 0; x < fw; ++x) {
        const int cx = fx + x, idx = line[std::size_t(x)];
        if (cx < 0 || cx >= W || idx == gcb.TransparentColor || idx >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[idx];
        *pixel(cx, cy) = premultiply(c.Red, c.Green, c.Blue, 255);
      }
      return true;
    };
    if (!desc.Interlace) {
      for (int y = 0; y < fh; ++y)
        if (!row(y)) return false;
      return true;
    }
    static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < fh; y += step[pass])
        if (!row(y)) return false;
    return true;
  }
};

Image::Image(cairo_surface_t* surface, double scale) : surface_(cairo_surface_reference(surface)), scale_(scale > 0 ? scale : 1) {}

Image::~Image() { cairo_surface_destroy(surface_); }

std::size_t Image::mappedPixelBytes() { return g_mappedPixelBytes.load(); }

void Image::failNextPagesAttachForTesting() { g_failNextPagesAttach = true; }

ImageFormat Image::formatOf(const Bytes& data) { return formatOf(data.data(), data.size()); }

ImageFormat Image::formatOf(const std::uint8_t* bytes, std::size_t size) {
  Data data(bytes, size);
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8) return ImageFormat::JPEG;
  if (data.size() >= 8 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G') return ImageFormat::PNG;
  if (data.size() >= 6 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F') return ImageFormat::GIF;
  if (data.size() >= 4 && ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) return ImageFormat::TIFF;
  return ImageFormat::Unknown;
}

std::optional<ImageHeader> Image::headerOf(const Bytes& data) { return headerOf(data.data(), data.size()); }

std::optional<ImageHeader> Image::headerOf(const std::uint8_t* bytes, std::size_t size) {
  Data data(bytes, size);
  ImageHeader header;
  header.format = formatOf(bytes, size);
  switch (header.format) {
    case ImageFormat::PNG:
      // The header chunk must come first: signature, length, "IHDR", width, height.
      if (data.size() < 24 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) return std::nullopt;
      header.width = static_cast<int>(std::min<std::uint32_t>(bigEndian32(data, 16), INT_MAX));
      header.height = static_cast<int>(std::min<std::uint32_t>(bigEndian32(data, 20), INT_MAX));
      header.decodedPixels = static_cast<long long>(header.width) * header.height;
      header.decodeBytes = 4 * std::uint64_t(header.width) * std::uint64_t(header.height);
      return header;
    case ImageFormat::JPEG:
      if (!jpegHeader(data, header)) return std::nullopt;
      return header;
    case ImageFormat::GIF:
      if (!gifHeader(data, header)) return std::nullopt;
      return header;
    default: return std::nullopt;
  }
}

ImageRef Image::fromData(const Bytes& data, double scale, DecodeStats* stats, const DecodeLimits& limits) {
  return fromData(data.data(), data.size(), scale, stats, limits);
}

ImageRef Image::fromData(const std::uint8_t* bytes, std::size_t size, double scale, DecodeStats* stats,
                         const DecodeLimits& limits) {
  Data data(bytes, size);
  DecodeAccount account(limits, stats);
  cairo_surface_t* s = nullptr;
  switch (formatOf(bytes, size)) {
    case ImageFormat::PNG: s = decodePng(data, account); break;
    case ImageFormat::JPEG: s = decodeJpeg(data, account); break;
    case ImageFormat::GIF: return ImageDecoding::gif(data, scale, account);
    default: return nullptr;
  }
  if (!s) return nullptr;
  auto img = std::make_shared<Image>(s, scale);
  cairo_surface_destroy(s);
  return img;
}

ImageRef Image::fromFile(const std::string& path) {
  bool ok = false;
  std::string bytes = readFileBytes(path, ok);
  if (!ok) return nullptr;
  double scale = 1;
  std::string stem = std::filesystem::path(path).stem().string();
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) scale = 2;
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) scale = 3;
  return fromData(Bytes(bytes.begin(), bytes.end()), scale);
}

namespace {
std::mutex g_namedMutex;
std::map<std::string, ImageRef>& namedCache() {
  static auto* m = new std::map<std::string, ImageRef>;
  return *m;
}
}  // namespace

ImageRef Image::named(const std::string& name) {
  if (name.empty()) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_namedMutex);
    auto it = namedCache().find(name);
    if (it != namedCache().end()) return it->second;
  }
  std::vector<std::string> candidates;
  std::filesystem::path asked(name);
  if (asked.has_extension()) {
    candidates.push_back(name);
    // "crown.png" is also the @2x picture of "crown".
    if (asked.extension() == ".png") candidates.push_back(asked.replace_extension().string() + "@2x.png");
  }
  for (const char* suffix : {"@2x.png", ".png", "@3x.png", ".jpg", ".gif"}) candidates.push_back(name + suffix);
  ImageRef img;
  for (auto& c : candidates) {
    if (auto p = resourcePath("images/" + c)) {
      img = fromFile(*p);
      if (img) break;
    }
  }
  if (img) {
    std::lock_guard<std::mutex> lock(g_namedMutex);
    namedCache()[name] = img;
  }
  return img;
}

void Image::clearNamedCache() {
  std::lock_guard<std::mutex> lock(g_namedMutex);
  namedCache().clear();
}

ImageRef Image::filled(Color color, Size size, double scale) {
  ImageContext ctx(size, false, scale);
  ctx.context().setFillColor(color);
  ctx.context().fillRect(Rect{{0, 0}, size});
  return ctx.image();
}

ImageRef Image::animated(std::vector<ImageRef> frames, double duration) {
  frames.erase(std::remove(frames.begin(), frames.end(), nullptr), frames.end());
  if (frames.empty()) return nullptr;
  auto img = std::make_shared<Image>(frames[0]->surface(), frames[0]->scale());
  double each = duration / double(frames.size());
  img->frameDurations_.assign(frames.size(), each);
  img->frames_ = std::move(frames);
  img->duration_ = duration;
  return img;
}

int Image::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

Size Image::size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }

Color Image::pixelAt(int px, int py) const {
  if (px < 0 || py < 0 || px >= pixelWidth() || py >= pixelHeight()) return Color::clear();
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + std::size_t(py) * stride + std::size_t(px) * 4);
  unsigned a = v >> 24, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  if (a == 0) return Color::clear();
  auto un = [a](unsigned c) { return std::min(255u, (c * 255 + a / 2) / a); };
  return Color::rgb255(int(un(r)), int(un(g)), int(un(b)), a / 255.0);
}

ImageRef Image::resizableImageWithCapInsets(const EdgeInsets& insets, ResizingMode mode) const {
  auto img = std::make_shared<Image>(surface_, scale_);
  img->frames_ = frames_;
  img->frameDurations_ = frameDurations_;
  img->duration_ = duration_;
  img->capInsets_ = insets;
  img->resizingMode_ = mode;
  return img;
}

ImageRef Image::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const {
  Size s = size();
  EdgeInsets e;
  e.left = leftCapWidth;
  e.top = topCapHeight;
  e.right = leftCapWidth > 0 ? std::max(0.0, s.width - leftCapWidth - 1) : 0;
  e.bottom = topCapHeight > 0 ? std::max(0.0, s.height - topCapHeight - 1) : 0;
  return resizableImageWithCapInsets(e, ResizingMode::Stretch);
}

Bytes Image::pngData() const {
  Bytes out;
  if (cairo_surface_write_to_png_stream(surface_, writeChunk, &out) != CAIRO_STATUS_SUCCESS) return {};
  return out;
}

Bytes Image::jpegData(double quality) const {
  int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  Bytes out;
  if (!encodeJpeg(surface_, std::max(q, 1), out)) return {};
  return out;
}

bool Image::writePNG(const std::string& path) const {
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

ImageRef Image::scaledToSize(Size size, double scale) const {
  ImageContext ctx(size, false, scale);
  ctx.context().drawImage(*this, Rect{{0, 0}, size});
  return ctx.image();
}

ImageRef Image::clippedToEllipse(double scale) const {
  Size s = size();
  ImageContext ctx(s, false, scale);
  ctx.context().clipToEllipse(Rect{{0, 0}, s});
  ctx.context().drawImage(*this, Rect{{0, 0}, s});
  return ctx.image();
}

std::string Image::description() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "<UIImage: %s>, {%g, %g}", addressString().c_str(), size().width, size().height);
  return buf;
}

}  // namespace os::gfx
