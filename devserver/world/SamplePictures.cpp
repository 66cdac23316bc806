/*
 * Makes the sample world's pictures as PNG bytes held in a std::string. One path writes the PNG
 * format by hand: a pixel callback fills raw rows, zlib packs them, and small helpers wrap the
 * result in chunks. Another draws a letter with cairo and pango and lets cairo encode it through a
 * callback that collects the bytes. The last reads a ready picture from the resource folder
 * compiled into the program. No path keeps state between calls.
 */
#include "devserver/world/SamplePictures.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

namespace devserver::world {

namespace {

void be32(std::string& s, unsigned long v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (i * 8)) & 0xff));
}

// The length counts the data alone, while the CRC covers the type and the data. IEND, with no
// data, thus has length 0 and a CRC over its four letters. `type` must have four characters to
// read.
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
    // Each row takes 1 + 3 * w bytes: a 2 by 2 picture gives 14 bytes before compression.
    raw.push_back(0);  // no filter
    for (int x = 0; x < w; ++x)
      for (int c : pixel(x, y)) raw.push_back(static_cast<char>(c));
  }
  // The bound is the worst case; compress then puts the real length in zlen, and the string is cut
  // to it.
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::string z(zlen, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(zlen);
  std::string ihdr;
  be32(ihdr, static_cast<unsigned long>(w));
  be32(ihdr, static_cast<unsigned long>(h));
  // The explicit length keeps the zero bytes, which would otherwise end the literal early.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string out("\x89PNG\r\n\x1a\n", 8);
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

namespace {

// Cairo may hand over the picture in several pieces, so each is appended to the string behind
// `closure`.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The first character of a UTF-8 text.
std::string firstCharacter(const std::string& text) {
  if (text.empty()) return "?";
  unsigned char c = static_cast<unsigned char>(text[0]);
  // The lead byte gives the length: 0xE6, which starts "演", means 3 bytes. The min below keeps a
  // cut-off text within its end.
  std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return text.substr(0, std::min(n, text.size()));
}

}  // namespace

std::string sampleFacePng(const std::string& uid, const std::string& name, int size) {
  static const unsigned colours[] = {0xFF6B81, 0x4FC3F7, 0x8FD16A, 0xF7A13E, 0x7E7CF5, 0x26C6DA, 0xEF5350, 0xAB47BC};
  unsigned long sum = 0;
  // The same uid always gets the same colour: "10" sums to 49 * 31 + 48 = 1567, and 1567 % 8 picks
  // entry 7. The unsigned cast keeps the sum the same whether or not char is signed.
  for (char ch : uid) sum = sum * 31 + static_cast<unsigned char>(ch);
  unsigned colour = colours[sum % (sizeof colours / sizeof colours[0])];
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0, (colour & 0xff) / 255.0);
  cairo_paint(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei Bold");
  pango_font_description_set_absolute_size(font, size * 0.5 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  std::string initial = firstCharacter(name);
  pango_layout_set_text(layout, initial.c_str(), -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // Centres the logical box, taking off its own offset: at size 160, a box 80 wide with offset 0
  // starts at x = 40.
  cairo_move_to(cr, (size - logical.width) / 2.0 - logical.x, (size - logical.height) / 2.0 - logical.y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(surface, appendBytes, &png);
  cairo_surface_destroy(surface);
  return png;
}

std::string sampleArtwork(const std::string& relativePath) {
#ifdef PX_RESOURCE_DIR
  std::ifstream in(std::string(PX_RESOURCE_DIR) + "/sample/" + relativePath, std::ios::binary);
  // A missing file gives the same "" as a build without the resource folder.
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
