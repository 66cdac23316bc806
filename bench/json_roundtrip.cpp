// JSON text -> os::Value -> JSON text on a burst of room-message-sized objects, side
// by side with RapidJSON's own document parse (and write) of the same corpus.
//
//   cmake --preset release && cmake --build --preset release --target pexora_bench_json_roundtrip
//   build/release/bench/pexora_bench_json_roundtrip

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

#include "os/core/Json.h"

namespace {

// Built on the first call and kept for the rest of the process, so both benchmarks parse the very
// same 4,000 strings.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 4000; ++i) {
      // The moduli vary the digits while the shape stays fixed: i = 10 gives roomType 1, uid
      // "100010", level 10 and combo 3.
      out.push_back(R"({"type":30,"body":{"roomType":)" + std::to_string(i % 9) + R"(,"uid":")" +
                    std::to_string(100000 + i) + R"(","nickname":"观众)" + std::to_string(i) +
                    R"(","level":)" + std::to_string(i % 100) +
                    R"(,"content":"主播好棒！今天的直播真精彩 )" + std::to_string(i) +
                    R"(","giftId":12,"count":1,"combo":)" + std::to_string(i % 7) +
                    R"(,"avatar":"http://img.example.invalid/head/)" + std::to_string(i) +
                    R"(.jpg","vip":true,"ts":1700000000.25}})");
    }
    return out;
  }();
  return texts;
}

// Counts the input text alone, not what is written back; times the iterations, it gives the
// throughput both benchmarks report.
std::size_t corpusBytes() {
  std::size_t n = 0;
  for (const auto& t : corpus()) n += t.size();
  return n;
}

void OsValueRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& text : corpus()) {
      auto parsed = os::json::parse(text);
      auto written = os::json::write(parsed.value);
      // Keeps the compiler from dropping the write, whose result is otherwise unused.
      benchmark::DoNotOptimize(written.text.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpusBytes()));
}

void RapidJsonDocumentRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& text : corpus()) {
      // The document and the buffer are made anew for each text, so their set-up and release are
      // timed along with the parse.
      rapidjson::Document doc;
      doc.Parse(text.c_str(), text.size());
      rapidjson::StringBuffer buf;
      rapidjson::Writer<rapidjson::StringBuffer> w(buf);
      // Accept walks the parsed document and feeds it to the writer as events, the counterpart of
      // os::json::write.
      doc.Accept(w);
      benchmark::DoNotOptimize(buf.GetString());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpusBytes()));
}

}  // namespace

BENCHMARK(OsValueRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(RapidJsonDocumentRoundTrip)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
