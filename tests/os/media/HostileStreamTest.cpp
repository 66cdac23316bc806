// The live player against a hostile HTTP-FLV server: a live made in the test, cut
// into its FLV tags and served altered, in real time, by a scripted server. Each
// player must either play on past the fault or say what it cannot play (the load
// state "stalled" with an error), never freeze or stop silently. The players of a
// few cases run side by side, the next case starting as one ends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "os/media/Internal.h"
#include "os/media/MediaPlayer.h"
#include "tests/support/media/TestStream.h"
#include "tests/support/os/DevServerFixture.h"
#include "tests/support/os/MainLoop.h"
#include "tests/support/os/ScriptedHttpServer.h"

namespace {

using namespace os::media;
using px::test::MainLoop;

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- FLV, tag by tag ----

struct Tag {
  std::uint8_t type = 0;  // 8 sound, 9 pictures, 18 script
  std::uint32_t ts = 0;   // milliseconds
  std::string data;
  bool key() const { return type == 9 && !data.empty() && (std::uint8_t(data[0]) >> 4) == 1; }
};

void putBE(std::string& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += char((v >> (8 * i)) & 0xff);
}
std::uint32_t getBE(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | std::uint8_t(s[at + std::size_t(i)]);
  return v;
}

std::string flvHeader() { return std::string("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13); }

std::string tagBytes(const Tag& t) {
  std::string out;
  out += char(t.type);
  putBE(out, std::uint32_t(t.data.size()), 3);
  putBE(out, t.ts & 0xffffff, 3);
  out += char(t.ts >> 24);
  putBE(out, 0, 3);
  out += t.data;
  putBE(out, std::uint32_t(t.data.size() + 11), 4);
  return out;
}

// The stream's opening tags (metadata, codec headers) and its media tags.
struct Live {
  std::vector<Tag> config, media;
  std::vector<int> frameOf;  // the picture number of each media tag (-1 for sound)
};

Live cutIntoTags(const std::string& flv) {
  Live live;
  std::size_t at = getBE(flv, 5, 4) + 4;
  int frame = 0;
  while (at + 11 <= flv.size()) {
    Tag t;
    t.type = std::uint8_t(flv[at]);
    std::uint32_t size = getBE(flv, at + 1, 3);
    t.ts = getBE(flv, at + 4, 3) | std::uint32_t(std::uint8_t(flv[at + 7])) << 24;
    t.data = flv.substr(at + 11, size);
    at += 11 + size + 4;
    bool header = t.type == 18 || ((t.type == 9 || t.type == 8) && t.data.size() > 1 && t.data[1] == 0);
    if (header) {
      live.config.push_back(t);
    } else {
      live.frameOf.push_back(t.type == 9 ? frame++ : -1);
      live.media.push_back(t);
    }
  }
  return live;
}

// Pictures numbered from `first`, coded as H.263 (FLV's older picture
// codec), as FLV picture tags at 20 per second from `ts`.
std::vector<Tag> h263Tags(int first, int count, std::uint32_t ts) {
  using namespace os::media::detail;
  std::vector<Tag> tags;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
  if (!codec) return tags;
  std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx(avcodec_alloc_context3(codec));
  px::test::TestStreamOptions o;
  ctx->width = o.width;
  ctx->height = o.height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = {1, 20};
  ctx->gop_size = 10;
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * 2;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return tags;
  FramePtr frame = makeFrame();
  PacketPtr pkt = makePacket();
  for (int i = 0; i < count; ++i) {
    VideoFrame picture = px::test::drawTestPattern(o, first + i, 0);
    describe(picture, ctx->time_base, frame.get());
    frame->pts = i;
    avcodec_send_frame(ctx.get(), frame.get());
    while (avcodec_receive_packet(ctx.get(), pkt.get()) == 0) {
      Tag t;
      t.type = 9;
      t.ts = ts + std::uint32_t(pkt->pts * 50);
      t.data += char((pkt->flags & AV_PKT_FLAG_KEY) ? 0x12 : 0x22);
      t.data.append(reinterpret_cast<const char*>(pkt->data), std::size_t(pkt->size));
      tags.push_back(std::move(t));
      av_packet_unref(pkt.get());
    }
  }
  return tags;
}

// ---- the server ----

// What one connection gets: bytes at their times (seconds after the live began,
// that is after its first request), then the end of the response, or, with `hold`,
// silence until the test is over.
struct Chunk {
  double at;
  std::string bytes;
};
struct Reply {
  std::vector<Chunk> chunks;
  bool hold = false;
};
// The reply for a connection, by its number (0 first) and the live's time then.
using Script = std::function<Reply(int connection, double liveTime)>;

class HostileFlvServer {
 public:
  ~HostileFlvServer() { stop_ = true; }  // before the server's workers are joined

  std::string serve(const std::string& path, Script script) {
    http_.on(path, [this, script, count = std::make_shared<int>(0), start = std::make_shared<double>(0)](
                       const httplib::Request&, httplib::Response& res) {
      int n;
      double t0;
      {
        std::lock_guard lock(m_);
        n = (*count)++;
        if (n == 0) *start = now();
        t0 = *start;
      }
      auto reply = std::make_shared<Reply>(script(n, now() - t0));
      res.set_chunked_content_provider("video/x-flv", [this, reply, t0](std::size_t, httplib::DataSink& sink) {
        for (auto& c : reply->chunks) {
          // Asleep until the chunk's time (waking now and then to hear of the end):
          // a dozen servers polling every few milliseconds would load the machine
          // the players share.
          for (double left; !stop_ && (left = t0 + c.at - now()) > 0;)
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.02)));
          if (stop_ || !sink.write(c.bytes.data(), c.bytes.size())) return false;
        }
        while (reply->hold && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sink.done();
        return true;
      });
    });
    return http_.url(path);
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex m_;
  px::test::ScriptedHttpServer http_;
};

// The live as a relay would serve it to a connection made at `liveTime`: its
// opening tags, then from the last key frame on, each tag when its time comes.
// `change` may alter a tag (its timestamp) and `when` its time of sending.
Reply relay(const Live& live, double liveTime, const std::function<void(std::size_t, Tag&)>& change = {},
            const std::function<double(std::size_t, double)>& when = {}) {
  Reply r;
  std::string opening = flvHeader();
  for (auto& t : live.config) opening += tagBytes(t);
  r.chunks.push_back({0, opening});
  std::size_t from = 0;
  for (std::size_t i = 0; i < live.media.size(); ++i)
    if (live.media[i].key() && live.media[i].ts / 1000.0 <= liveTime) from = i;
  for (std::size_t i = from; i < live.media.size(); ++i) {
    Tag t = live.media[i];
    double at = t.ts / 1000.0;
    if (when) at = when(i, at);
    t.ts += 20000;  // room to jump back
    if (change) change(i, t);
    r.chunks.push_back({at, tagBytes(t)});
  }
  return r;
}

std::int64_t shownFrame(const MediaPlayer& p) {
  auto s = px::test::readFrameStamp(p.currentVideoFrame());
  return s ? s->frame : -1;
}

TEST(MediaPlayerHostileLive, PlaysAcrossFaultsOrSaysWhatItCannotPlay) {
  MainLoop loop;
  px::test::TempDir dir;
  auto makeLive = [&](const std::string& name, bool sound) {
    px::test::TestStreamOptions o;
    o.audio = sound;
    EXPECT_TRUE(px::test::writeTestStreamFile(dir.path() + "/" + name, 9.0, o));
    std::ifstream in(dir.path() + "/" + name, std::ios::binary);
    return cutIntoTags(std::string(std::istreambuf_iterator<char>(in), {}));
  };
  const Live live = makeLive("live.flv", true), silent = makeLive("silent.flv", false);
  ASSERT_GT(live.media.size(), 200u);
  ASSERT_GT(silent.media.size(), 150u);
  auto frameAt = [&](std::size_t i) { return live.frameOf[i]; };
  // The tag of picture n.
  auto tagOfFrame = [&](int n) {
    for (std::size_t i = 0; i < live.media.size(); ++i)
      if (frameAt(i) == n) return i;
    return live.media.size();
  };
  // The faults of the table begin at picture 40, 2 s into the live. A smooth case
  // counts its pictures from a second before: those the player holds when the
  // fault arrives are as much the fault's to lose as those after it.
  constexpr int kFaultFrame = 40, kCountedFrom = kFaultFrame - 20;
  // Pictures of a smooth case's way that may go unshown: a player on a loaded
  // machine may fall behind and drop a late one as any live player does.
  constexpr long kMissedAtMost = 3;
  const std::uint32_t at2s = live.media[tagOfFrame(kFaultFrame)].ts, at4s = live.media[tagOfFrame(80)].ts;
  std::vector<Tag> h263 = h263Tags(40, 40, at2s + 20000);
  ASSERT_FALSE(h263.empty()) << "no H.263 encoder for FLV";

  struct Case {
    std::string name{};
    Script script{};
    double networkTimeout = 10;
    // Plays on: a picture at least this far is shown. 0: stalls, with an error
    // holding `error` unless that is empty.
    int reaches = 0;
    std::string error{};
    // It plays through the fault without losing pictures: of those from a second
    // before the fault to `reaches`, all but kMissedAtMost are seen on screen.
    // A player that drops them as late, or skips ahead across the fault, does not.
    bool smooth = false;
    std::pair<int, int> through{-1, -1};  // pictures of this range are shown on the way
    bool stalls = false;     // a stall is reported on the way, and playable after it
    bool catchesUp = false;  // it skips ahead once
  };
  auto jump = [&](const Live& from, bool picturesOnly, int ms) {
    return [&from, picturesOnly, ms, at2s](int, double t) {
      return relay(from, t, [&](std::size_t i, Tag& g) {
        if (g.ts >= at2s + 20000 && (!picturesOnly || from.media[i].type == 9))
          g.ts = std::uint32_t(std::int64_t(g.ts) + ms);
      });
    };
  };
  std::vector<Case> cases = {
      {.name = "every timestamp jumps back 15 s after 2 s", .script = jump(live, false, -15000), .reaches = 120, .smooth = true},
      {.name = "the pictures' timestamps jump back 15 s, the sound's do not",
       .script = jump(live, true, -15000),
       .reaches = 120,
       .smooth = true},
      // Pictures that come ahead of their time wait in the queue: after the jump
      // none of them may count as late against the sound's clock.
      {.name = "the pictures' timestamps jump back 15 s, the sound's do not, and the stream comes half a second at a time",
       .script = [&](int n, double t) {
         Reply r = jump(live, true, -15000)(n, t);
         for (std::size_t i = 1; i < r.chunks.size(); ++i)
           if (r.chunks[i].at >= 2.0) r.chunks[i].at = std::floor(r.chunks[i].at * 2) / 2;
         return r;
       },
       .reaches = 120,
       .smooth = true},
      {.name = "a stream without sound whose timestamps jump back 15 s after 2 s",
       .script = jump(silent, false, -15000),
       .reaches = 120,
       .smooth = true},
      {.name = "every timestamp jumps ahead 30 s after 2 s", .script = jump(live, false, 30000), .reaches = 120, .smooth = true},
      // Pictures and sound that keep going backwards: no step between two packets
      // counts as time, so once the sound runs dry (here 2.5 s of nothing at
      // 4 s; a loaded machine does the same) nothing ever seems buffered again.
      {.name = "after 3 s one tag 100 s ahead, then each tag 20 ms before the last, and 2.5 s of nothing at 4 s",
       .script =
           [&](int, double t) {
             std::size_t first = 0;
             while (first < live.media.size() && live.media[first].ts < 3000) ++first;
             const std::uint32_t ahead = live.media[first].ts + 20000 + 100000;
             Reply r = relay(
                 live, t,
                 [first, ahead](std::size_t i, Tag& g) {
                   if (i >= first) g.ts = ahead - std::uint32_t(20 * (i - first));
                 },
                 [](std::size_t, double at) { return at >= 4.0 && at < 6.5 ? 6.5 : at; });
             r.hold = true;  // a live goes on: its end would play out what is queued
             return r;
           },
       .reaches = 120,
       .stalls = true},
      {.name = "3 s of stream, 2.5 s of nothing, then what was held back in a burst",
       .script = [&](int, double t) {
         return relay(live, t, {}, [](std::size_t, double at) { return at >= 3.0 && at < 5.5 ? 5.5 : at; });
       },
       .reaches = 125,
       .stalls = true,
       .catchesUp = true},
      {.name = "a stall past the network timeout: the player connects again",
       .script = [&](int n, double t) {
         if (n > 0) return relay(live, t);
         Reply r = relay(live, t);
         std::erase_if(r.chunks, [](const Chunk& c) { return c.at >= 2.0; });
         r.hold = true;
         return r;
       },
       .networkTimeout = 1.0,
       .reaches = 120,
       .stalls = true},
      {.name = "the data stops during the first load, after the first picture",
       .script = [&](int, double t) {
         Reply r = relay(live, t);
         std::erase_if(r.chunks, [&](const Chunk& c) { return c.at > live.media[tagOfFrame(0)].ts / 1000.0 + 0.05; });
         r.hold = true;
         return r;
       }},
      {.name = "a tag announcing 16 MB",
       .script = [&](int, double t) {
         Reply r = relay(live, t);
         std::erase_if(r.chunks, [](const Chunk& c) { return c.at >= 1.0; });
         std::string big = tagBytes(Tag{9, at2s, std::string(64, '\x17')});
         big[1] = big[2] = big[3] = '\xff';
         r.chunks.push_back({1.0, big});
         r.hold = true;
         return r;
       },
       .error = "over the bound"},
      {.name = "the pictures change codec from 2 s to 4 s and back",
       .script = [&](int, double t) {
         Reply r = relay(live, t);
         std::erase_if(r.chunks, [&](const Chunk& c) {
           return c.bytes[0] == 9 && c.at >= at2s / 1000.0 && c.at < at4s / 1000.0 && c.bytes.size() > 12 &&
                  (std::uint8_t(c.bytes[11]) & 0x0f) == 7;
         });
         for (auto& g : h263) r.chunks.push_back({(g.ts - 20000) / 1000.0, tagBytes(g)});
         std::stable_sort(r.chunks.begin() + 1, r.chunks.end(), [](const Chunk& x, const Chunk& y) { return x.at < y.at; });
         return r;
       },
       .reaches = 120,
       .through = {45, 75}},
      {.name = "the pictures change to a codec there is no decoder for",
       .script = [&](int, double t) {
         Reply r = relay(live, t);
         for (auto& c : r.chunks)
           if (c.at >= 1.0 && c.bytes[0] == 9 && c.bytes.size() > 12) c.bytes[11] = char((c.bytes[11] & 0xf0) | 0x0f);
         return r;
       },
       .error = "cannot decode the pictures"},
  };

  // A server per case: each holds a worker thread per open connection.
  std::vector<std::unique_ptr<HostileFlvServer>> servers;
  struct Run {
    std::shared_ptr<MediaPlayer> player;
    // Every picture the player put on screen, told by the player itself: a look at
    // the screen between pictures would miss those a busy machine's main thread
    // replaced before drawing.
    std::mutex shownLock;
    std::set<std::int64_t> shown;
    std::vector<unsigned> loadStates;
    os::ObserverToken token;
    bool done = false, stoppedWhenDone = false;
    std::uint64_t displayedWhenDone = 0, droppedWhenDone = 0, caughtUpWhenDone = 0;
    std::int64_t shownWhenDone = -1;
    std::string errorWhenDone;
  };
  std::vector<Run> runs(cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    PlayerOptions o = PlayerOptions::defaults();
    o.logReport = false;
    o.networkTimeout = cases[k].networkTimeout;
    auto* run = &runs[k];
    o.pictureShown = [run](const os::media::VideoFrame& picture) {
      if (auto stamp = px::test::readFrameStamp(picture)) {
        std::lock_guard lock(run->shownLock);
        run->shown.insert(stamp->frame);
      }
    };
    servers.push_back(std::make_unique<HostileFlvServer>());
    auto p = MediaPlayer::make(servers.back()->serve("/live/a.flv", cases[k].script), o);
    p->setLiveMode(true);
    p->setShouldAutoplay(true);
    run->token = os::NotificationCenter::defaultCenter().addObserverForName(
        MediaPlayer::kLoadStateDidChangeNotification, os::Value(std::static_pointer_cast<os::Object>(p)), nullptr,
        [run](const os::Notification&) { run->loadStates.push_back(run->player->loadState()); });
    run->player = p;
  }
  auto done = [&](std::size_t k) {
    auto& r = runs[k];
    if (cases[k].reaches == 0)
      return r.player->loadState() == LoadStateStalled && (cases[k].error.empty() || !r.player->error().empty());
    return shownFrame(*r.player) >= cases[k].reaches;
  };
  // A few players at a time, each shut down once it has shown what it must: a
  // dozen lives decoded at once would starve a loaded machine into the very stalls
  // and catching up that some cases look for.
  constexpr std::size_t kAtOnce = 5;
  std::size_t started = 0;
  loop.runUntil(
      [&] {
        std::size_t running = 0;
        for (std::size_t k = 0; k < started; ++k) {
          auto& r = runs[k];
          if (r.done) continue;
          if (done(k)) {
            r.done = true;
            r.stoppedWhenDone = r.player->playbackState() == PlaybackState::Stopped;
            r.displayedWhenDone = r.player->displayedFrameCount();
            r.droppedWhenDone = r.player->droppedFrameCount();
            r.caughtUpWhenDone = r.player->catchUpCount();
            r.shownWhenDone = shownFrame(*r.player);
            r.errorWhenDone = r.player->error();
            r.player->shutdown();
          } else {
            ++running;
          }
        }
        for (; running < kAtOnce && started < runs.size(); ++running) runs[started++].player->prepareToPlay();
        return started == runs.size() && running == 0;
      },
      90);

  for (std::size_t k = 0; k < cases.size(); ++k) {
    auto& c = cases[k];
    auto& r = runs[k];
    std::set<std::int64_t> shown;
    {
      std::lock_guard lock(r.shownLock);
      shown = r.shown;
    }
    SCOPED_TRACE(c.name);
    std::string states;
    for (unsigned s : r.loadStates) states += std::to_string(s) + " ";
    EXPECT_TRUE(r.done) << "shown up to " << shownFrame(*r.player) << ", error \"" << r.player->error()
                         << "\", load states " << states;
    if (c.reaches == 0) {
      EXPECT_NE(r.errorWhenDone.find(c.error), std::string::npos) << r.errorWhenDone;
    } else {
      EXPECT_FALSE(r.stoppedWhenDone) << "a live playing on does not stop";
    }
    if (c.through.first >= 0) {
      auto it = shown.lower_bound(c.through.first);
      EXPECT_TRUE(it != shown.end() && *it <= c.through.second) << "the second codec's pictures were shown";
    }
    if (c.stalls) {
      auto stalled = std::find(r.loadStates.begin(), r.loadStates.end(), unsigned(LoadStateStalled));
      EXPECT_TRUE(stalled != r.loadStates.end()) << states;
      EXPECT_TRUE(stalled != r.loadStates.end() &&
                  std::find(stalled, r.loadStates.end(), unsigned(LoadStatePlayable | LoadStatePlaythroughOK)) !=
                      r.loadStates.end())
          << "playable again after the stall: " << states;
    }
    if (c.smooth) {
      const int through = c.reaches - kCountedFrom + 1;
      const auto seen = std::distance(shown.lower_bound(kCountedFrom), shown.upper_bound(c.reaches));
      std::string missed;
      for (int n = kCountedFrom; n <= c.reaches; ++n)
        if (!shown.count(n)) missed += std::to_string(n) + " ";
      EXPECT_GE(seen, through - kMissedAtMost)
          << states << "; missed " << missed << "; dropped " << r.droppedWhenDone << ", caught up " << r.caughtUpWhenDone;
    }
    if (c.catchesUp) {
      EXPECT_GE(r.caughtUpWhenDone, 1u);
    }
  }
  for (auto& r : runs) {
    os::NotificationCenter::defaultCenter().removeObserver(r.token);
    r.player->shutdown();
  }
}

}  // namespace
