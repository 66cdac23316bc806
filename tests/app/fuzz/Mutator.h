#pragma once
// A seeded byte-level mutator: the same seed gives the same inputs on every machine
// (its own generator and arithmetic, no std:: distributions, whose results vary by
// library).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : state_(seed) {}

  // A number below n (n > 0).
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

  // One to four stacked edits of `base`: bit flips, byte changes, inserted or deleted
  // runs, copied runs, tokens from `dictionary`, and splices with another entry of
  // `pool`. The result is at most maxSize bytes.
  std::string mutate(const std::string& base, const std::vector<std::string>& pool,
                     const std::vector<std::string>& dictionary, std::size_t maxSize = 4096);

 private:
  std::uint64_t next();  // splitmix64
  void editOnce(std::string& s, const std::vector<std::string>& pool, const std::vector<std::string>& dictionary);

  std::uint64_t state_;
};

}  // namespace fuzz
