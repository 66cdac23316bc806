#pragma once
// Reading a recorded FLV back, tag by tag, for byte checks of what the server got.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace px::test {

struct FlvTag {
  int type = 0;  // 8 audio, 9 video, 18 script data
  std::uint32_t timestamp = 0;
  std::vector<std::uint8_t> body;
};

// The whole tags of an FLV byte stream (a partial last tag is left out).
inline std::vector<FlvTag> readFlvBytes(const std::string& d) {
  std::vector<FlvTag> tags;
  if (d.size() < 13 || d.compare(0, 3, "FLV") != 0) return tags;
  auto u = [&](std::size_t i) { return std::uint32_t(std::uint8_t(d[i])); };
  std::size_t o = (u(5) << 24 | u(6) << 16 | u(7) << 8 | u(8)) + 4;
  while (o + 11 <= d.size()) {
    FlvTag t;
    t.type = int(u(o) & 0x1F);
    std::size_t size = u(o + 1) << 16 | u(o + 2) << 8 | u(o + 3);
    t.timestamp = (u(o + 7) << 24) | (u(o + 4) << 16) | (u(o + 5) << 8) | u(o + 6);
    if (o + 11 + size > d.size()) break;
    t.body.assign(d.begin() + std::ptrdiff_t(o + 11), d.begin() + std::ptrdiff_t(o + 11 + size));
    tags.push_back(std::move(t));
    o += 11 + size + 4;
  }
  return tags;
}

inline std::vector<FlvTag> readFlvTags(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return readFlvBytes(ss.str());
}

}  // namespace px::test
