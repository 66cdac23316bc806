/*
 * Builds a live-viewing screen from three stacked layers (frosted picture, video, interaction
 * overlay) and runs it until the viewer leaves or the live ends. Player notifications drive it:
 * preparation starts the watch clock and informs the overlay, while a stall may raise an alert
 * whose answer either starts a re-pull timer or leaves the room. The shared end mark is left_, set
 * when the overlay's room signals closing; from then on stalls are ignored and neither leaving nor
 * ending runs again. The room model has to be in place before setUI, which takes the stream
 * address and the anchor's picture from it.
 */
#include "room/PXWatchController.h"

#include <cmath>
#include <cstdlib>

#include "app/session/PXAppState.h"
#include "app/session/PXUserInfoManager.h"
#include "app/utils/PXAppUtils.h"
#include "os/gfx/Image.h"
#include "os/media/MediaPlayer.h"
#include "os/runloop/Bind.h"
#include "os/runloop/Clock.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/Application.h"
#include "os/system/NotificationCenter.h"
#include "os/system/Reachability.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationController.h"
#include "room/PXImageEffects.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveRoomModel.h"
#include "app/net/PXRGBTool.h"
#include "app/net/Api.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXOverlayRoom.h"

OS_REGISTER(PXWatchController) {}

using namespace os::ui;
using os::media::MediaPlayer;

namespace {
// An empty part counts as absent. std::string::find would report it at position 0, so an empty web
// domain would match each address and bypass the resolver.
bool hasPart(const std::string& s, const std::string& part) { return !part.empty() && s.find(part) != std::string::npos; }
}  // namespace

std::string PXWatchController::playAddressFor(const std::string& url) {
  if (hasPart(url, PXRGBTool::webDomain())) return url;
  auto tool = PXRGBTool::sharedManager();
  return tool ? tool->ngbUrl(url) : url;
}

bool PXWatchController::isLiveAddress(const std::string& url) {
  return hasPart(url, "rtmp://") || (hasPart(url, "http://") && hasPart(url, ".flv"));
}

PXWatchController::~PXWatchController() {
  if (auto app = PXAppState::shared()) {
    // The weak reference to this screen no longer locks while its destructor runs, so null is
    // taken as ours and cleared. If a newer screen has registered itself meanwhile, its entry is
    // left alone.
    auto current = app->currentWatchController.lock();
    if (!current || current.get() == this) app->currentWatchController.reset();
  }
  stopRepullTimer();
  if (playerController) {
    playerController->shutdown();
    if (auto v = playerController->view()) v->removeFromSuperview();
  }
  PXAppUtils::hideHUD();
}

// The model is handed over once, at creation, so liveRoomModel must be set before the first call;
// enterLiveRoom passes it again. The close block is bound weakly because this screen owns the
// overlay, and a strong reference back would keep both alive.
std::shared_ptr<PXLiveInteractionController> PXWatchController::liveInteractionController() {
  if (!overlay_) {
    overlay_ = PXLiveInteractionController::create();
    overlay_->setLiveRoomModel(liveRoomModel);
    overlay_->setCurrentController(std::static_pointer_cast<ViewController>(shared_from_this()));
    overlay_->setCloseBlock(os::bindWeak(this, &PXWatchController::leaveLiveRoom));
    // However the room closes (the viewer leaves, the entry reply or the room's own
    // message says the live is over) this screen is over with it.
    listen(overlay_->room().closing, this, &PXWatchController::roomClosed);
  }
  return overlay_;
}

void PXWatchController::viewDidLoad() {
  PXBaseViewController::viewDidLoad();
  if (auto app = PXAppState::shared()) app->currentWatchController = std::static_pointer_cast<PXWatchController>(shared_from_this());
}

void PXWatchController::setUI() {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::setUI();
  auto root = view();

  // 1. The container of everything, bottom to top: picture, video, overlay.
  transformView = std::make_shared<View>(root->bounds());
  transformView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(transformView);

  // 2. The frosted picture shown while the stream loads.
  prepareView = std::make_shared<ImageView>(root->bounds());
  prepareView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  prepareView->setClipsToBounds(true);
  prepareView->setContentMode(ContentMode::ScaleAspectFill);
  prepareView->setImage(PXImageEffects::roomFrost(os::gfx::Image::named("mask_avatarbg_default"), 10));
  std::string headHD = liveRoomModel && liveRoomModel->anchor ? liveRoomModel->anchor->headHD.str() : std::string();
  if (!headHD.empty()) {
    // The default picture set above stays until the download succeeds. The weak binding lets the
    // screen go while the download is still running, and a failed load or failed frosting leaves
    // the default in place.
    ImageLoader::shared().loadImageWithURL(
        headHD, os::bindWeak(this, [](const std::shared_ptr<PXWatchController>& self, ImageRef image, ImageCacheType) {
          if (!image) return;
          if (auto frosted = PXImageEffects::roomFrost(image, 5)) self->prepareView->setImage(frosted);
        }));
  }
  transformView->addSubview(prepareView);

  // 3, 4. The player for the play address.
  std::string url = liveRoomModel ? liveRoomModel->url.str() : std::string();
  std::string address = playAddressFor(url);
  os::media::PlayerOptions options = os::media::PlayerOptions::defaults();
  playerController = MediaPlayer::make(address, options);
  playerController->setLogReport(false);
  auto video = playerController->view();
  video->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  video->setFrame(root->bounds());
  playerController->setScalingMode(os::media::ScalingMode::AspectFill);
  playerController->setShouldAutoplay(true);
  playerController->setPauseInBackground(false);
  // Judged on the resolved address, the one the player really opens, which may differ from the
  // room's url.
  playerController->setLiveMode(isLiveAddress(address));
  playerController->prepareToPlay();

  // 5. The overlay gets the player (and is made by this first use).
  liveInteractionController()->setPlayerController(playerController);

  // 6. The video, then the overlay on top.
  playerView = std::make_shared<View>(root->bounds());
  playerView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  playerView->addSubview(video);
  transformView->addSubview(playerView);
  auto overlayView = liveInteractionController()->view();
  overlayView->setFrame(root->bounds());
  transformView->addSubview(overlayView);
}

// Both observers are limited to notifications from this player, so setUI must have created
// playerController first.
void PXWatchController::addNotificationObserver() {
  auto& nc = os::NotificationCenter::defaultCenter();
  std::weak_ptr<PXWatchController> weak = weakSelf<PXWatchController>();
  os::Value player(std::static_pointer_cast<os::Object>(playerController));
  nc.addObserver(shared_from_this(), MediaPlayer::kLoadStateDidChangeNotification,
                 os::bindWeak(weak, [](PXWatchController& self, const os::Notification&) {
                   self.loadStateDidChange();
                 }),
                 player);
  nc.addObserver(shared_from_this(), MediaPlayer::kIsPreparedToPlayDidChangeNotification,
                 os::bindWeak(weak, [](PXWatchController& self, const os::Notification&) {
                   self.mediaIsPreparedToPlayDidChange();
                 }),
                 player);
}

void PXWatchController::viewWillAppear(bool animated) {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::viewWillAppear(animated);
  // Uses the member rather than the accessor, so an appearance callback never creates the overlay.
  // The overlay's view is added as a plain subview, and the appearance calls are passed on by hand
  // here and in the two methods below.
  if (overlay_) overlay_->viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(true, true);
  os::Application::shared().setIdleTimerDisabled(true);
}

void PXWatchController::viewDidAppear(bool animated) {
  PXBaseViewController::viewDidAppear(animated);
  if (overlay_) overlay_->viewDidAppear(animated);
  // A back swipe would pop the screen without going through leaveLiveRoom, so the room and the
  // minutes would go unreported. viewWillDisappear enables the gesture again because the
  // navigation controller is shared with other screens.
  if (auto nav = navigationController()) nav->interactivePopGestureRecognizer()->setEnabled(false);
}

void PXWatchController::viewWillDisappear(bool animated) {
  PXBaseViewController::viewWillDisappear(animated);
  if (overlay_) overlay_->viewWillDisappear(animated);
  if (auto nav = navigationController()) {
    nav->setNavigationBarHidden_animated(false, true);
    nav->interactivePopGestureRecognizer()->setEnabled(true);
  }
  os::Application::shared().setIdleTimerDisabled(false);
}

void PXWatchController::mediaIsPreparedToPlayDidChange() {
  PXAppUtils::hideHUD();
  auto overlay = liveInteractionController();
  overlay->liveInfoPrepare();
  overlay->userInteractionPrepared();
  // Overwritten at each preparation, including one after a re-pull, so watchDuration counts from
  // the latest.
  startWatchDate = os::Clock::now();
}

// Nothing here orders this against the stream's preparation. Both paths call liveInfoPrepare, but
// only mediaIsPreparedToPlayDidChange also calls userInteractionPrepared.
void PXWatchController::enterLiveRoom() {
  auto overlay = liveInteractionController();
  overlay->setLiveRoomModel(liveRoomModel);
  overlay->liveInfoPrepare();
}

void PXWatchController::loadStateDidChange() {
  // A room that was left or ended asks nothing more about its stream.
  if (left_ || !playerController || playerController->loadState() != os::media::LoadStateStalled) return;
  // A stream that never opened (nobody publishes, the address fails) would leave the
  // viewer before the loading picture for good: it asks as a stall without network does.
  bool neverOpened = !playerController->isPreparedToPlay() && !playerController->error().empty();
  // With the internet reachable, a stall is left to the player unless the stream failed before it
  // was ever prepared. Offline, any stall goes on to the alert.
  if (os::Reachability::forInternetConnection().isReachable() && !neverOpened) return;
  if (auto shown = stallAlert_.lock(); shown && shown->isVisible()) return;  // one alert at a time
  auto alert = std::make_shared<AlertView>(kStallTitle, kStallMessage,
                                           std::static_pointer_cast<AlertViewDelegate>(self<PXWatchController>()),
                                           "取消", std::vector<std::string>{"确定"});
  stallAlert_ = alert;
  alert->show();
}

void PXWatchController::alertView_clickedButtonAtIndex(AlertView& alert, long index) {
  if (index == 0) {
    // Wait for the network: a re-pull every 2.0 s, in every run-loop mode.
    stopRepullTimer();
    timer = os::RunLoop::main().scheduleTimer(
        kRepullInterval, true,
        os::bindWeak(this, [](PXWatchController& self, os::Timer&) {
          self.repullStream();
        }),
        os::RunLoopMode::Common);
  } else if (index == 1) {
    leaveLiveRoom();
  }
}

// While offline the timer simply keeps ticking. If the network returns after 5 s, the ticks at 2 s
// and 4 s do nothing, and the one at 6 s prepares the player and ends the timer. A later stall has
// to raise the alert again.
void PXWatchController::repullStream() {
  if (!os::Reachability::forInternetConnection().isReachable()) return;
  if (playerController) playerController->prepareToPlay();
  stopRepullTimer();
}

void PXWatchController::stopRepullTimer() {
  if (auto t = timer.lock()) t->invalidate();
  timer.reset();
}

void PXWatchController::roomClosed() {
  left_ = true;
  stopRepullTimer();
  // The stall alert goes, unanswered, with the room it asked about.
  if (auto alert = stallAlert_.lock(); alert && alert->isVisible()) alert->dismissWithClickedButtonIndex_animated(-1, false);
}

void PXWatchController::leaveLiveRoom() {
  // Once: a second leave (a memory warning while the screen goes) or a leave after
  // the live ended would report the room and the minutes again.
  if (left_) return;
  // Closing comes first: left_ is set by roomClosed on the room's closing signal, not in this
  // method, and that is what makes a repeated call return early. The pop comes last, after both
  // reports have been posted.
  liveInteractionController()->closeLiveRoomOperation();
  leaveLiveRoomRequest();
  watchDuration();
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void PXWatchController::leaveLiveRoomRequest() {
  api::post("live.enterLeave", os::Dictionary{{"uid", PXUserInfoManager::currentUid()},
                                              {"type", 2},
                                              {"lid", liveRoomModel ? liveRoomModel->liveId : 0}});
}

// Reports whole minutes only, and nothing if the stream was never prepared. For example, 59.9 s
// truncates to 59 and gives 0 minutes, so nothing is sent; 125.7 s becomes 125 and sends 2.
void PXWatchController::watchDuration() {
  if (!startWatchDate) return;
  double elapsed = std::trunc(os::Clock::now() - *startWatchDate);
  std::int64_t minutes = std::int64_t(std::fabs(elapsed)) / 60;
  if (minutes < 1) return;
  api::post("user.level",
            os::Dictionary{{"type", 3}, {"uid", PXUserInfoManager::currentUid()}, {"watchValue", minutes}});
}

// Without an overlay the key is reported as not handled.
bool PXWatchController::handleEscape() { return overlay_ && overlay_->handleEscape(); }

void PXWatchController::liveEnd() {
  if (left_) return;
  liveInteractionController()->closeLiveRoomOperation();
  // This screen stays on the stack beneath the end page, so the player is shut down now instead of
  // waiting for the destructor.
  if (playerController) playerController->shutdown();
  auto end = std::make_shared<PXLiveEndController>();
  end->setCloseCallback(os::bindWeak(this, [](const std::shared_ptr<PXWatchController>& self) {
    // Popping to the root removes the end page and this screen together; a single pop would bring
    // the finished room back into view.
    if (auto nav = self->navigationController()) nav->popToRootViewControllerAnimated(true);
  }));
  end->setLiveRoomModel(liveRoomModel);
  if (auto nav = navigationController()) nav->pushViewController_animated(end, false);
}
