#pragma once
// The names a numbered family of pictures takes: "level_%d" from 0 to 150 is
// level_0 ... level_150.

#include <cstdio>
#include <string>
#include <vector>

namespace px::test {

inline std::vector<std::string> pictureRange(const char* pattern, int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, n);
    out.push_back(name);
  }
  return out;
}

}  // namespace px::test
