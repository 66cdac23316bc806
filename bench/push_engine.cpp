// The push engine's picture path, stage by stage on this machine (GL on Mesa's
// llvmpipe, libx264), and the whole engine against ffmpeg publishing a comparable
// stream to the same nginx-rtmp:
//
//   Stage benchmarks (per 480 x 640 camera frame; encode size 360 x 640, the size of the
//   frame buffers the dispatcher hands on, which Beauty, Preview and Encode take):
//     Dispatch  NV12 upload + colour conversion + beauty filter (shared context)
//     Beauty    the beauty pass alone
//     Preview   drawing into a 360 x 640 view and presenting (readback)
//     Encode    writer context draw + glFinish + readback + libx264 (veryfast, zerolatency)
//     Pipeline  all of the above for moving camera pictures, as the engine core chains
//               them (PipelinePlain: without the beauty pass)
//   Whole engine, 20 s real time at 360 x 640 @ 20 with the synthetic camera, beauty and
//   preview, against `ffmpeg -re` doing scale + libx264 veryfast zerolatency + aac to the
//   same nginx; CPU seconds per minute of each, and the ratio.
//
//   cmake -B build/bench -DPX_BENCH=ON -DCMAKE_BUILD_TYPE=Release && ninja -C build/bench pexora_bench_push_engine
//   build/bench/bench/pexora_bench_push_engine
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "broadcast/engine/MediaLiveManager.h"
#include "broadcast/engine/PXStreamVideoSDK.h"
#include "broadcast/engine/Stream/PXReachabilityManager.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/Window.h"
#include "tests/support/media/StreamServer.h"
#include "tests/support/os/MainLoop.h"

namespace {

using namespace px::test;

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

PXSampleBuffer cameraFrame(std::int64_t i) {
  PXSampleBuffer b;
  b.video = os::media::CaptureSource::drawSyntheticFrame(480, 640, true, i, 0);
  b.ptsValue = i * 50000;
  b.ptsTimescale = 1000000;
  return b;
}

struct Catcher : PXTextureDispatcherDelegate {
  std::function<void(const std::shared_ptr<GVFrameBuffer>&)> fn;
  void textureDispatcherOutPutFrame(const std::shared_ptr<GVFrameBuffer>& f) override {
    if (fn) fn(f);
  }
};

void setUp() {
  PXEncoderSetting::shareInstance().reset();
  GVVideoESContext::shareInstance()->configVideiOutPut({kPixelFormat420f});
}

void Dispatch(benchmark::State& state) {
  setUp();
  auto& d = PXTextureDispatcher::shareInstance();
  d->setDelegate({});
  auto frame = cameraFrame(0);
  auto& q = GVVideoESContext::shareInstance()->handleQueue();
  for (auto _ : state) {
    d->processVideoSampleBuffer_complete(frame, [] {});
    q->sync([] { glFinish(); });
  }
}

// The conversion alone: upload and colour conversion, no beauty pass.
void Convert(benchmark::State& state) {
  PXTextureDispatcher::setBeautyForMeasurement(false);
  Dispatch(state);
  PXTextureDispatcher::setBeautyForMeasurement(true);
}

void Beauty(benchmark::State& state) {
  setUp();
  auto& shared = GVVideoESContext::shareInstance();
  GVBeautyFilter filter;
  shared->runsynchronizeOnCurrentContextQueue([&] {
    shared->beginContext();
    auto input = shared->fetchFrameBufferWithSize_onlyTexture({360, 640}, false);
    for (auto _ : state) {
      auto out = filter.filterBuffer(input);
      glFinish();
      out->gv_retain();
      out->gv_release();
    }
  });
}

void Preview(benchmark::State& state) {
  setUp();
  MainLoop loop;
  auto window = std::make_shared<os::ui::Window>(os::ui::makeRect(0, 0, 360, 640));
  auto view = std::make_shared<GVVideoRenderView>();
  view->setFrame(os::ui::makeRect(0, 0, 360, 640));
  window->addSubview(view);
  auto& shared = GVVideoESContext::shareInstance();
  shared->handleQueue()->sync([] {});
  shared->runsynchronizeOnCurrentContextQueue([&] {
    shared->beginContext();
    auto input = shared->fetchFrameBufferWithSize_onlyTexture({360, 640}, false);
    for (auto _ : state) view->drawFrameBuffer(input);
  });
  loop.runUntilIdle();
}

void Encode(benchmark::State& state) {
  setUp();
  auto& settings = PXEncoderSetting::shareInstance();
  settings.setFlag(PXStateVideoCapture | PXStateVideoEncode);
  auto encoder = std::make_shared<PXH264Encoder>();
  encoder->videoPacketQueue = std::make_shared<PXPakcetQueue>(true);
  encoder->init();
  auto& shared = GVVideoESContext::shareInstance();
  std::int64_t i = 0;
  shared->runsynchronizeOnCurrentContextQueue([&] {
    shared->beginContext();
    auto input = shared->fetchFrameBufferWithSize_onlyTexture({360, 640}, false);
    for (auto _ : state) {
      input->ptsValue = ++i * 50000;
      input->ptsTimescale = 1000000;
      encoder->encodeFrameBuffer(input);
    }
  });
  state.counters["submitted"] = double(encoder->framesSubmitted());
  encoder.reset();
  settings.setState(0);
}

// The whole picture path of one frame on moving pictures: upload, conversion, beauty,
// the encoder's pass, read-back and libx264, as the engine core chains them.
void Pipeline(benchmark::State& state) {
  setUp();
  auto& settings = PXEncoderSetting::shareInstance();
  settings.setFlag(PXStateVideoCapture | PXStateVideoEncode);
  auto encoder = std::make_shared<PXH264Encoder>();
  encoder->videoPacketQueue = std::make_shared<PXPakcetQueue>(true);
  encoder->init();
  auto catcher = std::make_shared<Catcher>();
  catcher->fn = [&](const std::shared_ptr<GVFrameBuffer>& f) { encoder->encodeFrameBuffer(f); };
  auto& d = PXTextureDispatcher::shareInstance();
  d->setDelegate(catcher);
  std::vector<PXSampleBuffer> frames;
  for (int i = 0; i < 40; ++i) frames.push_back(cameraFrame(i));
  auto& q = GVVideoESContext::shareInstance()->handleQueue();
  std::size_t i = 0;
  for (auto _ : state) {
    auto& f = frames[i % frames.size()];
    f.ptsValue = std::int64_t(++i) * 50000;
    d->processVideoSampleBuffer_complete(f, [] {});
    q->sync([] {});
    while (auto p = encoder->videoPacketQueue->popPacket()) encoder->videoPacketQueue->recyclePacket(p);
  }
  d->setDelegate({});
  state.counters["submitted"] = double(encoder->framesSubmitted());
  encoder.reset();
  settings.setState(0);
}

void PipelinePlain(benchmark::State& state) {
  PXTextureDispatcher::setBeautyForMeasurement(false);
  Pipeline(state);
  PXTextureDispatcher::setBeautyForMeasurement(true);
}

constexpr double kSeconds = 20;

void WholeEngine(benchmark::State& state) {
  StreamServerOptions so;
  so.record = false;
  StreamServer server(so);
  MainLoop loop;
  PXReachabilityManager::setProbeHost("127.0.0.1");
  for (auto _ : state) {
    double cpu0 = cpuSeconds(RUSAGE_SELF);
    auto t0 = std::chrono::steady_clock::now();
    auto m = MediaLiveManager::create();
    auto container = std::make_shared<os::ui::View>(os::ui::makeRect(0, 0, 360, 640));
    m->SetCameraView(container);
    m->StartPreview();
    m->SetServerUrl(server.rtmpURL("bench"));
    m->ConnectToServer();
    m->StartLiveVideo_andAudio(1, 1);
    loop.runUntil([&] { return std::chrono::steady_clock::now() - t0 > std::chrono::duration<double>(kSeconds); },
                  kSeconds + 5);
    m->Disconnect();
    m->StopLive();
    loop.runUntilIdle();
    auto frames = m->core()->cameraSource()->session()->framesMade();
    auto dropped = m->core()->framesDropped();
    m.reset();
    double cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    state.SetIterationTime(cpu);
    state.counters["cpu_s_per_min"] = cpu * 60 / kSeconds;
    state.counters["frames"] = double(frames);
    state.counters["dropped"] = double(dropped);
  }
}

void FFmpeg(benchmark::State& state) {
  StreamServerOptions so;
  so.record = false;
  StreamServer server(so);
  std::string url = server.rtmpURL("ffbench");
  std::string duration = std::to_string(int(kSeconds));
  for (auto _ : state) {
    double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    pid_t pid = fork();
    if (pid == 0) {
      execlp("ffmpeg", "ffmpeg", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
             "testsrc2=size=480x640:rate=20", "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
             "-t", duration.c_str(), "-vf", "scale=360:640,format=yuv420p", "-c:v", "libx264", "-preset", "veryfast",
             "-tune", "zerolatency", "-b:v", "600k", "-g", "20", "-bf", "0", "-c:a", "aac", "-b:a", "64k", "-ac", "1",
             "-f", "flv", url.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    state.SetIterationTime(cpu);
    state.counters["cpu_s_per_min"] = cpu * 60 / kSeconds;
  }
}

}  // namespace

BENCHMARK(Dispatch)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Convert)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Beauty)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Preview)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Encode)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Pipeline)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PipelinePlain)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WholeEngine)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(FFmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
