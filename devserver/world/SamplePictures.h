#pragma once
// Pictures the sample world serves, encoded by hand (the devserver has zlib but no
// picture library).

#include <array>
#include <functional>
#include <string>

namespace devserver::world {

// An 8-bit RGB PNG of w by h whose pixel at (x, y) is `pixel(x, y)`.
std::string samplePng(int w, int h, const std::function<std::array<int, 3>(int x, int y)>& pixel);

// A sample user's face: the first character of the name in white on a disc of a
// colour chosen by the uid, `size` pixels square (PNG).
std::string sampleFacePng(const std::string& uid, const std::string& name, int size = 160);

// A picture the artwork generator drew for the sample world (resources/sample/...),
// or "" when there is none.
std::string sampleArtwork(const std::string& relativePath);

}  // namespace devserver::world
