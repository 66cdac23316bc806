#pragma once
// Gift events of the sample world: the room message of type 10 that tells a room a
// gift was sent, and a gift storm (many events of one gift, published at once to a
// room from the server's topic), for tests and benchmarks.

#include <string>

#include "os/core/Value.h"

namespace devserver {
class DevServer;
class ImRelay;
}  // namespace devserver

namespace devserver::world {

// One gift event. The room line carries the sender (uid, name, head, level); the body
// is the event object as JSON text.
struct SampleGiftEvent {
  std::string fromUid{};
  std::string fromName{};
  std::string fromHead{};
  long long level = 1;
  std::string toUid{};
  std::string toName{};
  std::string name{};
  std::string icon{};
  long long price = 1;  // diamonds a gift
  long long giftCode = 1;
  long long giftNum = 1;
  long long giftStartNum = 0;
  long long giftType = 1;
  long long total = 0;  // the anchor's Kernix after the gift
  std::string unit{};   // none: the app shows "个"
  std::string bgColorStr{};
  std::string gifUrl{};
  double gifTime = 0;   // ms
  std::string png1Url{};
  std::string png2Url{};

  os::Dictionary event() const;       // the event object
  os::Dictionary roomMessage() const; // the room message (type 10, body: the event as text)
  std::string envelope() const;       // the realtime envelope text (type 30)
};

// Publishes `events` events of the gift to the room, one after another: each credits
// the receiver `price` x `giftNum` Kernix in the server's wallet and carries the new
// total. Returns the receiver's Kernix after the last one.
long long playGiftStorm(DevServer& server, ImRelay& relay, const std::string& room, SampleGiftEvent gift, int events);

}  // namespace devserver::world
