#include "devserver/world/SamplePictures.h"

#include "os/gfx/AttributedString.h"
#include "os/gfx/Geometry.h"
#include "os/gfx/GraphicsContext.h"
#include "os/gfx/Image.h"
#include "os/gfx/TextLayout.h"

#include <zlib.h>

#include <algorithm>

#include <fstream>
#include <sstream>

namespace devserver::world {

namespace {

void be32(std::string& s, unsigned long v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (i * 8)) & 0xff));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  be32(out, data.size());
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(out, crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

}  // namespace

std::string samplePng(int w, int h, const std::function<std::array<int, 3>(int x, int y)>& pixel) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < w; ++x)
      for (int c : pixel(x, y)) raw.push_back(static_cast<char>(c));
  }
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::string z(zlen, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(zlen);
  std::string ihdr;
  be32(ihdr, static_cast<unsigned long>(w));
  be32(ihdr, static_cast<unsigned long>(h));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string out("\x89PNG\r\n\x1a\n", 8);
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

namespace {

// The first character of a UTF-8 text.
std::string firstCharacter(const std::string& text) {
  if (text.empty()) return "?";
  unsigned char c = static_cast<unsigned char>(text[0]);
  std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return text.substr(0, std::min(n, text.size()));
}

}  // namespace

std::string sampleFacePng(const std::string& uid, const std::string& name, int size) {
  static const unsigned colours[] = {0xFF6B81, 0x4FC3F7, 0x8FD16A, 0xF7A13E, 0x7E7CF5, 0x26C6DA, 0xEF5350, 0xAB47BC};
  unsigned long sum = 0;
  for (char ch : uid) sum = sum * 31 + static_cast<unsigned char>(ch);
  unsigned colour = colours[sum % (sizeof colours / sizeof colours[0])];
  // Drawn with the app's own text engine (its one bundled face), so a face looks the
  // same in every process that serves it.
  const double side = size;
  os::gfx::ImageContext picture({side, side}, true, 1);
  auto& ctx = picture.context();
  ctx.setFillColor(os::gfx::Color::rgb255((colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff));
  ctx.fillRect(os::gfx::makeRect(0, 0, side, side));
  os::gfx::TextAttributes attributes;
  attributes.font = os::gfx::Font::boldSystemFont(side * 0.5);
  attributes.foregroundColor = os::gfx::Color::white();
  os::gfx::AttributedString text(firstCharacter(name), attributes);
  os::Rect box = os::gfx::boundingRectWithSize(text, {side, side});
  ctx.drawText(text, os::gfx::makeRect((side - box.size.width) / 2, (side - box.size.height) / 2, box.size.width,
                                       box.size.height));
  auto image = picture.image();
  if (!image) return "";
  os::Bytes png = image->pngData();
  return std::string(png.begin(), png.end());
}

std::string sampleArtwork(const std::string& relativePath) {
#ifdef PX_RESOURCE_DIR
  std::ifstream in(std::string(PX_RESOURCE_DIR) + "/sample/" + relativePath, std::ios::binary);
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
#else
  (void)relativePath;
  return "";
#endif
}

}  // namespace devserver::world
