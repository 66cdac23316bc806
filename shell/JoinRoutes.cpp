#include "shell/JoinRoutes.h"

#include "accounts/public/AccountsRoutes.h"
#include "app/share/PXWebPageRoutes.h"
#include "broadcast/public/BroadcastRoutes.h"
#include "elves/public/ElvesRoutes.h"
#include "feeds/public/FeedsRoutes.h"
#include "gifts/public/GiftsRoutes.h"
#include "me/public/MeRoutes.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"

namespace {

// The road `to` answers through the road `from` as it is served when it is taken.
template <class R, class... Args>
void join(PXRoute<R(Args...)>& to, const PXRoute<R(Args...)>& from) {
  to.serve([&from](Args... args) { return from(std::forward<Args>(args)...); });
}

os::ui::ViewControllerRef plainHomePage(const std::string& tid) {
  return accounts::routes::otherHomePage(tid, nullptr);
}

}  // namespace

void joinRoutes() {
  // A user's home page.
  webpage::routes::otherHomePage.serve(plainHomePage);
  room::routes::otherHomePage.serve(plainHomePage);
  join(feeds::routes::otherHomePage, accounts::routes::otherHomePage);
  join(gifts::routes::otherHomePage, accounts::routes::otherHomePage);
  join(messaging::routes::otherHomePage, accounts::routes::otherHomePage);
  join(room::routes::otherHomePageInRoom, accounts::routes::otherHomePageInRoom);
  // The follow list as an elf egg's gift target; the user search.
  join(elves::routes::eggGiftAttention, accounts::routes::eggGiftAttention);
  join(accounts::routes::userSearch, feeds::routes::userSearch);
  join(me::routes::userSearch, feeds::routes::userSearch);
  // The me area's pages.
  join(webpage::routes::myJewel, me::routes::myJewel);
  join(webpage::routes::myCash, me::routes::myCash);
  join(webpage::routes::myLevel, me::routes::myLevel);
  join(webpage::routes::myReward, me::routes::myReward);
  join(webpage::routes::feedback, me::routes::feedback);
  join(room::routes::myJewel, me::routes::myJewel);
  join(elves::routes::myJewel, me::routes::myJewel);
  join(messaging::routes::meWithBackButton, me::routes::meWithBackButton);
  // The broadcasting screens.
  join(me::routes::myLive, broadcast::routes::myLive);
  join(messaging::routes::pushPrivateLiveFromChat, broadcast::routes::pushPrivateLiveFromChat);
}
