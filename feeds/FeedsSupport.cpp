/*
 * Carries work that feed screens share: following a user, entering a live or replay room, and
 * fetching a picture. Following and fetching finish later through callbacks, while enterEntry()
 * hands over to the room road at once. Results go into the caller's model, the notification centre
 * or the callback.
 */
#include "feeds/FeedsSupport.h"

#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "app/net/Api.h"
#include "models/PXAnchor.h"
#include "app/utils/PXExtensions.h"
#include "os/net/URLSession.h"
#include "os/runloop/Queue.h"
#include "os/system/NotificationCenter.h"

namespace feeds {

void followUser(const std::shared_ptr<os::Object>& owner, const std::shared_ptr<PXAttentionModel>& model,
                std::function<void()> followed) {
  auto user = PXUserInfoManager::instance();
  std::string loginKey = user ? user->loginKey : std::string();
  // Weak, so a pending request does not keep the row's model alive. If the model is gone when the
  // reply comes, nothing is marked or posted and `followed` does not run.
  std::weak_ptr<PXAttentionModel> wm = model;
  api::post("mobile.relationsHandle",
            os::Dictionary{{"uid", PXUserInfoManager::currentUid()},
                           {"tid", model->uidText()},
                           {"loginKey", loginKey},
                           {"type", 1}},
            owner, [wm, followed](const std::shared_ptr<os::Object>&, const api::Reply& r) {
              if (r.failed()) {
                if (r.error) UIViewControllerToast::showMessage(r.error->domain);
                return;
              }
              if (!r.state) return UIViewControllerToast::showMessage(r.msg);
              auto m = wm.lock();
              if (!m) return;
              // The row changes before the notifications and `followed`, so code reading it from
              // there already sees it as followed.
              m->value = 1;
              m->result = 2;
              auto& center = os::NotificationCenter::defaultCenter();
              center.postNotificationName("attentionCountDidChangeNotification",
                                          os::Dictionary{{"attentionCountDidChangeKey", 1}});
              center.postNotificationName("NotificationRelationChange",
                                          os::Dictionary{{"NotificationRelationChangeKey", 1},
                                                         {"NotificationRelationChangeWithUidKey", m->uidText()}});
              if (followed) followed();
            });
}

void enterEntry(const PXLiveModel& m, const os::ui::ViewControllerRef& from, std::int32_t type,
                const std::string& stream, bool secretAllowed) {
  if (auto app = PXAppState::shared()) app->isEnterLiveControllerFromChatController = false;
  auto anchor = std::make_shared<PXAnchor>();
  anchor->head = m.head;
  anchor->name = m.name;
  anchor->uid = m.uid;
  anchor->headHD = m.cover;
  anchor->level = m.level;
  // With secretAllowed true, a fee of 5 or a non-zero password makes this true; fee 0 with
  // password 0 makes it false.
  bool secret = secretAllowed && (m.enterFee > 0 || m.pwd != 0);
  PXAppRoutes::liveRoom(PXLiveEntry{m.liveId, from, type, true, secret, stream, anchor});
}

void fetchPictureUncached(const std::string& url, std::shared_ptr<void> keep,
                          std::function<void(os::gfx::ImageRef)> onMain) {
  // Mutable, so that `keep` and `onMain` can be moved on into the main-queue block.
  os::dispatchAsync(os::globalQueue(), [url, keep = std::move(keep), onMain = std::move(onMain)]() mutable {
    os::gfx::ImageRef picture;
    if (!url.empty()) {
      os::net::TaskResult r = os::net::Session::shared().sendSynchronous(os::net::URLRequest(url));
      // A reply without a response object passes; one with a status other than 200 does not. On
      // failure the picture stays null and `onMain` still runs.
      bool ok = !r.error && (!r.response || r.response->statusCode == 200);
      if (ok && !r.data.empty()) picture = os::gfx::Image::fromData(r.data);
    }
    os::dispatchAsync(os::mainQueue(), [picture, keep = std::move(keep), onMain = std::move(onMain)] { onMain(picture); });
  });
}

}  // namespace feeds
