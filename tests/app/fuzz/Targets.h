#pragma once
// The readers that take outside input, as fuzz targets. Each check takes any bytes,
// must not crash, and tests what its reader promises (a refused input gives no
// value; an accepted one writes and reads back the same).
//
// Adding a reader: write a check in Targets.cpp, add a row to targets(), and put a
// few typical inputs (and every input that once broke it) in corpus/<name>/.

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct Outcome {
  bool accepted = false;  // the reader took the input (the loop keeps such inputs to build on)
  std::string failure;    // empty unless a promise was broken
};

struct Target {
  std::string name;  // also the corpus folder; letters, digits and '_' only
  Outcome (*check)(std::string_view input);
  std::vector<std::string> dictionary;  // tokens the mutator puts in
};

const std::vector<Target>& targets();

}  // namespace fuzz
