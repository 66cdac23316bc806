// The overlay's screen: the two-page scroll view, the bottom bar with the anchor's
// camera panel, the unread badge, the private-message sheet, the banner and the
// @-mention by long press.

#include <cmath>

#include "app/PXAppRoutes.h"
#include "app/share/PXWebViewController.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Font.h"
#include "os/runloop/Bind.h"
#include "os/ui/CollectionViewFlowLayout.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationBar.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXAnchorInfoView.h"
#include "room/overlay/PXDanmakuAnimate.h"
#include "room/overlay/PXEnterMessageLabel.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXLiveSendMessageBar.h"
#include "room/public/PXLiveInteractionController.h"
#include "room/overlay/PXWatcherCell.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"

using namespace os::ui;

namespace {

// A button with its normal and pressed pictures and an action on the overlay.
std::shared_ptr<Button> overlayButton(const os::Rect& frame, const std::string& normal, const std::string& press,
                                      const std::weak_ptr<PXLiveInteractionController>& weak,
                                      void (PXLiveInteractionController::*action)()) {
  // Builds one bar button. An empty press name leaves out the pressed picture, and a null action
  // leaves the button without a handler. The handler holds the overlay weakly, since the overlay
  // owns the button and a strong capture would keep both alive.
  auto b = std::make_shared<Button>(frame);
  b->setImage_forState(os::gfx::Image::named(normal), ControlStateNormal);
  if (!press.empty()) b->setImage_forState(os::gfx::Image::named(press), ControlStateHighlighted);
  if (action)
    b->addTarget_action_forControlEvents(
        nullptr,
        [weak, action](Control&, Event*) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        ControlEventTouchUpInside);
  return b;
}

}  // namespace

// Builds the whole screen, and the order counts: closeButton_ and bottomView must exist before
// addBottomButtons places its buttons by them, mainView before anything is added to it, and
// watcherView before the room id, which is placed under it. Views added to the same parent later
// lie above earlier ones.
void PXLiveInteractionController::setUI() {
  PXBaseViewController::setUI();
  auto root = view();
  root->setBackgroundColor(Color::clear());
  double W = root->width(), H = root->height();
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  auto me = self<PXLiveInteractionController>();

  // The shade behind the top bar.
  topShade = std::make_shared<ImageView>(os::gfx::Image::named("mask_zhibo_top"));
  topShade->setFrame(makeRect(0, 0, W, topShade->height()));
  root->addSubview(topShade);

  // Two pages: the empty one (a viewer's swipe clears the screen), then the overlay.
  transfromView = std::make_shared<ScrollView>(root->bounds());
  transfromView->setBounces(false);
  // (through the chat list's side: both lists' delegates are scroll view delegates)
  transfromView->setDelegate(std::shared_ptr<ScrollViewDelegate>(std::static_pointer_cast<TableViewDelegate>(me)));
  // Twice the width gives the two pages. Scrolling is turned off for the anchor, who therefore
  // can't swipe the overlay away.
  transfromView->setContentSize({2 * W, H});
  transfromView->setShowsHorizontalScrollIndicator(false);
  transfromView->setShowsVerticalScrollIndicator(false);
  transfromView->setPagingEnabled(true);
  transfromView->setScrollEnabled(!isAnchor);
  root->addSubview(transfromView);

  // The overlay page starts at x = W, on the second page. Its children count from its own corner,
  // so their x runs from 0 again.
  richView = std::make_shared<View>(makeRect(W, 0, W, H));
  richView->setBackgroundColor(Color::clear());
  richView->setUserInteractionEnabled(true);
  richView->setClipsToBounds(true);
  transfromView->addSubview(richView);
  // Opens on the overlay page. The delegate is already set, so this move also passes through
  // scrollViewDidScroll, which sets the opacity.
  transfromView->setContentOffset_animated({W, 0}, true);

  bottomView = std::make_shared<View>(makeRect(0, H - kBottomBarHeight, W, kBottomBarHeight));
  bottomView->setBackgroundColor(std::nullopt);

  // The close button stays on the view itself, so it is there on the empty page too.
  closeButton_ = overlayButton(makeRect(W - 54, H - 54, 44, 44), "btn_close_44_normal", "btn_close_44_press", weak,
                               &PXLiveInteractionController::closeButtonClick);
  root->addSubview(closeButton_);

  addBottomButtons(W, H);

  // The content ends where the bottom bar begins, so positions measured from mainView's height
  // stay clear of the buttons.
  mainView = std::make_shared<View>(makeRect(0, 0, W, H - kBottomBarHeight));
  mainView->setBackgroundColor(Color::clear());
  richView->addSubview(mainView);
  richView->addSubview(bottomView);

  // The watcher strip beside the anchor bar (8, 26, 109 by 36).
  auto layout = std::make_shared<CollectionViewFlowLayout>();
  layout->scrollDirection = CollectionViewScrollDirection::Horizontal;
  // The strip starts 18 to the right of the anchor bar, at 135, and runs to the screen's edge: 240
  // wide on a screen of 375. resetWatcherViewOrigin moves it later when the bar's real width is
  // known.
  double stripX = 8 + 109 + 18;
  watcherView = std::make_shared<CollectionView>(makeRect(stripX, 24, W - stripX, 40), layout);
  watcherView->setBackgroundColor(Color::clear());
  watcherView->setShowsHorizontalScrollIndicator(false);
  watcherView->setShowsVerticalScrollIndicator(false);
  // The class has to be registered before the strip asks for cells, because the data source only
  // dequeues them and doesn't create any itself.
  watcherView->registerClass_forCellWithReuseIdentifier<PXWatcherCell>(PXWatcherCell::kReuseIdentifier);
  watcherView->setDelegate(me);
  watcherView->setDataSource(me);
  mainView->addSubview(watcherView);

  // The gift sheet (shown on demand) and the Kernix button below the anchor bar.
  setUpGiftViews();

  // The chat list.
  messageView = std::make_shared<TableView>(makeRect(16, mainView->height() - 120 - 20, W * 0.8 + 8, 120));
  messageView->setDelegate(me);
  messageView->setDataSource(me);
  messageView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  messageView->setBackgroundColor(Color::clear());
  messageView->setShowsVerticalScrollIndicator(false);
  messageView->setShowsHorizontalScrollIndicator(false);
  mainView->addSubview(messageView);

  // The entry line and big entry animation above the chat list, the danmaku lanes.
  setUpLineViews();
  // enterLabel is used without a check, so setUpLineViews must have created it by now.
  enterLabel->setClickBlock(os::bindWeak(weak, [](PXLiveInteractionController& self, const LiveMessageRef& line) {
    if (line) self.getUserRevealWithTid(line->uidText());
  }));
  enterLabel->setClickLongBlock(os::bindWeak(weak, &PXLiveInteractionController::mentionSender));

  // Gestures: a long press on the overlay page mentions, a tap on the content likes.
  mentionRecognizer = std::make_shared<LongPressGestureRecognizer>();
  mentionRecognizer->addAction(os::bindWeak(weak, &PXLiveInteractionController::labelLongClicked));
  richView->addGestureRecognizer(mentionRecognizer);
  likeTapRecognizer = std::make_shared<TapGestureRecognizer>();
  likeTapRecognizer->addAction([weak](GestureRecognizer& r) {
    if (r.state() != GestureState::Ended) return;
    if (auto self = weak.lock()) self->tapAction();
  });
  // The touch still goes on to the view beneath it, so the like tap doesn't swallow what the chat
  // list needs for scrolling and selecting.
  likeTapRecognizer->setCancelsTouchesInView(false);
  likeTapRecognizer->setDelegate(me);
  mainView->addGestureRecognizer(likeTapRecognizer);

  // The room id, on the view itself.
  roomIdLabel = std::make_shared<Label>();
  roomIdLabel->setTextColor(Color::white());
  roomIdLabel->setAlpha(0.8);
  roomIdLabel->setFont(os::gfx::Font::systemFont(12));
  std::string anchorUid = liveRoomModel_ && liveRoomModel_->anchor ? liveRoomModel_->anchor->uid.description() : "";
  roomIdLabel->setText(std::string("Kelva直播ID: ") + anchorUid);
  // Sized before it is placed, because the x is counted back from the right edge by the label's
  // own width. The y is 24 + 40 + 13 = 77, just below the strip.
  roomIdLabel->sizeToFit();
  roomIdLabel->setOrigin({W - roomIdLabel->width() - 10, watcherView->bottom() + 13});
  root->addSubview(roomIdLabel);

  // Until the stream is up nothing takes input.
  for (const auto& b : {messageButton, privateMessageButton, giftButton, shareButton})
    if (b) b->setEnabled(false);
  transfromView->setUserInteractionEnabled(false);

  if (liveRoomModel_) updateWatcherCount(liveRoomModel_->num);
  // updateWatcherCount already places the strip, but it is skipped without a room model; this call
  // covers that case.
  resetWatcherViewOrigin();
  mainView->addSubview(bannerView());
  if (liveRoomModel_ && liveRoomModel_->liveBanner) {
    bannerView()->setHidden(false);
    std::string photo = liveRoomModel_->liveBanner->photoUrl.isString() ? liveRoomModel_->liveBanner->photoUrl.str() : "";
    ImageLoader::shared().setImageWithURL(bannerView(), photo);
  }
  setUpGiftAnimates();
  setUpCardsAndSharing();
}

// Lays out the bar in bottomView's coordinates. The left group is chained from the chat button and
// the right group from the close button, so moving one of those two moves its neighbours. Anchors
// get the camera panel, viewers the gift button in the middle.
void PXLiveInteractionController::addBottomButtons(double W, double H) {
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  messageButton = overlayButton(makeRect(10, 0, 44, 44), "btn_chat_44_normal", "btn_chat_44_press", weak,
                                &PXLiveInteractionController::sendMessageBarAppear);
  bottomView->addSubview(messageButton);
  privateMessageButton = overlayButton(makeRect(messageButton->right() + 8, 0, 44, 44), "btn_sms_44_normal",
                                       "btn_sms_44_press", weak, &PXLiveInteractionController::privateMessageButtonClick);
  bottomView->addSubview(privateMessageButton);
  // The badge lies over the upper right corner of the message button: that button runs from 62 to
  // 106, so the badge starts at 92. It is a button of its own and would otherwise catch the tap,
  // so it opens the same sheet.
  messageCountButton = std::make_shared<Button>(makeRect(privateMessageButton->right() - 14, privateMessageButton->y() + 4, 14, 14));
  messageCountButton->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("icon_reminder"), ControlStateNormal);
  messageCountButton->setBackgroundColor(PXAppUtils::colorWithHexString("#FF4E4E"));
  messageCountButton->layer().setCornerRadius(7);
  messageCountButton->setTitleColor_forState(Color::white(), ControlStateNormal);
  messageCountButton->titleLabel()->setFont(os::gfx::Font::boldSystemFont(9));
  messageCountButton->addTarget_action_forControlEvents(
      nullptr,
      os::bindWeak(weak, [](PXLiveInteractionController& self, Control&, Event*) {
        self.privateMessageButtonClick();
      }),
      ControlEventTouchUpInside);
  messageCountButton->setHidden(true);
  bottomView->addSubview(messageCountButton);
  // Placed from the close button although that one lies in another view. This works because both
  // parents start at the same x on the overlay page; the result is W - 54 - 4 - 44 = W - 102.
  shareButton = overlayButton(makeRect(closeButton_->x() - 4 - 44, messageButton->y(), 44, 44), "btn_share_44_normal",
                              "btn_share_44_press", weak, nullptr);
  auto routes = PXAppRoutes::shared();
  shareButton->setHidden(routes && routes->isiOSHide);
  bottomView->addSubview(shareButton);

  if (isAnchor) {
    moreButton = overlayButton(makeRect(shareButton->x() - 4 - 44, 0, 44, 44), "btn_more", "", weak,
                               &PXLiveInteractionController::moreButtonClick);
    bottomView->addSubview(moreButton);
    // The panel gets no parent here; moreButtonClick adds and removes it. Its y is counted from
    // the full height H because it goes into richView, not into the bar.
    moreBGImg = std::make_shared<ImageView>(makeRect(moreButton->x(), H - 132 - 16, 44, 140));
    moreBGImg->setImage(os::gfx::Image::named("bg_more"));
    moreBGImg->setUserInteractionEnabled(true);
    flashButton = overlayButton(makeRect(0, 0, 44, 44), "btn_flash_44_normal", "btn_flash_44_press", weak,
                                &PXLiveInteractionController::flashButtonClick);
    // The disabled picture has to be set for the flash button, since it can start disabled and
    // would otherwise show no sign of its own for that.
    flashButton->setImage_forState(os::gfx::Image::named("btn_noflash_44"), ControlStateDisabled);
    flashButton->setEnabled(flashInitialEnabled);
    cameraButton = overlayButton(makeRect(0, 48, 44, 44), "btn_camera_44_normal", "btn_camera_44_press", weak,
                                 &PXLiveInteractionController::cameraButtonClick);
    moreBGImg->addSubview(flashButton);
    moreBGImg->addSubview(cameraButton);
  } else {
    giftButton = overlayButton(makeRect(0, 0, 44, 44), "btn_gift_44_normal", "btn_gift_44__press", weak,
                               &PXLiveInteractionController::giftsViewAppear);
    // Created at x 0 and then centred, so only the x changes and the y stays as the frame gave it.
    giftButton->setCenter({W / 2, giftButton->center().y});
    bottomView->addSubview(giftButton);
  }
}

void PXLiveInteractionController::resetWatcherViewOrigin() {
  if (!watcherView) return;
  // 117 is the right edge of the bar's standard frame and serves until an anchor bar is found
  // among the view's own subviews.
  double anchorRight = 8 + 109;
  for (const auto& v : view()->subviews())
    if (v->className() == "PXAnchorInfoView") anchorRight = v->right();
  double W = view()->width();
  auto strip = watcherView;
  // The strip is captured by itself, so the animation doesn't need the overlay. Only the left edge
  // moves and the right one stays at W: a bar ending at 150 on a width of 375 gives x 168 and
  // width 207.
  View::animateWithDuration(0.2, [strip, anchorRight, W] {
    double x = anchorRight + 18;
    strip->setFrame(makeRect(x, strip->y(), W - x, strip->height()));
  });
}

// The bar takes the number first and the strip is placed afterwards, so that a change in the bar's
// width is taken into account.
void PXLiveInteractionController::updateWatcherCount(std::int64_t count) {
  for (const auto& v : view()->subviews())
    if (auto bar = std::dynamic_pointer_cast<PXAnchorInfoView>(v)) bar->updateWatchCount(count);
  resetWatcherViewOrigin();
}

// Lets the like tap begin only on the bare content or the bare chat list. Buttons, cells and other
// views on top keep their taps to themselves, so opening a card or a gift doesn't also send a
// like.
bool PXLiveInteractionController::gestureRecognizer_shouldReceiveTouch(GestureRecognizer& recognizer, Touch& touch) {
  auto hit = touch.view();
  if (!hit) return false;
  return hit == mainView || hit == messageView;
}

// ---- unread badge ----

void PXLiveInteractionController::layoutMessageCountButtonFrame() {
  auto routes = PXAppRoutes::shared();
  std::int64_t count = routes ? routes->unreadMessageCount() : 0;
  // A negative count becomes 0 before the conversion; cast directly, -1 would turn into a huge
  // unsigned number and the badge would show.
  unreadCount = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  updateMessageUnreadCount();
}

void PXLiveInteractionController::updateMessageUnreadCount() {
  if (!messageCountButton) return;
  if (unreadCount == 0) {
    messageCountButton->setHidden(true);
    return;
  }
  messageCountButton->setHidden(false);
  double w = 14, h = 14;
  std::string title = std::to_string(unreadCount);
  // The badge grows with its text: 5 gives 14 by 14, 42 gives 18 by 14, and 120 shows 99+ at 20 by
  // 16. The radius is half the height, which keeps the ends round at each size.
  if (unreadCount >= 99) {
    title = "99+";
    w = 20;
    h = 16;
  } else if (unreadCount >= 10) {
    w = 18;
  }
  messageCountButton->setTitle_forState(title, ControlStateNormal);
  messageCountButton->setSize({w, h});
  messageCountButton->layer().setCornerRadius(h / 2);
  messageCountButton->setNeedsLayout();
  messageCountButton->layoutIfNeeded();
}

// ---- bottom bar ----

void PXLiveInteractionController::moreButtonClick() {
  if (!moreButton) return;
  // The rotation is added to the present transform, so two taps make a full turn and the arrow
  // stands as before.
  moreButton->setTransform(moreButton->transform().rotated(M_PI));
  if (isUpsidedown) {
    richView->insertSubview_belowSubview(moreBGImg, bottomView);
    moreBGImg->layer().setZPosition(10);
  } else {
    moreBGImg->removeFromSuperview();
  }
  isUpsidedown = !isUpsidedown;
}

void PXLiveInteractionController::flashButtonClick() {
  if (flashBlock_) flashBlock_();
}

void PXLiveInteractionController::cameraButtonClick() {
  // The flash button is handed along so that the block can act on it when the camera changes.
  if (cameraBlock_) cameraBlock_(flashButton);
}

// ---- private-message sheet ----

void PXLiveInteractionController::forwardSheetAppearance(bool appearing) {
  if (!messageNavController_ || messageNavController_->isShowing() == appearing) return;
  messageNavController_->beginAppearanceTransition(appearing, false);
  messageNavController_->endAppearanceTransition();
}

// Builds the sheet on first use. If the route gives no list nothing is stored, so the next tap
// tries again. The cover goes in before the sheet and so lies beneath it, and both stay hidden
// until privateMessageButtonClick shows them.
std::shared_ptr<NavigationController> PXLiveInteractionController::messageNavController() {
  if (messageNavController_) return messageNavController_;
  // The conversation list is the messaging area's: without its route no sheet.
  auto list = messaging::routes::roomMessageList(self<PXLiveInteractionController>());
  if (!list) return nullptr;
  auto root = view();
  auto screen = Screen::main().bounds();
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  converView = std::make_shared<View>(screen);
  converView->setBackgroundColor(Color::clear());
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addAction([weak](GestureRecognizer& r) {
    if (r.state() != GestureState::Ended) return;
    if (auto self = weak.lock()) self->converViewClick();
  });
  converView->addGestureRecognizer(tap);
  converView->setHidden(true);
  root->addSubview(converView);

  messageList_ = list;
  messageNavController_ = NavigationController::make(list);
  auto sheet = messageNavController_->view();
  // The sheet takes the lower half of the screen; the full-size cover behind it catches the taps
  // in the upper half and closes it.
  sheet->setFrame(makeRect(0, screen.size.height / 2, screen.size.width, screen.size.height / 2));
  messageNavController_->navigationBar()->setBarTintColor(PXAppUtils::colorWithHexString("#f4f4f4"));
  sheet->setHidden(true);
  root->addSubview(sheet);
  // The sheet's screens hear their appearances (the chat takes the keyboard's
  // changes from its appearance on) while the room is on screen.
  if (appeared) forwardSheetAppearance(true);
  return messageNavController_;
}

void PXLiveInteractionController::privateMessageButtonClick() {
  auto nav = messageNavController();
  if (!nav) return;
  converView->setHidden(false);
  auto sheet = nav->view();
  sheet->setHidden(false);
  // The cover comes forward first and the sheet after it. The other way round the cover would lie
  // over the sheet and take its taps.
  view()->bringSubviewToFront(converView);
  view()->bringSubviewToFront(sheet);
  // Puts the sheet back to half height in case it was moved while it was last open.
  sheet->setY(Screen::main().bounds().size.height / 2);
}

// Hides the sheet but keeps it for the next opening. Going back to the root without animation
// means it then opens on the conversation list and not on the last chat.
void PXLiveInteractionController::converViewClick() {
  if (!messageNavController_) return;
  auto nav = messageNavController_;
  auto cover = converView;
  // Holds the sheet and its cover directly rather than through the overlay, so both stay valid for
  // as long as the block does.
  View::animateWithDuration(0.2, [nav, cover] {
    cover->setHidden(true);
    nav->view()->setHidden(true);
  });
  nav->popToRootViewControllerAnimated(false);
}

// ---- banner ----

std::shared_ptr<ImageView> PXLiveInteractionController::bannerView() {
  // Created hidden on first use, so setUI can add it in any room; it is uncovered only if the room
  // has a banner.
  if (bannerView_) return bannerView_;
  bannerView_ = std::make_shared<ImageView>(makeRect(8, 102, 88, 44));
  bannerView_->setUserInteractionEnabled(true);
  bannerView_->setHidden(true);
  std::weak_ptr<PXLiveInteractionController> weak = weakSelf<PXLiveInteractionController>();
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addAction([weak](GestureRecognizer& r) {
    if (r.state() != GestureState::Ended) return;
    if (auto self = weak.lock()) self->jumpH5();
  });
  bannerView_->addGestureRecognizer(tap);
  return bannerView_;
}

void PXLiveInteractionController::jumpH5() {
  if (!liveRoomModel_ || !liveRoomModel_->liveBanner) return;
  auto banner = liveRoomModel_->liveBanner;
  auto host = currentController();
  auto nav = host ? host->navigationController() : nullptr;
  // Both kinds of page are pushed, so without a navigation controller the tap has no effect.
  if (!nav) return;
  std::string link = banner->linkUrl.isNil() ? "" : banner->linkUrl.description();
  ViewControllerRef page;
  // The type decides how the link is read: 2 hands it to the home page route, 1 opens it as a web
  // page. Other types, or a route that returns no page, leave page empty and nothing is pushed.
  if (banner->bannerType == 2) {
    page = room::routes::otherHomePage(link);
  } else if (banner->bannerType == 1) {
    auto web = std::make_shared<PXMyWebViewController>();
    web->url = link;
    web->navTitle = banner->name.isNil() ? "" : banner->name.description();
    std::string shareCode = banner->shareCode.isNil() ? "" : banner->shareCode.description();
    // Sharing is offered on the web page only if the banner brings a share code.
    if (!shareCode.empty()) {
      web->canShare = true;
      web->InviteShareCode = shareCode;
    }
    page = web;
  }
  if (page) nav->pushViewController_animated(page, true);
}

// ---- @-mention ----

void PXLiveInteractionController::labelLongClicked(GestureRecognizer& recognizer) {
  // A long press reports several states; acting on the first alone gives one mention per press.
  if (recognizer.state() != GestureState::Began || !richView) return;
  os::Point p = recognizer.locationInView(richView.get());
  // Where each lane is on screen at this instant, in lane order.
  for (const auto& lane : {danmakuAnimate01, danmakuAnimate02, danmakuAnimate03}) {
    if (!lane) continue;
    // The lanes are animated, so their plain frame needn't be where the eye sees them. The
    // presentation state gives the position at this moment, which is what the finger was aimed at.
    auto shown = lane->layer().presentationState();
    double w = shown.bounds.size.width, h = shown.bounds.size.height;
    // A layer's position is that of its anchor point, so the corner is found by going back:
    // position 200 with anchor 0.5 and width 100 starts at 150. The result is compared with a
    // point in richView without conversion, so the lanes' parent must share richView's origin.
    os::Rect frame = makeRect(shown.position.x - shown.anchorPoint.x * w, shown.position.y - shown.anchorPoint.y * h, w, h);
    if (frame.contains(p)) {
      if (lane->liveMessage()) mentionSender(lane->liveMessage());
      // The first lane under the finger ends the search, even if it carries no message.
      return;
    }
  }
}

void PXLiveInteractionController::mentionSender(const LiveMessageRef& line) {
  if (!line) return;
  // The bar is opened first, because the name is only written once its field has the keyboard. If
  // the field didn't become first responder nothing is written. The text replaces what stood in
  // the field, for example "@Name " with a space to go on typing.
  sendMessageBarAppear();
  auto bar = sendMessageBar();
  if (bar && bar->textField && bar->textField->isFirstResponder()) bar->textField->setText("@" + line->nameText() + " ");
}

// ---- the two pages ----

void PXLiveInteractionController::scrollViewWillBeginDragging(ScrollView& scrollView) {
  if (&scrollView == transfromView.get()) {
    view()->endEditing(true);
  } else if (&scrollView == messageView.get()) {
    // Holds back the automatic scrolling while someone reads older lines; timerAction counts it
    // down and showBufferedLine checks it.
    scrollCount = 10;
  } else if (&scrollView == watcherView.get()) {
    // Starts the refresh count again, so that the strip isn't reset to page 1 soon after the
    // finger touched it.
    timerActionCont = 0;
  }
}

void PXLiveInteractionController::scrollViewDidScroll(ScrollView& scrollView) {
  if (&scrollView != transfromView.get()) return;
  double w = view()->width();
  // Fades the overlay with the swipe: 1.1 on the overlay page, 0.6 halfway and 0.1 on the empty
  // page, so it doesn't go down to 0. The check on w avoids dividing by zero before the view has a
  // size.
  if (w > 0) transfromView->setAlpha(transfromView->contentOffset().x / w + 0.1);
}

void PXLiveInteractionController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
  if (&scrollView != watcherView.get()) return;
  // Loads the next page within 50 of the right end: with content 800 wide and a strip of 240, from
  // an offset of 510 on. The refresh count is reset with it, so the longer list stays for a whole
  // interval before page 1 replaces it.
  if (watcherView->contentOffset().x >= watcherView->contentSize().width - watcherView->width() - 50) {
    ++WatcherPage;
    getWatcherViewWithPageNumber(WatcherPage);
    timerActionCont = 0;
  }
}
