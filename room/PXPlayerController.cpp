/*
 * Plays the recording of a live, with a seek slider, the anchor's bar, sharing, a user card and a
 * chat panel over the picture. The room must be set before setUI(), which builds the controls and
 * the player from it. Appearing starts playback and a repeating timer, and disappearing pauses and
 * stops them. On its ticks refreshVideoControl() copies the player's position to the controls,
 * retries after a stall and hands over to the end page once playback has stopped, while the
 * player's notifications drive the loading message and the stall alert. The card's buttons act on
 * the user model the card holds.
 */
#include "room/PXPlayerController.h"

#include <cmath>
#include <cstdio>

#include "app/session/PXAppState.h"
#include "app/session/PXUserInfo.h"
#include "app/session/PXUserInfoManager.h"
#include "app/share/PXShareManager.h"
#include "app/share/PXShareSheet.h"
#include "app/share/PXTextManager.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "app/base/PXCommonButton.h"
#include "messaging/public/PXXMPPManager.h"
#include "messaging/public/SimpleUserInfo.h"
#include "os/media/MediaPlayer.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/system/Application.h"
#include "os/system/NotificationCenter.h"
#include "os/system/Pasteboard.h"
#include "os/system/Reachability.h"
#include "os/ui/ImageLoader.h"
#include "room/PXImageEffects.h"
#include "models/PXJSONModel.h"
#include "room/PXLiveEndController.h"
#include "models/PXLiveRoomModel.h"
#include "room/PXLiveShare.h"
#include "app/net/Api.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXUserReveal.h"
#include "gifts/public/GiftsRoutes.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"

OS_REGISTER(PXPlayerController) {}

using namespace os::ui;
using os::media::MediaPlayer;
using os::media::PlaybackState;
using os::gfx::AttributedString;
using os::gfx::TextAttributes;

namespace {

void toast(const std::string& text) { UIViewControllerToast::showMessage(text); }

}  // namespace

// The total alone picks the format for both halves, so the text keeps its shape during playback.
// Fractions are cut off: 75.9 of 600 seconds gives "01:15/10:00", and 75.9 of 3600 gives
// "00:01:15/01:00:00".
std::string PXPlayerController::timeText(double current, double total) {
  long c = long(current), t = long(total);
  char buf[64];
  if (t < 3600)
    std::snprintf(buf, sizeof buf, "%02ld:%02ld/%02ld:%02ld", c / 60, c % 60, t / 60, t % 60);
  else
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld/%02ld:%02ld:%02ld", c / 3600, (c % 3600) / 60, c % 60,
                  t / 3600, (t % 3600) / 60, t % 60);
  return buf;
}

// The player is null if setUI() never ran. The message is hidden here because a screen closed
// before the first playback change would otherwise leave it up.
PXPlayerController::~PXPlayerController() {
  stopRefreshTimer();
  if (playerController) playerController->shutdown();
  PXAppUtils::hideHUD();
}

// The check for an empty uid keeps two missing ids from counting as a match.
bool PXPlayerController::signedInIsAnchor() const {
  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  return anchor && !anchor->uid.str().empty() && anchor->uid.str() == PXUserInfoManager::currentUid();
}

// Builds the whole screen in one pass. A missing room or anchor is allowed and leads to empty
// texts, zero counts and the default picture. Later steps use frames set by earlier ones, so the
// order matters.
void PXPlayerController::setUI() {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::setUI();
  auto root = view();
  std::weak_ptr<PXPlayerController> weak = weakSelf<PXPlayerController>();
  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  double w = root->bounds().width(), h = root->bounds().height();
  // Turns a method of this screen into a control handler. The screen owns the controls and they
  // own their handlers, so a strong reference here would form a cycle and the screen would never
  // be released.
  auto on = [weak](void (PXPlayerController::*action)()) {
    return [weak, action](Control&, Event*) {
      if (auto self = weak.lock()) ((*self).*action)();
    };
  };

  // The parts of the screen, bottom to top.
  prepare = std::make_shared<ImageView>(root->bounds());
  prepare->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(prepare);
  playView = std::make_shared<View>(root->bounds());
  playView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(playView);
  interactionView = std::make_shared<View>(root->bounds());
  interactionView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(interactionView);
  // The close button and the playback controls go onto the root after interactionView, so they lie
  // above it and get touches first.
  closeButton = std::make_shared<Button>(makeRect(w - 44, 24, 36, 36));
  closeButton->setImage_forState(os::gfx::Image::named("btn_close"), ControlStateNormal);
  closeButton->addAction_forControlEvents(on(&PXPlayerController::closeClick), ControlEventTouchUpInside);
  root->addSubview(closeButton);
  playButton = std::make_shared<Button>(makeRect(8, h - 52, 44, 44));
  playButton->setImage_forState(os::gfx::Image::named("btn_lubo_play_44"), ControlStateNormal);
  playButton->setImage_forState(os::gfx::Image::named("btn_lubo_pause_44"), ControlStateSelected);
  playButton->addAction_forControlEvents(on(&PXPlayerController::play), ControlEventTouchUpInside);
  root->addSubview(playButton);
  // At a width of 375 the slider runs from 60 to 315. That leaves 8 points to the play button,
  // which ends at 52, and 8 to the share button, which starts at 323.
  playerSlider = std::make_shared<Slider>(makeRect(60, h - 45, w - 60 - 60, 31));
  playerSlider->addAction_forControlEvents(on(&PXPlayerController::didSliderValueChange), ControlEventValueChanged);
  // Touch down marks the start of a drag, and a touch can end in three ways. All three need a
  // handler: a missed one would leave playSliderDraging set, and refreshVideoControl() would stop
  // updating the controls.
  playerSlider->addAction_forControlEvents(on(&PXPlayerController::didSliderTouchDown), ControlEventTouchDown);
  playerSlider->addAction_forControlEvents(on(&PXPlayerController::didSliderTouchCancel), ControlEventTouchCancel);
  playerSlider->addAction_forControlEvents(on(&PXPlayerController::didSliderTouchUpOutside),
                                           ControlEventTouchUpOutside);
  playerSlider->addAction_forControlEvents(on(&PXPlayerController::didSliderTouchUpInside),
                                           ControlEventTouchUpInside);
  root->addSubview(playerSlider);
  timeLabel = std::make_shared<Label>(makeRect(60, h - 70, 160, 16));
  timeLabel->setFont(Font::systemFont(12));
  timeLabel->setTextColor(Color::white());
  root->addSubview(timeLabel);
  shareButton = std::make_shared<Button>(makeRect(w - 52, h - 52, 44, 44));
  shareButton->setImage_forState(os::gfx::Image::named("btn_web_share_normal"), ControlStateNormal);
  shareButton->addAction_forControlEvents(on(&PXPlayerController::share), ControlEventTouchUpInside);
  root->addSubview(shareButton);

  // 1. The time label's shadow.
  timeLabel->layer().setShadowColor(Color::black());
  timeLabel->layer().setShadowOpacity(0.75);
  timeLabel->layer().setShadowOffset({1, 1});

  // 2. The anchor bar: its avatar opens the anchor's card, its follow button follows.
  anchorInfoView = std::make_shared<PXAnchorInfoView>(makeRect(8, 26, 109, 36));
  // The room is looked up at the tap, not when the bar is built, so the card opens for the anchor
  // the room has then.
  anchorInfoView->setUserRevealShouldShow(os::bindWeak(weak, [](PXPlayerController& self) {
    if (self.liveRoomModel && self.liveRoomModel->anchor)
      self.getUserRevealWithTid(self.liveRoomModel->anchor->uid.str());
  }));
  anchorInfoView->setFocusClick(os::bindWeak(weak, [](const std::shared_ptr<PXPlayerController>& self) {
    if (!self->liveRoomModel || !self->liveRoomModel->anchor) return;
    self->addFocusRequestWithUid_type_block(self->liveRoomModel->anchor->uid.str(), 1,
                                            os::bindWeak(self, [](PXPlayerController& s) {
                                              // This block runs after the server has accepted the
                                              // follow. The anchor is read back from the bar,
                                              // marked as followed and set again so that the bar
                                              // redraws.
                                              auto a = s.anchorInfoView->anchorInfo();
                                              if (a) a->focus = true;
                                              s.anchorInfoView->setAnchorInfo(a);
                                            }));
  }));
  interactionView->addSubview(anchorInfoView);

  // 3. The loading message over the picture until the first playback change.
  PXAppUtils::showMessageCustomManualHide_onView(kLoadingText, prepare);

  // 4. The frosted picture: the default one, then the anchor's when it arrives.
  prepare->setClipsToBounds(true);
  // Filling keeps the picture's proportions and lets it run past the view's edges, which is why
  // clipping is switched on above.
  prepare->setContentMode(ContentMode::ScaleAspectFill);
  prepare->setImage(PXImageEffects::roomFrost(os::gfx::Image::named("mask_avatarbg_default"), 10));
  std::string headHD = anchor ? anchor->headHD.str() : std::string();
  if (!headHD.empty()) {
    // The default picture stays if the anchor has no address for one, if the loading gives no
    // image or if the frosting gives none.
    ImageLoader::shared().loadImageWithURL(
        headHD, os::bindWeak(weak, [](const std::shared_ptr<PXPlayerController>& self, ImageRef image, ImageCacheType) {
          if (!image) return;
          if (auto frosted = PXImageEffects::roomFrost(image, 5)) self->prepare->setImage(frosted);
        }));
  }

  // 5. The anchor's ID.
  idLabel = std::make_shared<Label>();
  idLabel->setTextColor(Color::white(1, 0.6));
  idLabel->setFont(Font::systemFont(12));
  idLabel->setText("Kelva直播ID: " + (anchor ? anchor->uid.str() : std::string()));
  idLabel->sizeToFit();
  // Needs the width from sizeToFit(), because the label is placed by its right edge.
  idLabel->setRight(w - 10);
  // With the bar's frame from above, 26 + 36 = 62, so the label starts at 74. The Kernix button
  // uses the same sum and sits on the same row at the left edge.
  idLabel->setY(anchorInfoView->frame().maxY() + 12);
  root->addSubview(idLabel);

  // 6. The Kernix button.
  accountButton = std::make_shared<Button>();
  accountButton->setContentEdgeInsets({0, 12, 0, 24});
  accountButton->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_zhibo_kernix_next_normal"),
                                             ControlStateNormal);
  accountButton->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("bg_zhibo_kernix_next_press"),
                                             ControlStateHighlighted);
  accountButton->titleLabel()->setFont(Font::systemFont(14));
  AttributedString kernix("Kernix", TextAttributes::withFontAndColor(Font::systemFont(14), Color::white()));
  kernix.appendString("  " + std::to_string(liveRoomModel ? liveRoomModel->income : 0),
                      TextAttributes::withFontAndColor(Font::systemFont(14), Color::rgb255(14, 170, 34)));
  accountButton->setAttributedTitle_forState(kernix, ControlStateNormal);
  // Has to follow the title and the insets, since both go into the size.
  accountButton->sizeToFit();
  accountButton->setOrigin({0, anchorInfoView->frame().maxY() + 12});
  accountButton->addAction_forControlEvents(on(&PXPlayerController::accountAction), ControlEventTouchUpInside);
  interactionView->addSubview(accountButton);

  // 7. The slider's thumb.
  playerSlider->setThumbImage_forState(os::gfx::Image::named("btn_play_guage"), ControlStateNormal);
  playerSlider->setThumbImage_forState(os::gfx::Image::named("btn_play_guage_press"), ControlStateHighlighted);

  // 8. The player, for the recording's address as it is.
  std::string url = liveRoomModel ? liveRoomModel->url.str() : std::string();
  // The timer, the slider handlers and play() use playerController without a null check, so it has
  // to exist before they can fire and stay set afterwards.
  playerController = MediaPlayer::make(url, os::media::PlayerOptions::defaults());
  auto video = playerController->view();
  video->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  video->setFrame(playView->bounds());
  playerController->setScalingMode(os::media::ScalingMode::AspectFill);
  playerController->setShouldAutoplay(true);
  // A recording has a fixed length and can be sought in, so live mode is off;
  // refreshVideoControl() repeats this before it prepares the player again.
  playerController->setLiveMode(false);
  playerController->prepareToPlay();
  playView->addSubview(video);

  // 9, 10. The anchor bar shows the anchor (the signed-in user follows himself).
  if (anchor && signedInIsAnchor()) anchor->focus = true;
  // Handed over after the focus flag is set above, so the bar already gets an anchor who counts as
  // followed.
  anchorInfoView->setAnchorInfo(anchor);
  anchorInfoView->updateWatchCount(liveRoomModel ? liveRoomModel->num : 0);

  // 11. No sharing while the store review lasts.
  auto app = PXAppState::shared();
  // Without an app state the button stays visible.
  shareButton->setHidden(app && app->isiOSHide);
}

// Both observers name this screen's player as the sender, so changes of another player do not
// reach them. The player must therefore have been made by setUI() before this runs.
void PXPlayerController::addNotificationObserver() {
  auto& nc = os::NotificationCenter::defaultCenter();
  std::weak_ptr<PXPlayerController> weak = weakSelf<PXPlayerController>();
  os::Value player(std::static_pointer_cast<os::Object>(playerController));
  nc.addObserver(shared_from_this(), MediaPlayer::kPlaybackStateDidChangeNotification,
                 os::bindWeak(weak, [](PXPlayerController& self, const os::Notification&) {
                   self.moviePlayBackStateDidChange();
                 }),
                 player);
  nc.addObserver(shared_from_this(), MediaPlayer::kLoadStateDidChangeNotification,
                 os::bindWeak(weak, [](PXPlayerController& self, const os::Notification&) {
                   self.loadStateDidChange();
                 }),
                 player);
}

// Also runs when a page pushed over the player is closed again, so playback resumes here after the
// pause in viewWillDisappear().
void PXPlayerController::viewWillAppear(bool animated) {
  OS_ASSERT_MAIN_THREAD();
  PXBaseViewController::viewWillAppear(animated);
  if (auto app = PXAppState::shared())
    app->isEnterChatControllerOrMessageControllerFromLiveInteractionController = true;
  // Keeps the display from going dark while nobody touches it during playback.
  os::Application::shared().setIdleTimerDisabled(true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(true, true);
  if (playerController) playerController->play();
  // If the screen appears twice without disappearing in between, the older timer would go on
  // firing with no reference left to stop it.
  stopRefreshTimer();
  // The common mode lets the timer fire while a touch is being tracked. The weak binding keeps the
  // repeating timer from holding the screen alive.
  refreshTimer = os::RunLoop::main().scheduleTimer(
      kRefreshInterval, true,
      os::bindWeak(this, [](PXPlayerController& self, os::Timer&) {
        self.refreshVideoControl();
      }),
      os::RunLoopMode::Common);
}

void PXPlayerController::viewDidAppear(bool animated) {
  PXBaseViewController::viewDidAppear(animated);
  // Switches off the swipe back, so a sideways drag cannot pop the player. The recognizer belongs
  // to the whole stack, which is why viewWillDisappear() has to switch it on again.
  if (auto nav = navigationController()) nav->interactivePopGestureRecognizer()->setEnabled(false);
}

// Undoes what the two appear methods set, because the app flag, the idle timer and the navigation
// bar are shared with other screens. It also runs when a page is pushed on top, such as the end
// page or the ranking.
void PXPlayerController::viewWillDisappear(bool animated) {
  PXBaseViewController::viewWillDisappear(animated);
  if (auto app = PXAppState::shared())
    app->isEnterChatControllerOrMessageControllerFromLiveInteractionController = false;
  if (auto nav = navigationController()) {
    nav->interactivePopGestureRecognizer()->setEnabled(true);
    nav->setNavigationBarHidden_animated(false, true);
  }
  os::Application::shared().setIdleTimerDisabled(false);
  if (playerController) playerController->pause();
  stopRefreshTimer();
}

void PXPlayerController::stopRefreshTimer() {
  // The run loop owns the repeating timer and this is a weak reference, so dropping it alone would
  // not stop the ticks. An expired or empty one is simply skipped, and calling this twice does no
  // harm.
  if (auto t = refreshTimer.lock()) t->invalidate();
  refreshTimer.reset();
}

// One tick of the timer. It deals first with a pending reconnect, then with a drag in progress,
// then with normal playback, and what is left is a stopped player.
void PXPlayerController::refreshVideoControl() {
  bool reachable = os::Reachability::forInternetConnection().isReachable();
  if (shouldReconnect) {
    // The request stays pending while there is no network, and a later tick tries again. Until
    // then the controls are left as they are.
    if (!reachable) return;
    playerController->setLiveMode(false);
    playerController->prepareToPlay();
    // Cleared after the attempt, so one answer to the alert prepares the player once and not at
    // each tick.
    shouldReconnect = false;
  }
  // Without this the tick would pull the thumb back to the playback position under the user's
  // finger.
  if (playSliderDraging) return;
  // A paused player is not a stopped one, so pausing keeps the user on this screen.
  if (playerController->playbackState() != PlaybackState::Stopped) {
    playerSlider->setValue(playerController->currentPlaybackTime());
    updateTimeLabel();
    // Corrects the button from the player's real state, since play() flips it before the player
    // has reacted.
    playButton->setSelected(playerController->isPlaying());
    return;
  }
  // The recording has ended: the recorded live-end page takes over (once).
  if (ended_) return;
  // Set before the push, because the player stays stopped and a later tick would otherwise push a
  // second end page.
  ended_ = true;
  auto end = std::make_shared<PXLiveEndController>();
  end->setRecorded(true);
  end->setLiveRoomModel(liveRoomModel);
  std::weak_ptr<PXLiveEndController> weakEnd = end;
  std::weak_ptr<PXPlayerController> weak = weakSelf<PXPlayerController>();
  // The end page stores this callback, so it refers to the page weakly to avoid a cycle. The end
  // page is popped first and without animation; that puts the player on top, and quitPlayer() can
  // then remove it with a single visible transition.
  end->setCloseCallback([weakEnd, weak] {
    auto page = weakEnd.lock();
    if (page) {
      if (auto nav = page->navigationController()) nav->popViewControllerAnimated(false);
    }
    if (auto self = weak.lock()) self->quitPlayer();
  });
  endPage_ = end;
  if (auto nav = navigationController()) nav->pushViewController_animated(end, false);
}

// The first change of any kind takes down the loading message, even if it is not to the playing
// state.
void PXPlayerController::moviePlayBackStateDidChange() {
  PXAppUtils::hideHUD();
  bool playing = playerController->playbackState() == PlaybackState::Playing;
  playButton->setSelected(playing);
  if (playing) {
    // The slider works in seconds, so its range is the recording's length. For 600 seconds a value
    // of 150 is a quarter of the way and seeks to 02:30. The length is read once playing has
    // begun.
    playerSlider->setMaximumValue(playerController->duration());
    updateTimeLabel();
  }
}

void PXPlayerController::updateTimeLabel() {
  timeLabel->setText(timeText(std::trunc(playerController->currentPlaybackTime()),
                              std::trunc(playerController->duration())));
}

// Seeks at each change during the drag. The label is updated here because the timer leaves it
// alone while the finger is down.
void PXPlayerController::didSliderValueChange() {
  playerController->setCurrentPlaybackTime(playerSlider->value());
  updateTimeLabel();
}
// The flag also holds back the end page: refreshVideoControl() returns before its check for a
// stopped player until the finger is lifted.
void PXPlayerController::didSliderTouchDown() { playSliderDraging = true; }
void PXPlayerController::didSliderTouchCancel() { playSliderDraging = false; }
void PXPlayerController::didSliderTouchUpOutside() { playSliderDraging = false; }
void PXPlayerController::didSliderTouchUpInside() { playSliderDraging = false; }

// The button's selected state is the switch: it is flipped first and then obeyed, with selected
// meaning playing. The pressed picture is changed along with it, so that it fits the action the
// next tap will take.
void PXPlayerController::play() {
  playButton->setSelected(!playButton->isSelected());
  if (playButton->isSelected()) {
    playerController->play();
    playButton->setImage_forState(os::gfx::Image::named("btn_lubo_pause_44_press"), ControlStateHighlighted);
  } else {
    playerController->pause();
    playButton->setImage_forState(os::gfx::Image::named("btn_lubo_play_44_press"), ControlStateHighlighted);
  }
}

// Asks the user what to do when loading stalls and waiting is not expected to help.
void PXPlayerController::loadStateDidChange() {
  if (playerController->loadState() != os::media::LoadStateStalled) return;
  // A recording that never opened (its file is missing, the address fails) would keep
  // the waiting message up for good: it asks as a stall without network does.
  bool neverOpened = !playerController->isPreparedToPlay() && !playerController->error().empty();
  // With a network, a stall of a recording that did open is left to pass by itself.
  if (os::Reachability::forInternetConnection().isReachable() && !neverOpened) return;
  // The alert is held weakly, so one that has gone or is no longer visible does not block a new
  // one.
  if (auto shown = stallAlert_.lock(); shown && shown->isVisible()) return;  // one alert at a time
  if (neverOpened) PXAppUtils::hideHUD();
  auto alert = std::make_shared<AlertView>("提示", "可能有点小问题，先去看看别的？",
                                           std::static_pointer_cast<AlertViewDelegate>(self<PXPlayerController>()),
                                           "取消", std::vector<std::string>{"确定"});
  stallAlert_ = alert;
  alert->show();
}

// Cancel means staying, not doing nothing: it sets shouldReconnect, and the next tick with a
// network prepares the player again. Index 1 leaves the screen.
void PXPlayerController::alertView_clickedButtonAtIndex(AlertView&, long index) {
  if (index == 1) quitPlayer();
  else if (index == 0) shouldReconnect = true;
}

void PXPlayerController::closeClick() { quitPlayer(); }

// Pops whatever is on top of the stack, so the player has to be the top screen when this is
// called.
void PXPlayerController::quitPlayer() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void PXPlayerController::accountAction() {
  // The contribution ranking belongs to the gifts area: opened through its road.
  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  // Kept as a raw value because the uid may be text or a number. Both are passed on as text, and a
  // missing anchor gives an empty one.
  os::Value uid = anchor ? anchor->uid : os::Value();
  auto ranking = gifts::routes::kernixList(uid.isString() ? uid.str() : uid.isNumber() ? uid.description() : std::string(),
                                           liveRoomModel ? liveRoomModel->liveId : 0, true);
  if (!ranking) return;
  if (auto nav = navigationController()) nav->pushViewController_animated(ranking, true);
}

// Puts together the sheet's header, the share texts and the callback. The tip's wording depends on
// whether the signed-in user is the anchor.
void PXPlayerController::share() {
  auto sheet = std::make_shared<PXShareSheet>();
  sheet->setShareWayNum(6);
  double w = view()->bounds().width();
  auto header = std::make_shared<View>(makeRect(0, 0, w, 30));
  auto tip = std::make_shared<Label>(makeRect(0, 18, w, 12));
  tip->setFont(Font::systemFont(12));
  tip->setTextColor(Color::lightGray());
  tip->setTextAlignment(TextAlignment::Center);
  bool own = signedInIsAnchor();
  tip->setText(own ? "直播已开始,分享涨粉最酸爽" : "直播已开始，分享涨粉最酸爽！");
  header->addSubview(tip);
  std::string pwd = liveRoomModel ? liveRoomModel->pwd.str() : std::string();
  // The password row appears just for the anchor of a locked room whose password is known; other
  // users get the tip alone.
  if (own && liveRoomModel && liveRoomModel->hasPwd && !pwd.empty()) {
    // The row starts at 22 and the copy button is 22 high, so it ends at 44, below the header's
    // first height of 30.
    header->setHeight(60);
    auto label = std::make_shared<Label>();
    AttributedString text("密码：", TextAttributes::withFontAndColor(Font::systemFont(14),
                                                                   PXAppUtils::colorWithHexString("#666666")));
    text.appendString(pwd, TextAttributes::withFontAndColor(Font::systemFont(14),
                                                            PXAppUtils::colorWithHexString("#fc4141")));
    label->setAttributedText(text);
    label->sizeToFit();
    auto copy = std::make_shared<PXCommonButton>(makeRect(0, 0, 45, 22));
    copy->setTitle_forState("复制", ControlStateNormal);
    copy->addAction_forControlEvents(
        os::bindWeak(this, [](PXPlayerController& self, Control&, Event*) {
          self.copyPassword();
        }),
        ControlEventTouchUpInside);
    // Centres the label and the 45-point button as one block. With a width of 375 and a label of
    // 100, left is 115, the button runs from 215 to 260, and 115 remain on the right.
    double left = (w - label->width() - 45) / 2;
    label->setOrigin({left, 22});
    copy->setOrigin({label->frame().maxX(), 22});
    header->addSubview(label);
    header->addSubview(copy);
  }
  sheet->setAccessoryView(header);

  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  // Stays null without a text manager; PXShareLiveRoomTo accepts that and shares empty texts.
  ShareContentRef content;
  if (auto texts = PXTextManager::instance()) {
    content = texts->shareTextType_city_name_lid_inviteCode(
        liveRoomModel && liveRoomModel->type == 2 ? PXTextManager::kLivePrivate : PXTextManager::kLivePublic,
        anchor ? anchor->city.str() : std::string(), anchor ? anchor->name.str() : std::string(),
        liveRoomModel ? liveRoomModel->liveId : 0, 0);
  }
  std::string head = anchor ? anchor->head.str() : std::string();
  // Captures the content and the picture by value and not the screen, so a choice made after the
  // screen has gone still works.
  sheet->setCallback([content, head](std::int32_t code) { PXShareLiveRoomTo(code, content, head); });
  sheet->show();
}

void PXPlayerController::copyPassword() {
  os::Pasteboard::generalPasteboard().setString(liveRoomModel ? liveRoomModel->pwd.str() : std::string());
  toast("复制成功");
}

// Builds the card at the first call and returns the same one afterwards. The handlers are
// therefore attached once, and the anchor and manager roles stay as they were at that first call.
std::shared_ptr<PXUserReveal> PXPlayerController::userReveal() {
  if (!userReveal_) {
    userReveal_ = PXUserReveal::userReveal();
    std::weak_ptr<PXPlayerController> weak = weakSelf<PXPlayerController>();
    auto on = [weak](void (PXPlayerController::*action)()) {
      return [weak, action](Control&, Event*) {
        if (auto self = weak.lock()) ((*self).*action)();
      };
    };
    userReveal_->focusButton->addAction_forControlEvents(on(&PXPlayerController::addFocus), ControlEventTouchUpInside);
    userReveal_->chatButton->addAction_forControlEvents(on(&PXPlayerController::chat), ControlEventTouchUpInside);
    userReveal_->indexButton->addAction_forControlEvents(on(&PXPlayerController::userIndex), ControlEventTouchUpInside);
    userReveal_->reportButton->addAction_forControlEvents(on(&PXPlayerController::report), ControlEventTouchUpInside);
    userReveal_->setIsAnchor(signedInIsAnchor());
    userReveal_->setIsManager(liveRoomModel && liveRoomModel->admin != 0);
  }
  return userReveal_;
}

// Loads the user's data and shows the card when the server has agreed; a failure leaves a toast
// and no card. The model is set before show(), because the reused card may still hold the previous
// user.
void PXPlayerController::getUserRevealWithTid(const std::string& tid) {
  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  std::string anchorUid = anchor ? anchor->uid.str() : std::string();
  api::post(
      "user.infoFree",
      os::Dictionary{{"type", 3}, {"uid", PXUserInfoManager::currentUid()}, {"tid", tid}, {"anchorId", anchorUid}},
      weakSelf<PXPlayerController>(), [](const std::shared_ptr<PXPlayerController>& self, const api::Reply& r) {
        if (r.failed()) return toast(r.failureText());
        if (!r.state) return toast(r.msg);
        auto card = self->userReveal();
        card->setUserRevealModel(PXJSONModel::modelWithJSON<PXUserRevealModel>(r.dict));
        card->show();
      });
}

// Type 1 follows and type 2 ends the follow. The block runs on success alone, so callers can put
// their display changes there and need not undo them.
void PXPlayerController::addFocusRequestWithUid_type_block(const std::string& uid, std::int32_t type,
                                                           std::function<void()> block) {
  auto user = PXUserInfoManager::instance();
  os::Dictionary params{{"type", type}, {"uid", PXUserInfoManager::currentUid()}, {"tid", uid},
                        {"loginKey", user ? user->loginKey : std::string()}};
  auto anchor = liveRoomModel ? liveRoomModel->anchor : nullptr;
  // The live id goes along when the target is this room's anchor. The room needs no null check of
  // its own, since the anchor was taken from it.
  if (anchor && uid == anchor->uid.str()) params.set("lid", liveRoomModel->liveId);
  api::post("mobile.relationsHandle", params, weakSelf<PXPlayerController>(),
            [block](const std::shared_ptr<PXPlayerController>&, const api::Reply& r) {
              if (r.failed()) return toast(r.failureText());
              if (!r.state) return toast(r.msg);
              if (block) block();
            });
}

void PXPlayerController::addFocus() {
  auto model = userReveal()->userRevealModel();
  if (!model || !model->user) return;
  std::weak_ptr<PXPlayerController> weak = weakSelf<PXPlayerController>();
  // The relation shown decides the request: a followed user sends 2, another sends 1. The model is
  // flipped when the server agrees and set again so that the card redraws.
  addFocusRequestWithUid_type_block(std::to_string(model->user->uid), model->relation ? 2 : 1, [weak, model] {
    auto self = weak.lock();
    if (!self) return;
    model->relation = !model->relation;
    self->userReveal()->setUserRevealModel(model);
  });
}

// Builds the chat panel at the first call: a clear cover over the whole screen and a navigation
// stack in the lower half. Both start hidden, and chat() shows them.
std::shared_ptr<NavigationController> PXPlayerController::messageNavController() {
  if (!messageNav_) {
    auto root = view();
    double w = root->bounds().width(), h = root->bounds().height();
    converView = std::make_shared<View>(root->bounds());
    converView->setBackgroundColor(Color::clear());
    converView->setHidden(true);
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget_action(shared_from_this(), os::bindWeak(this, [](PXPlayerController& self, GestureRecognizer&) {
      self.converViewClick();
    }), "converViewClick");
    converView->addGestureRecognizer(tap);
    auto xmpp = PXXMPPManager::instance();
    auto list = xmpp ? std::dynamic_pointer_cast<ViewController>(xmpp->messageManager()) : nullptr;
    // An empty screen stands in when there is no message list, so the stack still has a root to
    // return to.
    if (!list) list = std::make_shared<ViewController>();
    messageNav_ = NavigationController::make(list);
    messageNav_->view()->setFrame(makeRect(0, h / 2, w, h / 2));
    messageNav_->view()->setHidden(true);
    // The cover is added before the panel and lies beneath it, so taps in the panel stay there and
    // taps elsewhere close it.
    root->addSubview(converView);
    root->addSubview(messageNav_->view());
  }
  return messageNav_;
}

void PXPlayerController::chat() {
  auto model = userReveal()->userRevealModel();
  if (!model || !model->user) return;
  // The chat screen belongs to the messaging area: opened through its road.
  auto partner = std::make_shared<SimpleUserInfo>();
  auto& u = *model->user;
  partner->setValue_forKey(os::Value(std::to_string(u.uid)), "uid");
  partner->setValue_forKey(u.head, "head");
  partner->setValue_forKey(u.name, "name");
  partner->setValue_forKey(u.headHD, "headHD");
  partner->setValue_forKey(os::Value(u.level), "level");
  partner->setValue_forKey(os::Value(u.gender), "gender");
  auto chat = messaging::routes::chat(partner, nullptr, {});
  // Checked before the card is dismissed, so without a chat screen the card stays up.
  if (!chat) return;
  userReveal()->dismiss();
  // Has to come before converView is touched, since the first call creates it.
  auto panel = messageNavController();
  converView->setHidden(false);
  panel->view()->setHidden(false);
  // Pushed onto the message list, so going back within the panel leads to the list.
  panel->pushViewController_animated(chat, false);
}

// Fades the cover and the panel out over 0.2 seconds, then resets them for the next chat.
void PXPlayerController::converViewClick() {
  if (!messageNav_) return;
  std::weak_ptr<PXPlayerController> weak = weakSelf<PXPlayerController>();
  View::animateWithDuration(
      0.2,
      os::bindWeak(weak, [](const std::shared_ptr<PXPlayerController>& self) {
        self->converView->setAlpha(0);
        self->messageNav_->view()->setAlpha(0);
      }),
      os::bindWeak(weak, [](const std::shared_ptr<PXPlayerController>& self, bool) {
        self->converView->setHidden(true);
        // Back to full opacity once hidden, because chat() clears the hidden flag alone and would
        // otherwise show an invisible panel.
        self->converView->setAlpha(1);
        self->messageNav_->view()->setHidden(true);
        self->messageNav_->view()->setAlpha(1);
        // Drops the open chat, so the next one is pushed onto the list and not onto the old chat.
        self->messageNav_->popToRootViewControllerAnimated(false);
      }));
}

// The card is dismissed even if there is no home page or no stack to push it on.
void PXPlayerController::userIndex() {
  auto model = userReveal()->userRevealModel();
  if (!model || !model->user) return;
  auto home = room::routes::otherHomePage(std::to_string(model->user->uid));
  userReveal()->dismiss();
  if (auto nav = navigationController(); nav && home) nav->pushViewController_animated(home, true);
}

void PXPlayerController::report() {
  auto sheet = std::make_shared<ActionSheet>("请选择举报类型",
                                             std::static_pointer_cast<ActionSheetDelegate>(self<PXPlayerController>()),
                                             "取消", "", std::vector<std::string>(std::begin(kUserReportReasons),
                                                                                 std::end(kUserReportReasons)));
  sheet->showInView(view());
  // Dismissing takes the card off the screen but keeps it in userReveal_, where the sheet's answer
  // looks up the reported user.
  userReveal()->dismiss();
}

void PXPlayerController::actionSheet_clickedButtonAtIndex(ActionSheet& sheet, long index) {
  // The index is used directly as the position in kUserReportReasons, so the cancel button and
  // values outside the array have to be turned away first.
  if (index == sheet.cancelButtonIndex() || index < 0 || index >= static_cast<long>(std::size(kUserReportReasons))) return;
  auto model = userReveal()->userRevealModel();
  // The thanks appear at once. The request below has no reply handler, so its outcome changes
  // nothing on this screen.
  toast(kReportThanks);
  api::post("report.add", os::Dictionary{{"type", 1},
                                         {"uid", PXUserInfoManager::currentUid()},
                                         {"tid", model && model->user ? std::to_string(model->user->uid) : std::string()},
                                         {"content", kUserReportReasons[index]}});
}
