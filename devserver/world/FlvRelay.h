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
//
// FlvFanout — each live read once from the origin, however many watch it: the first
// viewer's ask opens the relay (those who ask meanwhile wait for that one open), and
// every viewer is handed the stream from it. One who joins later is sent the FLV
// header, the live's metadata and the codecs' set-up, then the pictures since the
// last key frame (so its picture starts at once), then the live as it comes, with
// its timestamps counted from its own start. A viewer that falls too far behind is
// let go; the relay ends when the origin ends or goes silent, or a while after its
// last viewer left (one who comes back in that while joins it as it reads on), or
// when the one who holds it ends it (the live is over: its viewers get nothing more).
//
//   FlvFanout lives;
//   auto viewer = lives.watch(origin + "/s1", 10, [&] { return FlvRelay::open(url, 5); });
//   if (viewer) viewer->play(write, cancelled);                      // until it ends
//   lives.end(origin + "/s1");                                       // the live is over

#include <atomic>
#include <chrono>
#include <cstdint>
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

class FlvFanout {
 public:
  using Write = FlvRelay::Write;
  using Cancelled = FlvRelay::Cancelled;
  using Open = std::function<std::unique_ptr<FlvRelay>()>;
  class Viewer;

  // `lingerSeconds`: how long a relay reads on after its last viewer left.
  explicit FlvFanout(double lingerSeconds = 5);
  // Ends every relay and waits for them.
  ~FlvFanout();
  FlvFanout(const FlvFanout&) = delete;
  FlvFanout& operator=(const FlvFanout&) = delete;

  // A viewer of the live `key`, from its relay, opened with `open` when none reads it
  // (ending once the origin sends nothing for `idleSeconds`). Null when the relay
  // could not be opened.
  std::shared_ptr<Viewer> watch(const std::string& key, double idleSeconds, const Open& open);
  // Ends the relay of the live `key` now: each of its viewers' play returns without
  // another byte of it (what the origin sent and the viewer was not yet given is
  // dropped), one being opened gives no viewer, and the origin is read no more. One who
  // asks for `key` afterwards opens a new relay.
  void end(const std::string& key);

  struct State;
  struct Live;
  struct Seat;

 private:
  std::shared_ptr<State> state_;
};

class FlvFanout::Viewer {
 public:
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;
  // Writes the live until it ends, the viewer is let go, a write fails or `cancelled`
  // says so.
  void play(const Write& write, const Cancelled& cancelled);

 private:
  friend class FlvFanout;
  Viewer(std::shared_ptr<Live> live, std::shared_ptr<Seat> seat) : live_(std::move(live)), seat_(std::move(seat)) {}
  std::shared_ptr<Live> live_;
  std::shared_ptr<Seat> seat_;
  bool started_ = false;     // a tag of the live's pictures or sound has been sent
  std::uint32_t base_ = 0;   // the live's time at the viewer's start
};

}  // namespace devserver::world
