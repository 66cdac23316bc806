// A gift storm in a room overlay, on the manual clock (no sleeping: the clock jumps
// from one due timer to the next, and every cost measured is the main thread's own):
//
//  * Storm: 100 events of a quantity of 1314 arrive within one second (13,500 banner
//    copies). Counters: the main thread's cost of taking one event in (parse, line,
//    135 copies, track choice), and of each 0.5 s feeder tick until the queues have
//    drained (the tick itself, the banners taking their next event, the animations
//    due), p50/p99; bytes held per queued banner (heap in use, measured by mallinfo2);
//    heap left over once the queues and banners are idle again against before the storm.
//    Side by side: the same number of ticks popping a bare std::deque of events.
//    Avatars are answered from memory, so no network time or buffers count.
//  * Frame: drawing the overlay's view (375 x 667 at scale 2) with both banners in
//    place and a GIF on its stage, against the bare overlay and against one Cairo
//    paint of a surface of the same size.
//
//   cmake --preset release && cmake --build build/release --target pexora_bench_gift_storm
//   build/release/bench/pexora_bench_gift_storm
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "app/utils/PXExtensions.h"
#include "gifts/public/PXGiftAnimate.h"
#include "gifts/public/PXGiftMessage.h"
#include "gifts/public/PXNormalGifAnimate.h"
#include "os/core/Json.h"
#include "os/ui/Render.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayGifts.h"
#include "room/overlay/PXOverlayMessageList.h"
#include "room/overlay/PXLiveMessage.h"
#include "tests/support/os/MainLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEvents = 100;
constexpr int kQuantity = 1314;

std::shared_ptr<PXLiveMessage> giftLine(int sender, int quantity, long long total, int type = 1,
                                        const std::string& extra = "") {
  auto m = std::make_shared<PXLiveMessage>();
  m->type = 10;
  m->uid = std::to_string(30000 + sender);
  m->name = "观众" + std::to_string(sender);
  m->head = "http://x/head.png";
  m->level = 20;
  std::string body = R"({"fromUid":")" + std::to_string(30000 + sender) +
                     R"(","fromName":"观众","name":"玫瑰","icon":"","giftCode":7,"giftType":)" + std::to_string(type) +
                     R"(,"giftNum":)" + std::to_string(quantity) + R"(,"total":)" + std::to_string(total) + extra + "}";
  m->body = body;
  return m;
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::shared_ptr<PXLiveInteractionController> makeOverlay() {
  // Avatars come from memory at once: the figures are the gift path's, not a network's.
  static auto avatar = os::gfx::Image::filled(os::gfx::Color::red(), {32, 32}, 2);
  UIImageViewPXExtension::setImageLoader(
      [](const std::string&, std::function<void(os::gfx::ImageRef)> done) { done(avatar); });
  auto overlay = PXLiveInteractionController::create();
  overlay->view();
  overlay->viewWillAppear(false);
  overlay->viewDidAppear(false);
  return overlay;
}

void Storm_Overlay(benchmark::State& state) {
  for (auto _ : state) {
    px::test::MainLoop loop;
    auto overlay = makeOverlay();
    loop.runUntilIdle();
    // Warm the paths once so the first measured allocations are the storm's own.
    overlay->gifts().receivedGiftMessage(giftLine(0, 11, 1));
    loop.runUntilIdle();
    for (int i = 0; i < 4; ++i) loop.advance(0.5);
    loop.advance(3);
    overlay->messages().bufferMessageArray.clear();
    overlay->messages().liveMessageArray.clear();
    overlay->messages().messageView->reloadData();
    loop.runUntilIdle();
    std::size_t before = heapInUse();

    std::vector<double> arrival, ticks;
    std::size_t queued = 0, held = 0, chatLines = 0;
    long long growth = 0;
    // Twice: the second storm must leave the heap where the first left it.
    std::size_t afterFirst = 0;
    for (int storm = 0; storm < 2; ++storm) {
      if (storm == 1) arrival.clear(), ticks.clear();
      std::size_t start = heapInUse();
      for (int i = 0; i < kEvents; ++i) {
        auto line = giftLine(i % 7, kQuantity, 1000 + i);
        auto t0 = Clock::now();
        overlay->gifts().receivedGiftMessage(line);
        arrival.push_back(micros(Clock::now() - t0));
      }
      // What the events hand to the main thread.
      loop.runUntilIdle();
      queued = overlay->gifts().giftMessageArray01.size() + overlay->gifts().giftMessageArray02.size();
      held = heapInUse() - start;
      while (!overlay->gifts().giftMessageArray01.empty() || !overlay->gifts().giftMessageArray02.empty()) {
        auto t0 = Clock::now();
        loop.advance(0.5);
        ticks.push_back(micros(Clock::now() - t0));
      }
      loop.advance(3);  // the banners fade
      // The storm's 100 chat lines stay in the chat list (it keeps up to 300 lines):
      // they are the chat's, not the gift path's, and go before the heap is read.
      chatLines = overlay->messages().liveMessageArray.size() + overlay->messages().bufferMessageArray.size();
      overlay->messages().bufferMessageArray.clear();
      overlay->messages().liveMessageArray.clear();
      overlay->messages().messageView->reloadData();
      loop.runUntilIdle();
      if (storm == 0) afterFirst = heapInUse();
      else growth = static_cast<long long>(heapInUse()) - static_cast<long long>(afterFirst);
    }
    long long firstGrowth = static_cast<long long>(afterFirst) - static_cast<long long>(before);

    state.SetIterationTime(std::accumulate(ticks.begin(), ticks.end(), 0.0) / 1e6);
    state.counters["events"] = kEvents;
    state.counters["banners_queued"] = static_cast<double>(queued);
    state.counters["arrival_p50_us"] = percentile(arrival, 0.5);
    state.counters["arrival_p99_us"] = percentile(arrival, 0.99);
    state.counters["ticks"] = static_cast<double>(ticks.size());
    state.counters["tick_p50_us"] = percentile(ticks, 0.5);
    state.counters["tick_p99_us"] = percentile(ticks, 0.99);
    state.counters["bytes_per_banner"] = queued ? static_cast<double>(held) / queued : 0;
    state.counters["heap_after_first_storm_bytes"] = static_cast<double>(firstGrowth);
    state.counters["heap_growth_second_storm_bytes"] = static_cast<double>(growth);
    state.counters["chat_lines_made"] = static_cast<double>(chatLines);
    overlay->closeLiveRoomOperation();
  }
}

// The reference: the same ticks popping a bare queue of shared events.
void Storm_BareDeque(benchmark::State& state) {
  for (auto _ : state) {
    std::deque<std::shared_ptr<PXGiftMessage>> q1, q2;
    std::size_t before = heapInUse();
    auto proto = std::make_shared<PXGiftMessage>();
    for (int i = 0; i < kEvents * 135; ++i) (i % 2 ? q2 : q1).push_back(proto->mutableCopy());
    std::size_t held = heapInUse() - before;
    std::size_t queued = q1.size() + q2.size();
    std::shared_ptr<PXGiftMessage> shown1, shown2;
    std::vector<double> ticks;
    while (!q1.empty() || !q2.empty()) {
      auto t0 = Clock::now();
      if (!q1.empty()) shown1 = q1.front(), q1.pop_front();
      if (!q2.empty()) shown2 = q2.front(), q2.pop_front();
      benchmark::DoNotOptimize(shown1);
      benchmark::DoNotOptimize(shown2);
      ticks.push_back(micros(Clock::now() - t0));
    }
    state.SetIterationTime(std::accumulate(ticks.begin(), ticks.end(), 0.0) / 1e6);
    state.counters["ticks"] = static_cast<double>(ticks.size());
    state.counters["tick_p50_us"] = percentile(ticks, 0.5);
    state.counters["tick_p99_us"] = percentile(ticks, 0.99);
    state.counters["bytes_per_banner"] = queued ? static_cast<double>(held) / queued : 0;
  }
}

// A 2-frame GIF (4 x 2: red 0.1 s, blue 0.3 s).
const unsigned char kGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x02, 0x00, 0xf1, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00,
    0xff, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x21, 0xff, 0x0b, 0x4e, 0x45, 0x54, 0x53, 0x43, 0x41,
    0x50, 0x45, 0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x0a, 0x00, 0x00,
    0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x02, 0x07, 0x04, 0x41, 0x10, 0x04,
    0x41, 0x10, 0x05, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x1e, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x02, 0x00, 0x00, 0x02, 0x07, 0x14, 0x45, 0x51, 0x14, 0x45, 0x51, 0x05, 0x00, 0x3b};

void Frame_OverlayTwoBannersAndGif(benchmark::State& state) {
  px::test::MainLoop loop;
  auto gif = std::filesystem::temp_directory_path() / "px_bench_gift.gif";
  std::ofstream(gif, std::ios::binary).write(reinterpret_cast<const char*>(kGif), sizeof kGif);
  auto overlay = makeOverlay();
  overlay->gifts().receivedGiftMessage(giftLine(1, 99, 10));
  overlay->gifts().receivedGiftMessage(giftLine(2, 99, 20));
  overlay->gifts().receivedGiftMessage(
      giftLine(3, 1, 30, 2, R"(,"gifUrl":"file://)" + gif.string() + R"(","gifTime":30000)"));
  loop.drainQueues();
  loop.advance(1.0);  // both banners in place, the GIF on its stage
  if (!overlay->gifts().normalGifAnimate->isAnimating() || overlay->gifts().giftAnimate01->isHidden() ||
      overlay->gifts().giftAnimate02->isHidden())
    state.SkipWithError("the banners or the stage are not showing");
  for (auto _ : state) benchmark::DoNotOptimize(os::ui::renderView(*overlay->view(), 2));
  overlay->closeLiveRoomOperation();
  std::filesystem::remove(gif);
}

void Frame_BareOverlay(benchmark::State& state) {
  px::test::MainLoop loop;
  auto overlay = makeOverlay();
  loop.advance(1.0);
  for (auto _ : state) benchmark::DoNotOptimize(os::ui::renderView(*overlay->view(), 2));
  overlay->closeLiveRoomOperation();
}

void Frame_CairoPaintReference(benchmark::State& state) {
  for (auto _ : state) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 750, 1334);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    benchmark::DoNotOptimize(s);
    cairo_surface_destroy(s);
  }
}

}  // namespace

BENCHMARK(Storm_Overlay)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Storm_BareDeque)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_OverlayTwoBannersAndGif)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_BareOverlay)->Unit(benchmark::kMillisecond);
BENCHMARK(Frame_CairoPaintReference)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
