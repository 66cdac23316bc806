#include "devserver/world/FlvRelay.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
}

namespace devserver::world {

namespace {
using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

constexpr std::size_t kFlvHeaderBytes = 13;  // "FLV", version, flags, offset, first tag size
}  // namespace

int FlvRelay::interrupt(void* opaque) {
  auto* self = static_cast<FlvRelay*>(opaque);
  if (Clock::now() > self->deadline_) return 1;
  return self->cancelled_ && self->cancelled_() ? 1 : 0;
}

std::unique_ptr<FlvRelay> FlvRelay::open(const std::string& rtmpURL, double timeoutSeconds) {
  std::unique_ptr<FlvRelay> relay(new FlvRelay());
  relay->deadline_ = after(timeoutSeconds);
  AVIOInterruptCB cb{&FlvRelay::interrupt, relay.get()};
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "rtmp_live", "live", 0);
  int rc = avio_open2(&relay->io_, rtmpURL.c_str(), AVIO_FLAG_READ, &cb, &opts);
  av_dict_free(&opts);
  if (rc < 0 || !relay->io_) return nullptr;
  // The play answer brings only the header; a published stream brings tags soon.
  unsigned char buf[16384];
  while (relay->pending_.size() <= kFlvHeaderBytes) {
    int n = avio_read_partial(relay->io_, buf, sizeof buf);
    if (n <= 0) return nullptr;
    relay->pending_.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return relay;
}

FlvRelay::~FlvRelay() {
  if (io_) avio_closep(&io_);
}

void FlvRelay::pump(const Write& write, const Cancelled& cancelled, double idleSeconds) {
  // The reply's `cancelled` reads the sending thread's state, which ends with this
  // call; closing the input later (the destructor) must not ask it any more.
  cancelled_ = cancelled;
  struct Forget {
    FlvRelay* relay;
    ~Forget() { relay->cancelled_ = nullptr; }
  } forget{this};
  if (!pending_.empty() && !write(pending_.data(), pending_.size())) return;
  pending_.clear();
  unsigned char buf[16384];
  for (;;) {
    deadline_ = after(idleSeconds);
    int n = avio_read_partial(io_, buf, sizeof buf);
    if (n <= 0) return;  // the stream ended, went silent, or the relay was cancelled
    if (!write(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n))) return;
  }
}

}  // namespace devserver::world
