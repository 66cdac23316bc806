#include "devserver/world/FlvRelay.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

// ---------------------------------------------------------------- fan-out

namespace devserver::world {

namespace {

constexpr std::size_t kTagHeaderBytes = 11;
constexpr std::size_t kTagTrailerBytes = 4;  // the previous tag's size, after each tag
// The pictures since the last key frame, kept for those who join: past this the
// keeping stops until the next key frame.
constexpr std::size_t kKeptBytes = 4 * 1024 * 1024;
// What a viewer may have waiting to be sent: past it the viewer is too far behind
// the live and is let go.
constexpr std::size_t kBacklogBytes = 8 * 1024 * 1024;
// How often a viewer waiting for the live's next tag looks whether it was cancelled.
constexpr auto kViewerPoll = std::chrono::milliseconds(100);

// One FLV tag as it came (its header, data and the size after it).
struct Tag {
  std::string bytes;
  std::uint32_t ms = 0;
  bool timed = false;  // audio or video (the metadata and the set-up go out at 0)
};
using TagPtr = std::shared_ptr<const Tag>;

std::uint32_t tagTime(const std::string& t) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(t[i])); };
  return (b(7) << 24) | (b(4) << 16) | (b(5) << 8) | b(6);
}

void setTagTime(char* t, std::uint32_t ms) {
  t[4] = static_cast<char>((ms >> 16) & 0xff);
  t[5] = static_cast<char>((ms >> 8) & 0xff);
  t[6] = static_cast<char>(ms & 0xff);
  t[7] = static_cast<char>((ms >> 24) & 0xff);
}

}  // namespace

struct FlvFanout::Seat {
  std::deque<TagPtr> waiting;
  std::size_t waitingBytes = 0;
  bool over = false;  // the live ended, or the viewer fell too far behind
};

struct FlvFanout::Live {
  enum class Phase { Opening, Open, Ended };
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::Opening;
  std::string header;  // the FLV header and the first tag size
  TagPtr metadata, videoSetup, audioSetup;
  std::vector<TagPtr> sinceKey;  // the tags since the last key frame
  std::size_t sinceKeyBytes = 0;
  bool keeping = true;           // sinceKey holds all since the last key frame
  std::string partial;           // bytes of a tag still arriving
  std::list<std::shared_ptr<Seat>> seats;
  std::chrono::steady_clock::time_point lastLeft;

  // Keeps and hands on the bytes read from the origin; false when they are no FLV.
  bool take(const char* data, std::size_t n) {
    std::lock_guard<std::mutex> lock(mutex);
    partial.append(data, n);
    std::size_t at = 0;
    if (header.empty()) {
      if (partial.size() < kFlvHeaderBytes) return true;
      if (partial.compare(0, 3, "FLV") != 0) return false;
      header = partial.substr(0, kFlvHeaderBytes);
      at = kFlvHeaderBytes;
    }
    while (partial.size() - at >= kTagHeaderBytes) {
      auto size = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(partial[at + i])); };
      int type = partial[at] & 0x1f;
      std::size_t whole = kTagHeaderBytes + ((size(1) << 16) | (size(2) << 8) | size(3)) + kTagTrailerBytes;
      if (type != 8 && type != 9 && type != 18) return false;
      if (partial.size() - at < whole) break;
      auto tag = std::make_shared<Tag>();
      tag->bytes = partial.substr(at, whole);
      at += whole;
      tag->ms = tagTime(tag->bytes);
      hand(std::move(tag), type);
    }
    partial.erase(0, at);
    changed.notify_all();
    return true;
  }

  // A whole tag: kept for those who join, and queued for every viewer.
  void hand(std::shared_ptr<Tag> tag, int type) {
    const std::string& b = tag->bytes;
    const std::size_t dataSize = b.size() - kTagHeaderBytes - kTagTrailerBytes;
    auto byte = [&](std::size_t i) { return dataSize > i ? static_cast<unsigned char>(b[kTagHeaderBytes + i]) : 0; };
    // The codecs' set-up: an AVC or HEVC sequence header, an AAC one.
    bool videoSetupTag = type == 9 && dataSize >= 2 && ((byte(0) & 0x0f) == 7 || (byte(0) & 0x0f) == 12) && byte(1) == 0;
    bool audioSetupTag = type == 8 && dataSize >= 2 && (byte(0) >> 4) == 10 && byte(1) == 0;
    tag->timed = type != 18 && !videoSetupTag && !audioSetupTag;
    TagPtr kept = tag;
    if (type == 18) metadata = kept;
    else if (videoSetupTag) videoSetup = kept;
    else if (audioSetupTag) audioSetup = kept;
    else {
      if (type == 9 && (byte(0) >> 4) == 1) {  // a key frame: the new start for those who join
        sinceKey.clear();
        sinceKeyBytes = 0;
        keeping = true;
      }
      if (keeping && sinceKeyBytes + b.size() <= kKeptBytes) {
        sinceKey.push_back(kept);
        sinceKeyBytes += b.size();
      } else {
        sinceKey.clear();
        sinceKeyBytes = 0;
        keeping = false;
      }
    }
    for (auto& seat : seats) {
      if (seat->over) continue;
      if (seat->waitingBytes + b.size() > kBacklogBytes) {
        seat->over = true;
        seat->waiting.clear();
        seat->waitingBytes = 0;
        continue;
      }
      seat->waiting.push_back(kept);
      seat->waitingBytes += b.size();
    }
  }

  // A new viewer's seat, with what it is sent first (the mutex held).
  std::shared_ptr<Seat> seat() {
    auto s = std::make_shared<Seat>();
    for (const TagPtr& t : {metadata, videoSetup, audioSetup})
      if (t) s->waiting.push_back(t);
    s->waiting.insert(s->waiting.end(), sinceKey.begin(), sinceKey.end());
    for (const auto& t : s->waiting) s->waitingBytes += t->bytes.size();
    seats.push_back(s);
    return s;
  }

  void end() {
    std::lock_guard<std::mutex> lock(mutex);
    phase = Phase::Ended;
    for (auto& s : seats) s->over = true;
    changed.notify_all();
  }

  // Ends it with nothing more sent: what its viewers have waiting is dropped.
  void cut() {
    std::lock_guard<std::mutex> lock(mutex);
    phase = Phase::Ended;
    for (auto& s : seats) {
      s->over = true;
      s->waiting.clear();
      s->waitingBytes = 0;
    }
    changed.notify_all();
  }
};

struct FlvFanout::State {
  std::mutex mutex;
  std::condition_variable readerEnded;
  std::map<std::string, std::shared_ptr<Live>> lives;
  std::size_t readers = 0;
  bool stopping = false;
  double lingerSeconds = 5;

  // Those who ask for `key` next no longer join `live` (the mutex held).
  void forget(const std::string& key, const std::shared_ptr<Live>& live) {
    if (auto it = lives.find(key); it != lives.end() && it->second == live) lives.erase(it);
  }
};

FlvFanout::FlvFanout(double lingerSeconds) : state_(std::make_shared<State>()) { state_->lingerSeconds = lingerSeconds; }

FlvFanout::~FlvFanout() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stopping = true;
  state_->readerEnded.wait(lock, [&] { return state_->readers == 0; });
}

std::shared_ptr<FlvFanout::Viewer> FlvFanout::watch(const std::string& key, double idleSeconds, const Open& open) {
  std::shared_ptr<Live> live;
  bool opener = false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) return nullptr;
    if (auto it = state_->lives.find(key); it != state_->lives.end()) {
      std::lock_guard<std::mutex> liveLock(it->second->mutex);
      if (it->second->phase != Live::Phase::Ended) live = it->second;
    }
    if (!live) {
      live = std::make_shared<Live>();
      state_->lives[key] = live;
      opener = true;
    }
  }
  if (!opener) {
    // The relay is being opened by another's ask: this one waits for it.
    std::unique_lock<std::mutex> lock(live->mutex);
    live->changed.wait(lock, [&] { return live->phase != Live::Phase::Opening; });
    if (live->phase == Live::Phase::Ended) return nullptr;
    return std::shared_ptr<Viewer>(new Viewer(live, live->seat()));
  }

  std::shared_ptr<FlvRelay> relay = open();
  if (!relay) {
    live->end();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->forget(key, live);
    return nullptr;
  }
  std::shared_ptr<Viewer> viewer;
  {
    std::lock_guard<std::mutex> lock(live->mutex);
    if (live->phase == Live::Phase::Ended) return nullptr;  // ended while it opened
    live->phase = Live::Phase::Open;
    viewer.reset(new Viewer(live, live->seat()));
    live->changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->readers;
  }
  std::shared_ptr<State> state = state_;
  auto read = [state, live, relay, idleSeconds, key] {
    // The relay stops once the server stops, or once nobody has watched it for the
    // linger time (then it is over at once: one who asks next opens a new one).
    auto unwatched = [&] {
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->stopping) return true;
      }
      std::lock_guard<std::mutex> lock(live->mutex);
      if (live->phase == Live::Phase::Ended) return true;
      if (!live->seats.empty()) return false;
      if (std::chrono::steady_clock::now() - live->lastLeft <
          std::chrono::duration<double>(state->lingerSeconds))
        return false;
      live->phase = Live::Phase::Ended;
      return true;
    };
    relay->pump([&](const char* data, std::size_t n) { return live->take(data, n); }, unwatched, idleSeconds);
    live->end();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->forget(key, live);
    --state->readers;
    state->readerEnded.notify_all();
  };
  try {
    std::thread(read).detach();
  } catch (const std::system_error&) {
    live->end();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->forget(key, live);
    --state_->readers;
    return nullptr;
  }
  return viewer;
}

void FlvFanout::end(const std::string& key) {
  std::shared_ptr<Live> live;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->lives.find(key);
    if (it == state_->lives.end()) return;
    live = it->second;
    state_->lives.erase(it);
  }
  // Its reader sees the end at its next look and stops.
  live->cut();
}

FlvFanout::Viewer::~Viewer() {
  std::lock_guard<std::mutex> lock(live_->mutex);
  live_->seats.remove(seat_);
  if (live_->seats.empty()) live_->lastLeft = std::chrono::steady_clock::now();
}

void FlvFanout::Viewer::play(const Write& write, const Cancelled& cancelled) {
  bool headerSent = false;
  std::deque<TagPtr> batch;
  std::string out;
  for (;;) {
    bool over = false;
    {
      std::unique_lock<std::mutex> lock(live_->mutex);
      live_->changed.wait_for(lock, kViewerPoll, [&] { return !seat_->waiting.empty() || seat_->over; });
      batch.swap(seat_->waiting);
      seat_->waitingBytes = 0;
      over = seat_->over;
      if (!headerSent && !live_->header.empty()) {
        out = live_->header;
        headerSent = true;
      }
    }
    if (cancelled()) return;
    for (const TagPtr& t : batch) {
      std::size_t at = out.size();
      out += t->bytes;
      if (t->timed && !started_) {
        started_ = true;
        base_ = t->ms;
      }
      // Its own start is the viewer's time 0; the metadata and the set-up come at 0.
      setTagTime(out.data() + at, t->timed && t->ms > base_ ? t->ms - base_ : 0);
    }
    batch.clear();
    if (!out.empty() && !write(out.data(), out.size())) return;
    out.clear();
    if (over) return;
  }
}

}  // namespace devserver::world
