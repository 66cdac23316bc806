#pragma once
// os::gfx::Image — a bitmap in points with a scale (the platform's image object).
//
// Pixels are kept as a Cairo ARGB32 surface (premultiplied alpha). An image may be
// animated (GIF, or built from frames): `frames()` then holds the frames and
// `duration()` the total time; the image itself shows the first frame. An image may
// carry cap insets: drawn larger than its size, the middle stretches or tiles and
// the caps keep their size.

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/core/Object.h"
#include "os/core/Value.h"
#include "os/gfx/Color.h"

namespace os::gfx {

class Image;
using ImageRef = std::shared_ptr<Image>;

enum class ImageFormat { Unknown, JPEG, PNG, GIF, TIFF };

// What a picture's headers declare (for a GIF, each frame's), read without decoding
// any pixels.
struct ImageHeader {
  ImageFormat format = ImageFormat::Unknown;
  int width = 0, height = 0;  // pixels (a GIF's screen)
  int frames = 1;
  // The pixels decoding it takes: its size, or for a GIF each frame's own pixels and
  // the screen it is drawn onto, summed over its frames, and at least its screen (a
  // GIF of no frame still has one to draw on).
  long long decodedPixels = 0;
  // The most memory decoding it holds at once: its pixels (every frame's) and what
  // the decoder works in beside them in proportion to them (a progressive or
  // multi-scan JPEG's coefficients, the area a GIF's frame restores when it goes).
  // Buffers of a row or two are not counted. 0 for a GIF of no frame.
  std::uint64_t decodeBytes = 0;
  // For a JPEG, its scans (read from its markers) and the work decoding it takes:
  // each scan's samples (its components' blocks of 64) and the pass that makes the
  // picture's samples pixels. For a GIF, the work of its frames: each frame's own
  // pixels, the screen it is drawn onto, and the area a restoring frame keeps and
  // puts back. 0 for a PNG, whose work its bytes and pixels bound.
  int scans = 0;
  std::uint64_t work = 0;
};
// What one decode may take: the memory it holds at once and its work, each counted as
// ImageHeader counts them. By default the largest picture's pixels twice over
// (128 MB), and sixteen passes over them (a progressive JPEG of the largest size
// takes about ten).
struct DecodeLimits {
  std::uint64_t maxBytes = 2ull * 4096 * 4096 * 4;
  std::uint64_t maxWork = 16ull * 4096 * 4096;
};
// What a decode took: the bytes of image data a PNG's decode inflated (its rows,
// filter bytes included; whatever it inflated before it refused the picture); the
// most working memory it held at once, each piece counted before it was taken (the
// most of several decodes); the work it began, each JPEG scan counted before any of
// it was decoded. A picture refused from its headers took nothing.
struct DecodeStats {
  std::uint64_t bytesInflated = 0;
  std::uint64_t peakBytes = 0;
  std::uint64_t work = 0;
};
enum class ResizingMode { Tile = 0, Stretch = 1 };

class Image : public os::Object {
 public:
  // Takes a reference to the surface (an ARGB32 image surface).
  Image(cairo_surface_t* surface, double scale);
  ~Image() override;

  // What a picture may make the decoder allocate, checked from its header (and for a
  // GIF from each frame's header) before any pixels are: a side of at most
  // kMaxDimension pixels, at most kMaxPixels pixels a frame, and for an animation at
  // most kMaxFrames frames and kMaxAnimationPixels pixels over all its frames. A
  // decode's whole working memory is within DecodeLimits besides.
  static constexpr int kMaxDimension = 32767;  // Cairo's own limit
  static constexpr long long kMaxPixels = 4096LL * 4096;
  static constexpr long long kMaxAnimationPixels = 2 * kMaxPixels;
  static constexpr int kMaxFrames = 1000;
  // A progressive JPEG may carry any number of scans, each a pass over the whole
  // picture: past this many it is refused rather than decoded for minutes.
  static constexpr int kMaxScans = 200;

  // Decoding (PNG, JPEG, GIF; a GIF with several frames becomes an animated image).
  // Nothing for data that does not decode or is past the limits above or `limits`.
  // What decoding costs is bounded by what the headers declare (and, for passing over
  // the bytes, by their count), and what the headers refuse is refused before any
  // pixel memory is taken: a GIF is read through to its trailer first, a JPEG's scans
  // are counted from its markers first, and one whose scans would take more work
  // than `limits` allow (or more than 200 scans) is refused before its first is
  // decoded. A PNG whose image data inflates to more than the rows its header
  // declares, or goes on after its stream, is refused once it is past them, its image
  // data is inflated once, and its compressed side chunks (texts, profiles) are never
  // inflated. A picture's pixels, all its frames' together, are pages of their own
  // when they come to a megabyte or more, given back to the system when the last of
  // them goes. Safe on any thread. `stats`, when given, adds up what the decode took.
  static ImageRef fromData(const Bytes& data, double scale = 1, DecodeStats* stats = nullptr,
                           const DecodeLimits& limits = {});
  // The same for bytes kept elsewhere, read where they are.
  static ImageRef fromData(const std::uint8_t* data, std::size_t size, double scale = 1, DecodeStats* stats = nullptr,
                           const DecodeLimits& limits = {});
  // A file; "name@2x.png" files get scale 2 (and @3x scale 3).
  static ImageRef fromFile(const std::string& path);
  // A bundled picture by name, through a process-wide cache: tries
  // "<name>@2x.png", "<name>.png", "<name>@3x.png", "<name>.jpg", "<name>.gif" (and the
  // name as given when it has an extension) under the resources' "images" folder.
  // Nothing for an unknown name.
  static ImageRef named(const std::string& name);
  static void clearNamedCache();
  // An image of the size (in points) filled with the colour.
  static ImageRef filled(Color color, Size size, double scale = 1);
  // An animated image: the frames shown one after another over `duration` seconds.
  static ImageRef animated(std::vector<ImageRef> frames, double duration);

  // The bytes of pixels all pictures now hold in pages of their own (a picture whose
  // frames come to a megabyte of pixels or more): they go back to the system when
  // their pictures go.
  static std::size_t mappedPixelBytes();
  // The next picture given pages of its own fails as if its pages could not be
  // attached to its surface (a test of that path).
  static void failNextPagesAttachForTesting();

  static ImageFormat formatOf(const Bytes& data);
  static ImageFormat formatOf(const std::uint8_t* data, std::size_t size);
  // The headers of a PNG, JPEG or GIF; nothing for other data or headers that do not
  // read (a GIF cut before its trailer). A GIF's frames are counted up to one past
  // kMaxFrames.
  static std::optional<ImageHeader> headerOf(const Bytes& data);
  static std::optional<ImageHeader> headerOf(const std::uint8_t* data, std::size_t size);

  Size size() const;  // points
  double width() const { return size().width; }
  double height() const { return size().height; }
  double scale() const { return scale_; }
  int pixelWidth() const;
  int pixelHeight() const;
  cairo_surface_t* surface() const { return surface_; }

  // A pixel's colour (not premultiplied); clear outside the image.
  Color pixelAt(int px, int py) const;

  // Animation.
  const std::vector<ImageRef>& frames() const { return frames_; }
  const std::vector<double>& frameDurations() const { return frameDurations_; }
  double duration() const { return duration_; }
  bool isAnimated() const { return frames_.size() > 1; }

  // Cap insets (points) for drawing larger than the image.
  const EdgeInsets& capInsets() const { return capInsets_; }
  ResizingMode resizingMode() const { return resizingMode_; }
  ImageRef resizableImageWithCapInsets(const EdgeInsets& insets, ResizingMode mode = ResizingMode::Tile) const;
  // The older form: a one-point stretchable middle after the left and top caps.
  ImageRef stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const;

  // Encoding. Empty when the image cannot be encoded.
  Bytes pngData() const;
  // Quality from 0 to 1. Transparent pixels are composed over black, as JPEG has no alpha.
  Bytes jpegData(double quality) const;
  bool writePNG(const std::string& path) const;

  // The image drawn into the whole size (proportions not kept) at a scale.
  ImageRef scaledToSize(Size size, double scale = 1) const;
  // A copy clipped to the ellipse inscribed in its bounds, transparent outside, at a scale.
  ImageRef clippedToEllipse(double scale) const;

  std::string description() const override;

 private:
  cairo_surface_t* surface_ = nullptr;
  double scale_ = 1;
  std::vector<ImageRef> frames_;
  std::vector<double> frameDurations_;
  double duration_ = 0;
  EdgeInsets capInsets_;
  ResizingMode resizingMode_ = ResizingMode::Tile;
  friend class GraphicsContext;
  friend class ImageDecoding;
};

}  // namespace os::gfx
