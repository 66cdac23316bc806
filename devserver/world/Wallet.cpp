/*
 * Keeps one purse per user id in a map and guards them all with a single mutex. Each public method
 * takes the lock once and then goes through the purse lookup, which does not lock by itself. The
 * two registered callbacks are copied under the lock and called after it is released, so they may
 * use the wallet themselves.
 */
#include "devserver/world/Wallet.h"

#include "devserver/DevServer.h"

namespace devserver::world {

// Looking up an unknown id creates its purse, so even a plain balance read stores a new user with
// the starting 1000 diamonds.
Wallet::Purse& Wallet::purse(const std::string& uid) { return purses_[uid]; }

long long Wallet::diamonds(const std::string& uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  return purse(uid).diamonds;
}

long long Wallet::kernix(const std::string& uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  return purse(uid).kernix;
}

void Wallet::setDiamonds(const std::string& uid, long long value) {
  std::lock_guard<std::mutex> lock(mutex_);
  purse(uid).diamonds = value;
}

void Wallet::setKernix(const std::string& uid, long long value) {
  std::lock_guard<std::mutex> lock(mutex_);
  purse(uid).kernix = value;
}

void Wallet::addDiamonds(const std::string& uid, long long amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  purse(uid).diamonds += amount;
}

void Wallet::addKernix(const std::string& uid, long long amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  purse(uid).kernix += amount;
}

bool Wallet::spendDiamonds(const std::string& uid, long long amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  Purse& p = purse(uid);
  // Check and subtraction share one lock, so two concurrent spends of 600 from 1000 cannot both
  // pass. A negative amount would raise the balance, hence its refusal.
  if (amount < 0 || p.diamonds < amount) return false;
  p.diamonds -= amount;
  return true;
}

bool Wallet::spendKernix(const std::string& uid, long long amount) {
  std::lock_guard<std::mutex> lock(mutex_);
  Purse& p = purse(uid);
  if (amount < 0 || p.kernix < amount) return false;
  p.kernix -= amount;
  return true;
}

void Wallet::recordGift(const std::string& from, long long diamonds) {
  if (diamonds <= 0) return;
  std::function<void(const std::string&)> heard;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    purse(from).sent += diamonds;
    heard = giftRecorded_;
  }
  // The mutex is not recursive: a listener asking for diamondsSent would deadlock if called inside
  // the block above.
  if (heard) heard(from);
}

void Wallet::whenGiftRecorded(std::function<void(const std::string& from)> heard) {
  std::lock_guard<std::mutex> lock(mutex_);
  giftRecorded_ = std::move(heard);
}

long long Wallet::diamondsSent(const std::string& uid) {
  std::lock_guard<std::mutex> lock(mutex_);
  return purse(uid).sent;
}

void Wallet::countReceivedBy(std::function<long long(const std::string& uid)> received) {
  std::lock_guard<std::mutex> lock(mutex_);
  received_ = std::move(received);
}

os::Dictionary Wallet::giftCounters(const std::string& uid, const os::Dictionary& stored) {
  os::Dictionary v = stored.copy();
  std::function<long long(const std::string&)> received;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stored 12000 with 160 counted here shows as 12160; the caller's dictionary stays unchanged
    // because v is a copy.
    v.set("jewelSend", v.get("jewelSend").toInt() + purse(uid).sent);
    received = received_;
  }
  if (received) v.set("scoreReceive", received(uid));
  return v;
}

Wallet& walletOf(DevServer& server) { return server.wallet(); }

}  // namespace devserver::world
