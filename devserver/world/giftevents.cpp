// Gift events of the sample world, published to rooms from the server's topic.
#include "devserver/DevServer.h"
#include "devserver/ImRelay.h"
#include "devserver/world/GiftEvents.h"
#include "devserver/world/Wallet.h"
#include "os/core/Json.h"

namespace devserver::world {

namespace {
// Leaves the key out when the value is empty, so a reader of the event finds it absent rather than
// set to an empty string.
void setText(os::Dictionary& d, const char* key, const std::string& value) {
  if (!value.empty()) d.set(key, value);
}
}  // namespace

os::Dictionary SampleGiftEvent::event() const {
  os::Dictionary d{{"fromUid", fromUid}, {"fromName", fromName}, {"level", level}};
  setText(d, "fromHead", fromHead);
  setText(d, "toUid", toUid);
  setText(d, "toName", toName);
  setText(d, "name", name);
  setText(d, "icon", icon);
  d.set("price", price);
  d.set("total", total);
  d.set("giftStartNum", giftStartNum);
  d.set("giftNum", giftNum);
  d.set("giftCode", giftCode);
  setText(d, "unit", unit);
  d.set("giftType", giftType);
  setText(d, "bgColorStr", bgColorStr);
  setText(d, "gifUrl", gifUrl);
  // Zero stands for no display time, and the key is then left out; the numbers above are written
  // even when zero.
  if (gifTime != 0) d.set("gifTime", gifTime);
  setText(d, "png1Url", png1Url);
  setText(d, "png2Url", png2Url);
  return d;
}

os::Dictionary SampleGiftEvent::roomMessage() const {
  os::Dictionary d{{"type", 10}, {"uid", fromUid}, {"name", fromName}, {"level", level}};
  setText(d, "head", fromHead);
  // The event goes in as JSON text, not as a nested object, so a reader has to parse body a second
  // time.
  d.set("body", os::json::write(event()).text);
  return d;
}

std::string SampleGiftEvent::envelope() const {
  return os::json::write(os::Dictionary{{"type", 30}, {"body", roomMessage()}}).text;
}

// Credits the receiver without charging the sender. The gift is a by-value copy, so updating its
// total leaves the caller's untouched; with events at zero or below, nothing is published and the
// current balance is returned.
long long playGiftStorm(DevServer& server, ImRelay& relay, const std::string& room, SampleGiftEvent gift, int events) {
  Wallet& wallet = walletOf(server);
  for (int i = 0; i < events; ++i) {
    wallet.addKernix(gift.toUid, gift.price * gift.giftNum);
    // Read after the credit, so each event's total includes its own gift: price 10 and giftNum 3
    // raise it by 30 a round.
    gift.total = wallet.kernix(gift.toUid);
    relay.publishToRoom(room, gift.envelope());
  }
  return wallet.kernix(gift.toUid);
}

}  // namespace devserver::world
