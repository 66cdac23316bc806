// The desktop window: what a frame costs, and what the app costs in a window.
//
//   Frame/FullRedraw/<scale%>  a feed-like screen (navigation bar, six cards with a
//                              picture, avatar and texts, a tab bar) drawn whole and
//                              handed to SDL, at 1.25 (a 1920x1080 laptop's default)
//                              and 2 (the phone's own pixels)
//   Frame/TreeOnly/<scale%>    the same drawing into the window's picture without SDL
//                              (what dirty regions could save at most, by area)
//   Frame/Idle                 a display tick with nothing changed
//   Frame/Ticker               a tick with one label changed (a counter)
//
//   App/IdleCpu/Window         CPU seconds per second of `pexora --window` on the
//                              login screen, nothing happening (in Xvfb)
//   App/IdleCpu/Headless       the same app headless (the reference)
//   App/WatchCpu/Window        CPU seconds per second while watching a live in the
//                              window (nginx-rtmp, ffmpeg publishing 360x640@20 with
//                              a tone, the devserver pointing its lives there)
//   App/WatchCpu/Headless      the same live headless (the reference)
//
// The frame benchmarks use SDL's offscreen driver unless DISPLAY is set; the App
// benchmarks need Xvfb and skip without it.
//
//   cmake --preset release && cmake --build build/release --target pexora_bench_window pexora pexora-devserver
//   build/release/bench/pexora_bench_window
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>

#include "os/runloop/RunLoop.h"
#include "os/ui/DisplayChanges.h"
#include "os/ui/ImageView.h"
#include "os/ui/Label.h"
#include "os/ui/Render.h"
#include "os/ui/Window.h"
#include "os/window/DesktopWindow.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/os/ChildProcess.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"

namespace {

using namespace os::ui;
using os::window::DesktopWindow;

// ---------------------------------------------------------------- frames

ImageRef picture(int w, int h, int seed) {
  os::gfx::ImageContext img({double(w), double(h)}, true, 1);
  cairo_t* cr = img.context().cairo();
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.1 * seed, 0.5, 0.8);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.9, 0.3, 0.1 * seed);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  return img.image();
}

// A screen like the hot feed.
WindowRef feedScreen(std::shared_ptr<Label>* ticker) {
  auto window = std::make_shared<Window>(Screen::main().bounds());
  window->setBackgroundColor(Color::rgb255(240, 240, 240));
  auto bar = std::make_shared<View>(makeRect(0, 0, 375, 64));
  bar->setBackgroundColor(Color::rgb255(34, 207, 112));
  auto title = std::make_shared<Label>(makeRect(0, 20, 375, 44));
  title->setText("热门");
  title->setTextAlignment(TextAlignment::Center);
  title->setTextColor(Color::white());
  title->setFont(Font::boldSystemFont(18));
  bar->addSubview(title);
  window->addSubview(bar);
  for (int i = 0; i < 6; ++i) {
    auto card = std::make_shared<View>(makeRect(0, 64 + i * 100, 375, 96));
    card->setBackgroundColor(Color::white());
    auto avatar = std::make_shared<ImageView>(picture(80, 80, i));
    avatar->setFrame(makeRect(10, 8, 40, 40));
    avatar->layer().setCornerRadius(20);
    avatar->setClipsToBounds(true);
    auto name = std::make_shared<Label>(makeRect(60, 8, 200, 20));
    name->setText("主播 " + std::to_string(1001 + i) + " 小青");
    auto place = std::make_shared<Label>(makeRect(60, 30, 200, 18));
    place->setText("杭州市 · 正在直播");
    place->setFont(Font::systemFont(12));
    place->setTextColor(Color::rgb255(150, 150, 150));
    auto cover = std::make_shared<ImageView>(picture(375, 120, i));
    cover->setFrame(makeRect(10, 52, 355, 40));
    cover->setContentMode(ContentMode::ScaleAspectFill);
    cover->setClipsToBounds(true);
    auto count = std::make_shared<Label>(makeRect(270, 8, 95, 20));
    count->setText(std::to_string(1234 * (i + 1)) + " 在看");
    count->setTextAlignment(TextAlignment::Right);
    if (i == 0 && ticker) *ticker = count;
    for (auto v : std::vector<ViewRef>{avatar, name, place, cover, count}) card->addSubview(v);
    window->addSubview(card);
  }
  auto tabs = std::make_shared<View>(makeRect(0, 618, 375, 49));
  tabs->setBackgroundColor(Color::white());
  const char* titles[] = {"首页", "直播", "消息", "我的"};
  for (int i = 0; i < 4; ++i) {
    auto t = std::make_shared<Label>(makeRect(i * 93.75, 0, 93.75, 49));
    t->setText(titles[i]);
    t->setTextAlignment(TextAlignment::Center);
    tabs->addSubview(t);
  }
  window->addSubview(tabs);
  window->makeKeyAndVisible();
  return window;
}

struct FrameRig {
  explicit FrameRig(double scale) {
    if (!std::getenv("DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    os::window::WindowOptions o;
    o.scale = scale;
    desktop = DesktopWindow::open(o, &error);
    window = feedScreen(&ticker);
    if (desktop) desktop->tick();
  }
  px::test::MainLoop loop;
  std::string error;
  std::unique_ptr<DesktopWindow> desktop;
  std::shared_ptr<Label> ticker;
  WindowRef window;
};

void FullRedraw(benchmark::State& state) {
  FrameRig rig(state.range(0) / 100.0);
  if (!rig.desktop) return state.SkipWithError(rig.error.c_str());
  for (auto _ : state) {
    noteDisplayChange();
    rig.desktop->tick();
  }
  state.counters["px"] = rig.desktop->pixelWidth() * rig.desktop->pixelHeight();
  state.SetLabel(SDL_GetCurrentVideoDriver());
}

void TreeOnly(benchmark::State& state) {
  FrameRig rig(state.range(0) / 100.0);
  double scale = state.range(0) / 100.0;
  os::Size size = Screen::main().bounds().size;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::lround(size.width * scale)),
                                                  int(std::lround(size.height * scale)));
  for (auto _ : state) {
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    GraphicsContext ctx(cr, scale);
    drawView(*rig.window, ctx);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  cairo_surface_destroy(s);
}

void Idle(benchmark::State& state) {
  FrameRig rig(1.25);
  if (!rig.desktop) return state.SkipWithError(rig.error.c_str());
  std::uint64_t before = rig.desktop->framesDrawnForTesting();
  for (auto _ : state) rig.desktop->tick();
  state.counters["frames"] = double(rig.desktop->framesDrawnForTesting() - before);
}

void Ticker(benchmark::State& state) {
  FrameRig rig(1.25);
  if (!rig.desktop) return state.SkipWithError(rig.error.c_str());
  int n = 0;
  for (auto _ : state) {
    rig.ticker->setText(std::to_string(++n) + " 在看");
    rig.desktop->tick();
  }
}

// ---------------------------------------------------------------- the app's CPU

double steadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds a process has used (every thread), from /proc.
double processCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// The programs the benchmark starts keep their error output to themselves.
px::test::ChildOptions quiet() {
  px::test::ChildOptions o;
  o.quietErrors = true;
  return o;
}

std::string gDisplay;  // the Xvfb display, when one runs
std::unique_ptr<px::test::VirtualDisplay> gXvfb;
std::string gApiHost;      // the devserver pointing its lives at nginx-rtmp
px::test::TempDir* gDir = nullptr;

// CPU seconds per second of the app over `seconds`, once `ready` was printed and
// `settle` seconds passed.
void measureApp(benchmark::State& state, bool window, std::vector<std::string> extra, const std::string& ready) {
  if (window && gDisplay.empty()) return state.SkipWithError("no Xvfb");
  for (auto _ : state) {
    std::vector<std::string> args{PX_PEXORA_BIN, "--data", gDir->path() + "/data-" + std::to_string(steadyNow()),
                                  "--api-host", gApiHost};
    if (window) args.insert(args.end(), {"--window", "--scale", "1.25"});
    args.insert(args.end(), extra.begin(), extra.end());
    px::test::ChildProcess app(args, {"DISPLAY=" + gDisplay, "SDL_AUDIODRIVER=dummy"}, quiet());
    if (!app.waitFor(ready, 30)) {
      state.SkipWithError(("never showed " + ready).c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the screen settles
    const double seconds = 10;
    double c0 = processCpu(app.pid()), t0 = steadyNow();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu = processCpu(app.pid()) - c0, wall = steadyNow() - t0;
    state.SetIterationTime(wall);
    state.counters["cpu_per_s"] = cpu / wall;
  }
}

void IdleWindow(benchmark::State& s) { measureApp(s, true, {}, "screen: PXLoginRegController"); }
void IdleHeadless(benchmark::State& s) { measureApp(s, false, {}, "screen: PXLoginRegController"); }
void WatchWindow(benchmark::State& s) {
  measureApp(s, true, {"--sign-in", "--open-live", "1001"}, "screen: PXWatchController");
}
void WatchHeadless(benchmark::State& s) {
  measureApp(s, false, {"--sign-in", "--open-live", "1001"}, "screen: PXWatchController");
}

}  // namespace

BENCHMARK(FullRedraw)->Name("Frame/FullRedraw")->Arg(125)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(TreeOnly)->Name("Frame/TreeOnly")->Arg(125)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(Idle)->Name("Frame/Idle")->Unit(benchmark::kMicrosecond);
BENCHMARK(Ticker)->Name("Frame/Ticker")->Unit(benchmark::kMillisecond);
BENCHMARK(IdleWindow)->Name("App/IdleCpu/Window")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(IdleHeadless)->Name("App/IdleCpu/Headless")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(WatchWindow)->Name("App/WatchCpu/Window")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(WatchHeadless)->Name("App/WatchCpu/Headless")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  px::test::TempDir dir;
  gDir = &dir;
  // A virtual display for the app (a display of one's own even when DISPLAY is set).
  if (access("/usr/bin/Xvfb", X_OK) == 0) {
    gXvfb = std::make_unique<px::test::VirtualDisplay>("/usr/bin/Xvfb", 1920, 1080);
    gDisplay = gXvfb->name();
  }
  // nginx-rtmp, a publisher for live 1001 and the devserver pointing its lives there.
  px::test::StreamServerOptions options;
  options.record = false;
  px::test::StreamServer server(options);
  if (!server.running()) {
    std::fprintf(stderr, "nginx-rtmp did not start:\n%s\n", server.errorLog().c_str());
    return 1;
  }
  px::test::ChildProcess publisher(
      {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc2=size=360x640:rate=20",
       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-c:v", "libx264", "-preset", "veryfast", "-tune",
       "zerolatency", "-g", "20", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-f", "flv",
       server.rtmpURL("s1001")},
      {}, quiet());
  std::string origin = "rtmp://127.0.0.1:" + std::to_string(server.port()) + "/" + server.application();
  int apiPort = 0;
  {
    // A free port for the devserver: bind 0, read it, let it go.
    px::test::LiveDevServer probe;
    apiPort = probe->port();
  }
  px::test::ChildProcess devserver({PX_DEVSERVER_BIN, "--port", std::to_string(apiPort), "--rtmp-origin", origin}, {},
                                   quiet());
  gApiHost = "127.0.0.1:" + std::to_string(apiPort);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the publish and the server are under way
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
