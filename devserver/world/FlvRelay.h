#pragma once
// FlvRelay — a live published to an RTMP server, read as the FLV byte stream the
// RTMP play delivers (FLV header, metadata, then audio and video tags), so the
// devserver can hand it on as progressive FLV over HTTP.
//
//   auto relay = FlvRelay::open("rtmp://127.0.0.1:1935/live/s1", 5);   // null: no data came
//   relay->pump(write, cancelled, 10);                                  // until it ends
//
// Reads carry a deadline and the caller's cancel check, so a server that hangs or a
// client that leaves ends the relay promptly.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct AVIOContext;

namespace devserver::world {

class FlvRelay {
 public:
  using Write = std::function<bool(const char* data, std::size_t size)>;
  using Cancelled = std::function<bool()>;

  // Connects and plays the stream; null when nothing but the FLV header arrived
  // within `timeoutSeconds` (the stream is not published) or the server refused.
  static std::unique_ptr<FlvRelay> open(const std::string& rtmpURL, double timeoutSeconds);
  ~FlvRelay();
  FlvRelay(const FlvRelay&) = delete;
  FlvRelay& operator=(const FlvRelay&) = delete;

  // Writes what was read while opening, then everything that follows, until the
  // stream ends, no data comes for `idleSeconds`, a write fails or `cancelled` says so.
  void pump(const Write& write, const Cancelled& cancelled, double idleSeconds);

 private:
  FlvRelay() = default;
  static int interrupt(void* opaque);
  AVIOContext* io_ = nullptr;
  std::string pending_;  // read while opening
  std::chrono::steady_clock::time_point deadline_;
  Cancelled cancelled_;
};

}  // namespace devserver::world
