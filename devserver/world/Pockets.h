#pragma once
// The sample world's red pockets ("live.packet" types 1-5), kept for real: a red
// pocket, sent into a room by someone who may put paid lines there (paidLineRefusal,
// RoomChat.h), takes its diamonds from the sender's wallet once the room heard of it
// (a pocket the room did not get costs nothing); a pocket is listed and grabbed only
// once its line is in the room, so one whose line the room did not take in time is
// taken back whole: it is announced gone (type 16) in case its line still arrives,
// and asked about it answers as a timed-out one does; the room's pockets are listed,
// looked at and grabbed only by those let into it; its shares are split when it is sent
// and each grab by another than the sender credits the grabber's wallet with the
// next share; once the last share is gone the pocket is empty; a pocket nobody
// emptied within its lifetime has timed out ("超时"), and its ungrabbed diamonds go
// back to the sender (at the next red-pocket command after that). The room hears of a new red pocket (room message
// type 15) and of an emptied one (type 16) from the server's topic, through the
// messaging relay, once one is linked.
//
//   devserver::world::linkPocketsRelay(server, relay);   // 15 and 16 reach the rooms
//   devserver::world::pocketsOf(server)->setClock([&] { return t; });
//
// Thread-safe: the server answers on its own threads.

#include <functional>
#include <memory>
#include <string>

namespace devserver {
class DevServer;
class ImRelay;
}  // namespace devserver

namespace devserver::world {

class Pockets {
 public:
  // The least a red pocket may hold, and the diamonds per share (a pocket of n times
  // this many diamonds has n shares, at least 1 and at most kMostShares).
  static constexpr long long kMinHilt = 100;
  static constexpr long long kShareUnit = 100;
  static constexpr long long kMostShares = 10;
  static constexpr double kLifetime = 300;
  static constexpr std::size_t kRecordsPerPage = 10;
  static constexpr const char* kTimedOutText = "超时";
  // A grab by the pocket's own sender is refused with this (the shares are the
  // others').
  static constexpr const char* kOwnPocketText = "不能抢自己的红包";
  // A pocket whose line the room did not take in time: its sender got it all back.
  static constexpr const char* kWithdrawnText = "红包已撤回";

  virtual ~Pockets() = default;
  // Seconds since the epoch the world reads (real time until set).
  virtual void setClock(std::function<double()> clock) = 0;
  // The relay the room messages go through (none: they are not sent).
  virtual void setRelay(ImRelay* relay) = 0;
  // Pocket `packetId` was paid by another than its sender (the room traffic gives a
  // sample user the diamonds of each pocket it sends in her name): what nobody grabs
  // of it goes back to that payer through `refund`, not into the sender's wallet.
  virtual void paidBy(long long packetId, std::function<void(long long jewel)> refund) = 0;
};

// The pockets of the server's world (installed by installPockets); null before.
std::shared_ptr<Pockets> pocketsOf(const DevServer& server);
// The room messages of new and emptied red pockets go through `relay` from now on
// (the relay must outlive the server's use of it).
void linkPocketsRelay(const DevServer& server, ImRelay& relay);

}  // namespace devserver::world
