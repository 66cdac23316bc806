#include "devserver/world/SamplePictures.h"

#include <zlib.h>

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

}  // namespace devserver::world
