#pragma once
// Life in the sample world's running lives, for running the app by hand
// (pexora-devserver --traffic): every few seconds a sample user says something in
// each running room of the world (the sample lives, the lives of the lists and the
// lives the world's users are on the air in; the lives people start from the app
// have only their own people), now and then one of them sends the anchor a gift, and now and
// then one hands out a red pocket. The gifts and red pockets go through the world's
// own commands ("gift.sendGift", "live.packet" type 2) as the sample user, so the
// wallet, the anchor's ranking and the pockets' shares are real and a viewer can
// grab the pocket; the chat lines are room messages of type 1 from the room's server
// topic (publishRoomMessage). The relay must be linked to the gifts and pockets
// (linkGiftsRelay, linkPocketsRelay) for those to reach the rooms.
//
//   devserver::world::RoomTraffic traffic(server, relay);
//   traffic.start();     // a beat every `interval` seconds on a thread of its own
//   traffic.stop();      // before the relay goes (the destructor stops too)
//
// Each gift and pocket is paid with diamonds given to its sender for it: the traffic
// never runs dry and never changes a sample user's own balance; what nobody grabs of
// its pockets comes back to the traffic, not to their senders. A sample account a
// person has signed in as stays out of the traffic while that session lasts.
//
// Every beat each room hears its new watcher count (room messages 7 and 8, in turn), and
// viewers silent too long leave the count of every room (a live from the app hears its
// count when its people change).
// Now and then the server speaks too, in turn: a system message (type 50) and a
// notice (type 59, about a live of another anchor than himself) to the demo user, the
// news that an anchor the demo user follows went live (type 55), a warning to a room
// (type 58), a gold line (room message 12) and a toast (room message 14) in a room,
// and a ban (type 120) to the banned sample account (never to the person at the app).
//
// With `liveEnds` set, the anchor of that sample live ends it `liveEndsAfter` seconds
// after its first viewer joins its room (the join's signature), as an anchor ends a
// live: the room hears room message 9 with the live's counts, and every viewer in it
// sees the live end. The anchor goes on the air again at once, so the next entry
// finds the live running.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "os/core/Value.h"

namespace devserver {
class DevServer;
class ImRelay;
}  // namespace devserver

namespace devserver::world {

struct TrafficOptions {
  // The clock the traffic keeps its times by, in seconds (any origin): when a beat is
  // due, when the live that ends ends, how long it ran. Unset: the steady clock. A
  // test gives it a clock of its own and drives the traffic with tick().
  std::function<double()> clock{};
  double interval = 3;    // seconds between two beats
  int giftEvery = 2;      // a gift in every room on each n-th beat (0: never)
  int pocketEvery = 20;   // a red pocket in every room on each n-th beat (0: never)
  int noticeEvery = 10;   // a server notice on each n-th beat (0: never)
  std::uint64_t seed = 7;
  long long liveEnds = 0;      // the sample live that ends once after an entry (0: none)
  double liveEndsAfter = 3;    // seconds after that viewer joined the room
};

class RoomTraffic {
 public:
  RoomTraffic(DevServer& server, ImRelay& relay, TrafficOptions options = {});
  ~RoomTraffic();
  RoomTraffic(const RoomTraffic&) = delete;
  RoomTraffic& operator=(const RoomTraffic&) = delete;

  void start();
  void stop();

  // One beat on the calling thread: a chat line in every running room; on the gift's
  // and the pocket's turns also a gift and a red pocket. The first beat is a gift's
  // turn and the third a pocket's, so a room shows both soon after the start.
  void beat();
  // What the traffic's thread does whenever it wakes, by the traffic's clock: the
  // beats that are due (one every `interval` from the first tick on) and the end of
  // the live that ends when its time has come. How many beats it made.
  int tick();

  struct Stats {
    std::uint64_t chatLines = 0;
    std::uint64_t gifts = 0;    // answered with "state" true
    std::uint64_t pockets = 0;  // answered with "state" true
    std::uint64_t refused = 0;  // a command that said no
    std::uint64_t notices = 0;  // server messages of types 50, 55, 58, 59 and 120, room messages 12 and 14
    std::uint64_t returned = 0;  // diamonds of its red pockets nobody grabbed, come back
  };
  Stats stats() const;

  // Ends the live of `liveEnds` when its time has come (run's waits call it; a test
  // may call it after the join). True when it ended it now.
  bool endLiveWhenDue();

 private:
  struct LiveEnd {
    std::mutex mutex;
    bool entered = false, joined = false, ended = false;
    double due = 0;  // by the traffic's clock
  };
  struct Room {
    long long liveId = 0;
    std::string anchorUid;
    long long watchCount = 0;
  };
  struct Speaker {
    std::string uid, name, head;
    long long level = 1;
  };
  // Lives that are over were given gifts too: the givers of the anchors' replays, and
  // of the sample users' own past lives those users name, join the total rankings
  // once, when the traffic is made.
  void seedEarlierLives();
  std::vector<Room> runningRooms() const;
  std::vector<Speaker> speakers() const;
  void chat(const Room& room, const Speaker& who);
  void gift(const Room& room, const Speaker& who);
  void pocket(const Room& room, const Speaker& who);
  void notice(const std::vector<Room>& rooms);
  // A world command answered as `uid` signed in; its reply.
  os::Dictionary callAs(const std::string& command, const std::string& uid, const os::Dictionary& params);
  void run();

  DevServer& server_;
  ImRelay& relay_;
  TrafficOptions options_;
  std::mt19937_64 rng_;
  std::uint64_t beats_ = 0;
  os::Array catalogue_;  // the gifts a user may send, read once
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
  Stats stats_;
  std::shared_ptr<LiveEnd> liveEnd_ = std::make_shared<LiveEnd>();
  // What came back of the pockets (the pockets keep their refunds past the traffic).
  std::shared_ptr<std::atomic<std::uint64_t>> returned_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  double now() const;
  double startedAt_ = 0;
  std::optional<double> nextBeat_;  // by the traffic's clock; set by the first tick
};

}  // namespace devserver::world
