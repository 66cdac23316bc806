// A bounded fuzz run of each reader that takes outside input: its corpus first (every
// input that once broke a reader stays there), then seeded mutations of the corpus
// until the iteration or time budget is spent. The seed is fixed, so a run repeats
// exactly; PX_FUZZ_SEED, PX_FUZZ_ITERATIONS and PX_FUZZ_SECONDS change the budget
// for a longer run by hand (see README.md).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "tests/app/fuzz/Mutator.h"
#include "tests/app/fuzz/Targets.h"

namespace {

namespace fs = std::filesystem;

std::uint64_t setting(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The input being checked, kept where the sanitizers' report hooks (below) can save
// it: a crash leaves fuzz-crash-<target>.bin in the working folder, ready for the corpus.
std::string gCrashPath;
std::string gCurrent;

void saveCurrentInput() {
  int fd = ::open(gCrashPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, gCurrent.data(), gCurrent.size());
  ::close(fd);
  static const char note[] = "fuzz: the input that crashed was saved as fuzz-crash-<target>.bin\n";
  [[maybe_unused]] auto m = ::write(2, note, sizeof note - 1);
}

std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s.substr(0, 300)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return s.size() > 300 ? out + "..." : out;
}

std::vector<std::pair<std::string, std::string>> loadCorpus(const std::string& target) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(PX_SOURCE_DIR) / "tests/app/fuzz/corpus" / target, ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files.emplace_back(e.path().filename().string(), ss.str());
  }
  std::sort(files.begin(), files.end());  // the same order everywhere, so runs repeat
  return files;
}

class Fuzz : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(Fuzz, CorpusAndSeededMutationsKeepTheReadersPromises) {
  const fuzz::Target& target = GetParam();
  gCrashPath = "fuzz-crash-" + target.name + ".bin";

  auto corpus = loadCorpus(target.name);
  ASSERT_FALSE(corpus.empty()) << "no corpus in tests/app/fuzz/corpus/" << target.name;
  std::vector<std::string> pool;
  for (const auto& [file, input] : corpus) {
    gCurrent = input;
    auto o = target.check(input);
    EXPECT_EQ(o.failure, "") << "corpus file " << file;
    pool.push_back(input);
  }

  const std::uint64_t seed = setting("PX_FUZZ_SEED", 13);
  const std::uint64_t iterations = setting("PX_FUZZ_ITERATIONS", 200000);
  const auto budget = std::chrono::seconds(setting("PX_FUZZ_SECONDS", 4));
  const auto start = std::chrono::steady_clock::now();
  // Each target gets a stream of its own, so adding a target changes no other's run.
  fuzz::Mutator mutator(seed ^ std::hash<std::string>{}(target.name));
  const std::size_t corpusSize = pool.size();
  std::uint64_t i = 0;
  for (; i < iterations; ++i) {
    if (i % 256 == 0 && std::chrono::steady_clock::now() - start > budget) break;
    gCurrent = mutator.mutate(pool[mutator.below(pool.size())], pool, target.dictionary);
    auto o = target.check(gCurrent);
    if (!o.failure.empty()) {
      std::ofstream(gCrashPath, std::ios::binary) << gCurrent;
      FAIL() << o.failure << "\n  input: " << printable(gCurrent) << "\n  (seed " << seed << ", iteration " << i
             << "; saved as " << gCrashPath << ")";
    }
    // Accepted inputs are kept to build on: mutations of valid documents reach
    // deeper than mutations of the corpus alone.
    if (o.accepted) {
      if (pool.size() < corpusSize + 2000) pool.push_back(gCurrent);
      else pool[corpusSize + mutator.below(2000)] = gCurrent;
    }
  }
  RecordProperty("iterations", static_cast<int>(i));
  std::printf("%s: %llu inputs, %zu kept\n", target.name.c_str(), static_cast<unsigned long long>(i), pool.size());
}

INSTANTIATE_TEST_SUITE_P(Readers, Fuzz, ::testing::ValuesIn(fuzz::targets()),
                         [](const ::testing::TestParamInfo<fuzz::Target>& info) { return info.param.name; });

}  // namespace

// Hooks the sanitizer runtimes call (when present) as they report an error, before
// the process ends; without sanitizers nothing calls them.
extern "C" void __asan_on_error() {
  if (!gCrashPath.empty()) saveCurrentInput();
}
extern "C" void __ubsan_on_report() {
  if (!gCrashPath.empty()) saveCurrentInput();
}
