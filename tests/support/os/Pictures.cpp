#include "tests/support/os/Pictures.h"

#include <png.h>

#include <cstdint>
#include <vector>

#include "os/gfx/Color.h"
#include "os/gfx/Image.h"

namespace px::test {

namespace {

void put16le(os::Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void pngWrite(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<os::Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}
void pngFlush(png_structp) {}

}  // namespace

os::Bytes gifOfScreen(int w, int h, int frames) {
  os::Bytes b{'G', 'I', 'F', '8', '9', 'a'};
  put16le(b, w);
  put16le(b, h);
  b.insert(b.end(), {0x80, 0, 0});  // a global colour table of two entries
  b.insert(b.end(), {255, 0, 0, 0, 0, 0});
  for (int f = 0; f < frames; ++f) {
    b.push_back(0x2C);
    for (int v : {0, 0, 1, 1}) put16le(b, v);
    b.push_back(0);
    b.insert(b.end(), {0x02, 0x02, 0x44, 0x01, 0x00});  // one pixel, LZW
  }
  b.push_back(0x3B);
  return b;
}

os::Bytes jpegDeclaring(int w, int h) {
  os::Bytes b = os::gfx::Image::filled(os::gfx::Color::red(), {8, 8})->jpegData(0.9);
  for (std::size_t i = 0; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      b[i + 5] = static_cast<std::uint8_t>(h >> 8);
      b[i + 6] = static_cast<std::uint8_t>(h & 0xFF);
      b[i + 7] = static_cast<std::uint8_t>(w >> 8);
      b[i + 8] = static_cast<std::uint8_t>(w & 0xFF);
      break;
    }
  }
  return b;
}

os::Bytes pngOfBlack(int w, int h) {
  os::Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(w), 0);
  for (int y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace px::test
