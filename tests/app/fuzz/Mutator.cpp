#include "tests/app/fuzz/Mutator.h"

#include <algorithm>

namespace fuzz {

namespace {
// Bytes that change how text readers branch: syntax, escapes, digits, signs, blanks,
// and the edges of ASCII and UTF-8.
const char kInteresting[] = "\"\\{}[],:<>/=&;#-+.eE0123456789 \t\r\nTZux!?";
const unsigned char kEdges[] = {0x00, 0x01, 0x1f, 0x7f, 0x80, 0xbf, 0xc0, 0xc2, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf8, 0xff};
}  // namespace

std::uint64_t Mutator::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::string Mutator::mutate(const std::string& base, const std::vector<std::string>& pool,
                            const std::vector<std::string>& dictionary, std::size_t maxSize) {
  std::string s = base;
  for (std::size_t n = 1 + below(4); n > 0; --n) editOnce(s, pool, dictionary);
  if (s.size() > maxSize) s.resize(maxSize);
  return s;
}

void Mutator::editOnce(std::string& s, const std::vector<std::string>& pool, const std::vector<std::string>& dictionary) {
  auto randomByte = [&]() -> char {
    switch (below(3)) {
      case 0: return kInteresting[below(sizeof kInteresting - 1)];
      case 1: return static_cast<char>(kEdges[below(sizeof kEdges)]);
      default: return static_cast<char>(below(256));
    }
  };
  switch (below(9)) {
    case 0:  // flip a bit
      if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
      return;
    case 1:  // change a byte
      if (!s.empty()) s[below(s.size())] = randomByte();
      return;
    case 2:  // insert a few bytes
      for (std::size_t n = 1 + below(4); n > 0; --n) s.insert(s.begin() + static_cast<long>(below(s.size() + 1)), randomByte());
      return;
    case 3: {  // delete a run
      if (s.empty()) return;
      std::size_t at = below(s.size());
      s.erase(at, 1 + below(std::min<std::size_t>(16, s.size() - at)));
      return;
    }
    case 4: {  // copy a run elsewhere (repeats nest containers and lengthen numbers)
      if (s.empty()) return;
      std::size_t at = below(s.size());
      std::string run = s.substr(at, 1 + below(std::min<std::size_t>(64, s.size() - at)));
      for (std::size_t n = 1 + below(3); n > 0; --n) s.insert(below(s.size() + 1), run);
      return;
    }
    case 5:
    case 6: {  // put in a token, or overwrite with one
      if (dictionary.empty()) return;
      const std::string& token = dictionary[below(dictionary.size())];
      std::size_t at = below(s.size() + 1);
      if (below(2) && at < s.size()) s.erase(at, std::min(token.size(), s.size() - at));
      s.insert(at, token);
      return;
    }
    case 7: {  // splice: this input's head, another's tail
      if (pool.empty()) return;
      const std::string& other = pool[below(pool.size())];
      s = s.substr(0, below(s.size() + 1)) + other.substr(below(other.size() + 1));
      return;
    }
    default:  // cut the end off
      if (!s.empty()) s.resize(below(s.size()));
      return;
  }
}

}  // namespace fuzz
