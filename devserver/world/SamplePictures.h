#pragma once
// Pictures the sample world serves, encoded by hand (the devserver has zlib but no
// picture library).

#include <array>
#include <functional>
#include <string>

namespace devserver::world {

// An 8-bit RGB PNG of w by h whose pixel at (x, y) is `pixel(x, y)`.
std::string samplePng(int w, int h, const std::function<std::array<int, 3>(int x, int y)>& pixel);

}  // namespace devserver::world
