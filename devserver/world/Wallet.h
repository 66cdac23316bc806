#pragma once
// The users' money in the sample world: diamonds (bought, spent on gifts, red pockets
// and paid rooms) and Kernix (earned from gifts received; exchanged and withdrawn).
// One store per devserver, so every feature's commands see the same balance: a
// purchase shows in the gift sheet, a gift sent shows in the anchor's income.
// Thread-safe: handlers run on the server's worker threads.

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "os/core/Value.h"

namespace devserver {
class DevServer;
}

namespace devserver::world {

class Wallet {
 public:
  // A user the wallet has not met yet starts with this many diamonds.
  static constexpr long long kStartingDiamonds = 1000;

  long long diamonds(const std::string& uid);
  long long kernix(const std::string& uid);
  void setDiamonds(const std::string& uid, long long value);
  void setKernix(const std::string& uid, long long value);
  void addDiamonds(const std::string& uid, long long amount);
  void addKernix(const std::string& uid, long long amount);
  // False, and nothing taken, when the balance is short (or the amount negative).
  bool spendDiamonds(const std::string& uid, long long amount);
  bool spendKernix(const std::string& uid, long long amount);
  // A gift worth `diamonds` went from `from` to another user (paid and credited
  // separately): it counts in the sender's diamonds sent ("jewelSend", experience).
  // What the receiver was given is her gift ranking's (countReceivedBy).
  void recordGift(const std::string& from, long long diamonds);
  long long diamondsSent(const std::string& uid);
  // Who hears of each gift recorded, once it counts in diamondsSent (the sender's
  // level follows her experience), on the recording thread, the wallet's lock free.
  void whenGiftRecorded(std::function<void(const std::string& from)> heard);
  // Where the Kernix points a user was given in gifts are counted: the gift rankings,
  // whose total every page shows as her income, so that her card, her home page and
  // her ranking show one figure.
  void countReceivedBy(std::function<long long(const std::string& uid)> received);
  // A user's counters ("userValue") as every page shows them: the diamonds the
  // wallet counted as sent added to the stored "jewelSend", and "scoreReceive" what
  // she was given (the stored figure while nothing counts it).
  os::Dictionary giftCounters(const std::string& uid, const os::Dictionary& stored);

 private:
  struct Purse {
    long long diamonds = kStartingDiamonds;
    long long kernix = 0;
    long long sent = 0;
  };
  Purse& purse(const std::string& uid);  // with mutex_ held

  std::mutex mutex_;
  std::map<std::string, Purse> purses_;
  std::function<long long(const std::string&)> received_;
  std::function<void(const std::string&)> giftRecorded_;
};

// The devserver's wallet (made on first use, lives as long as the server).
Wallet& walletOf(DevServer& server);

}  // namespace devserver::world
