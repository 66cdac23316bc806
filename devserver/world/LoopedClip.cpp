/*
 * Turns an FLV recording into an endless stream that looks live. Parsing splits the bytes into
 * codec set-up tags and media tags, shifts the media times to start at 0 and works out how long
 * one round lasts. Loading keeps each parsed clip by its path, so later calls share it. Playing
 * sends the header and set-up once, then repeats the media with times that keep rising from round
 * to round, paced by a clock of its own for each call.
 */
#include "devserver/world/LoopedClip.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

namespace devserver::world {

namespace {

constexpr int kAudio = 8, kVideo = 9;
// A new watcher gets this much of the clip at once, as a stream server hands over
// what it holds since the last key frame, so the picture comes without waiting.
constexpr long long kLeadMs = 1000;

// Big-endian read with no bounds check of its own: callers first make sure that `at + bytes` lies
// within `s`.
unsigned long be(const std::string& s, std::size_t at, int bytes) {
  unsigned long v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

void putBe(std::string& out, unsigned long v, int bytes) {
  for (int s = (bytes - 1) * 8; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}

bool isSetup(int type, const std::string& data) {
  if (data.size() < 2) return false;
  auto first = static_cast<unsigned char>(data[0]);
  if (type == kVideo) return (first & 0x0f) == 7 && data[1] == 0;    // AVC decoder configuration
  if (type == kAudio) return (first >> 4) == 10 && data[1] == 0;     // AAC audio specific config
  return false;
}

}  // namespace

std::string LoopedClip::tagBytes(const Tag& tag, long long ms) {
  std::string out;
  out.reserve(tag.data.size() + 15);
  out.push_back(static_cast<char>(tag.type));
  putBe(out, tag.data.size(), 3);
  auto t = static_cast<unsigned long>(ms);
  // FLV puts the low 24 bits of the time first and the top byte after them: 0x01020304 goes out as
  // 02 03 04 01.
  putBe(out, t & 0xffffff, 3);
  out.push_back(static_cast<char>((t >> 24) & 0xff));
  putBe(out, 0, 3);
  out += tag.data;
  putBe(out, tag.data.size() + 11, 4);
  return out;
}

std::shared_ptr<const LoopedClip> LoopedClip::parse(const std::string& flv) {
  if (flv.size() < 13 || flv.compare(0, 3, "FLV") != 0) return nullptr;
  std::size_t offset = be(flv, 5, 4);
  if (offset < 9 || offset + 4 > flv.size()) return nullptr;
  auto clip = std::make_shared<LoopedClip>();
  clip->header_ = flv.substr(0, 9);
  putBe(clip->header_, 0, 4);
  std::size_t at = offset + 4;
  while (at + 11 <= flv.size()) {
    Tag tag;
    tag.type = static_cast<unsigned char>(flv[at]) & 0x1f;
    std::size_t size = be(flv, at + 1, 3);
    tag.ms = static_cast<long long>(be(flv, at + 4, 3) | (be(flv, at + 7, 1) << 24));
    if (at + 11 + size > flv.size()) break;  // a cut-off last tag
    tag.data = flv.substr(at + 11, size);
    at += 11 + size + 4;
    if (tag.type != kAudio && tag.type != kVideo) continue;  // metadata: a live has no duration
    if (isSetup(tag.type, tag.data)) {
      clip->setup_.push_back(std::move(tag));
      continue;
    }
    clip->media_.push_back(std::move(tag));
  }
  // Sound alone is refused. This also guarantees that `media_` is not empty for the `front()`
  // below.
  if (std::none_of(clip->media_.begin(), clip->media_.end(), [](const Tag& t) { return t.type == kVideo; }))
    return nullptr;
  // The clip starts at 0, and a round lasts until the frame after its last one of
  // each kind would be due.
  long long first = clip->media_.front().ms;
  for (const Tag& t : clip->media_) first = std::min(first, t.ms);
  std::map<int, std::vector<long long>> times;
  for (Tag& t : clip->media_) {
    t.ms -= first;
    times[t.type].push_back(t.ms);
  }
  for (auto& [type, ms] : times) {
    // Video at 0, 40 and 80 ms gives a step of 40 and a round of 120, so the next round's first
    // frame follows evenly. The longest kind sets the round, and the floor of 1 keeps it above
    // zero even when the last two times are equal.
    long long step = ms.size() > 1 ? std::max(1LL, ms.back() - ms[ms.size() - 2]) : 40;
    clip->roundMs_ = std::max(clip->roundMs_, ms.back() + step);
  }
  return clip;
}

std::shared_ptr<const LoopedClip> LoopedClip::load(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const LoopedClip>> loaded;
  // Held while reading and parsing too, so simultaneous asks for one path parse it once. Failures
  // are not kept, and a later call tries the file again.
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(path); it != loaded.end() && it->second) return it->second;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto clip = parse(bytes);
  if (clip) loaded[path] = clip;
  return clip;
}

void LoopedClip::play(const Write& write, const Cancelled& cancelled) const {
  if (!write(header_.data(), header_.size())) return;
  for (const Tag& t : setup_) {
    std::string bytes = tagBytes(t, 0);
    if (!write(bytes.data(), bytes.size())) return;
  }
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (long long round = 0;; ++round) {
    for (const Tag& t : media_) {
      // Counted from the start, not from the last write, so delays don't add up: with a 120 ms
      // round, the tag at 40 is due at 280 in round 2.
      long long due = round * roundMs_ + t.ms;
      for (;;) {
        if (cancelled()) return;
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        long long wait = due - kLeadMs - elapsed;
        if (wait <= 0) break;
        // Short sleeps let a cancel be noticed within about 50 ms, however far off the next tag
        // is.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 50LL)));
      }
      std::string bytes = tagBytes(t, due);
      if (!write(bytes.data(), bytes.size())) return;
    }
  }
}

}  // namespace devserver::world
