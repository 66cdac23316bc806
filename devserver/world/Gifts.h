#pragma once
// The gifts of the sample world: the catalogue ("gift.giftList") with the pictures
// and GIFs the devserver serves under /gifts/, sending ("gift.sendGift": the
// sender's diamonds through the wallet, the anchor's Kernix credited, the gift
// event published to the room as a server message of room type 10), and the
// contribution rankings ("gift.giftTop" type 1 total, 2 one live, 3 the room
// counter's amount). One state per DevServer, kept by uid; thread-safe.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace devserver {
class DevServer;
class ImRelay;
}  // namespace devserver

namespace devserver::world {

class GiftsWorld {
 public:
  // Rows of one "gift.giftTop" page.
  static constexpr long long kTopPageSize = 20;
  // Refused for too few diamonds.
  static constexpr long long kResultNoBalance = 600;
  static constexpr const char* kNoBalanceText = "余额不足，请充值";
  // Refused for a receiver who is not the anchor of the live the gift is given in.
  static constexpr const char* kNotTheAnchorText = "礼物只能送给本场主播";

  // A giver's contribution to an anchor in a live (Kernix points), as a gift would
  // leave it, without the event: tests and the sample world seed rankings with it.
  void addContribution(const std::string& anchor, long long liveId, const std::string& giver, long long kernix);
  // The anchor's Kernix points received in all lives, and in one live.
  long long incomeAll(const std::string& anchor) const;
  long long income(const std::string& anchor, long long liveId) const;

  // One row of a ranking, highest first.
  struct Giver {
    std::string uid;
    long long kernix = 0;
  };
  // liveId 0: every live.
  std::vector<Giver> ranking(const std::string& anchor, long long liveId) const;

  // The running count of a sender's combo of one gift to one anchor: a combo press
  // (flag 1) goes on from it, a plain send starts again. Returns the count before
  // this send.
  long long comboStart(const std::string& from, const std::string& to, long long giftCode, bool continues,
                       long long count);

  void setRelay(ImRelay* relay);
  ImRelay* relay() const;

 private:
  mutable std::mutex mutex_;
  // (anchor, live) -> giver -> Kernix
  std::map<std::pair<std::string, long long>, std::map<std::string, long long>> byLive_;
  std::map<std::tuple<std::string, std::string, long long>, long long> combos_;
  ImRelay* relay_ = nullptr;
};

// The world installed on the server (null before installGifts).
std::shared_ptr<GiftsWorld> giftsOf(const DevServer& server);

void installGifts(DevServer& server);
// Gift events go to the room through the relay from then on (it must outlive the
// server's use of it); without one a send is answered but announced to no one.
void linkGiftsRelay(DevServer& server, ImRelay& relay);

}  // namespace devserver::world
