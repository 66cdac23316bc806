// The overlay's screen: the two-page scroll view, the bottom bar with the anchor's
// camera panel, the unread badge, the private-message sheet, the banner and the
// @-mention by long press.

#include <cmath>

#include "app/PXAppRoutes.h"
#include "app/session/PXAppState.h"
#include "messaging/public/MessagingRoutes.h"
#include "room/public/RoomRoutes.h"
#include "app/share/PXWebViewController.h"
#include "app/utils/PXAppUtils.h"
#include "app/utils/PXExtensions.h"
#include "os/gfx/Font.h"
#include "os/runloop/Bind.h"
#include "os/ui/ImageLoader.h"
#include "os/ui/NavigationBar.h"
#include "models/PXAnchor.h"
#include "models/PXLiveRoomModel.h"
#include "room/overlay/PXLiveMessage.h"
#include "room/overlay/PXOverlayScreen.h"

using namespace os::ui;

namespace {

// A button with its normal and pressed pictures and an action on the overlay.
std::shared_ptr<Button> overlayButton(const os::Rect& frame, const std::string& normal, const std::string& press,
                                      const std::weak_ptr<PXOverlayScreen>& weak,
                                      void (PXOverlayScreen::*action)()) {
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

std::shared_ptr<PXOverlayScreen> PXOverlayScreen::create(std::shared_ptr<PXOverlayRoom> room) {
  auto screen = std::make_shared<PXOverlayScreen>(room);
  listen(room->sheetScreenRequested, screen.get(), &PXOverlayScreen::showInSheet);
  return screen;
}

void PXOverlayScreen::buildFrame(const std::shared_ptr<View>& root) {
  room_->root = root;
  root->setBackgroundColor(Color::clear());
  double W = root->width(), H = root->height();
  std::weak_ptr<PXOverlayScreen> weak = weakSelf<PXOverlayScreen>();
  auto me = self<PXOverlayScreen>();

  // The shade behind the top bar.
  topShade = std::make_shared<ImageView>(os::gfx::Image::named("mask_zhibo_top"));
  topShade->setFrame(makeRect(0, 0, W, topShade->height()));
  root->addSubview(topShade);

  // Two pages: the empty one (a viewer's swipe clears the screen), then the overlay.
  auto pages = std::make_shared<ScrollView>(root->bounds());
  room_->transfromView = pages;
  pages->setBounces(false);
  pages->setDelegate(std::shared_ptr<ScrollViewDelegate>(me));
  pages->setContentSize({2 * W, H});
  pages->setShowsHorizontalScrollIndicator(false);
  pages->setShowsVerticalScrollIndicator(false);
  pages->setPagingEnabled(true);
  pages->setScrollEnabled(!room_->isAnchor);
  root->addSubview(pages);

  room_->richView = std::make_shared<View>(makeRect(W, 0, W, H));
  room_->richView->setBackgroundColor(Color::clear());
  room_->richView->setUserInteractionEnabled(true);
  room_->richView->setClipsToBounds(true);
  pages->addSubview(room_->richView);
  pages->setContentOffset_animated({W, 0}, true);

  room_->bottomView = std::make_shared<View>(makeRect(0, H - kBottomBarHeight, W, kBottomBarHeight));
  room_->bottomView->setBackgroundColor(std::nullopt);

  // The close button stays on the view itself, so it is there on the empty page too.
  room_->closeButton = overlayButton(makeRect(W - 54, H - 54, 44, 44), "btn_close_44_normal", "btn_close_44_press",
                                     weak, &PXOverlayScreen::closeButtonClick);
  root->addSubview(room_->closeButton);

  addBottomButtons(W, H);

  room_->mainView = std::make_shared<View>(makeRect(0, 0, W, H - kBottomBarHeight));
  room_->mainView->setBackgroundColor(Color::clear());
  room_->richView->addSubview(room_->mainView);
  room_->richView->addSubview(room_->bottomView);
}

void PXOverlayScreen::placeRoomId(double y) {
  auto root = room_->root;
  double W = root->width();
  // The room id, on the view itself.
  roomIdLabel = std::make_shared<Label>();
  roomIdLabel->setTextColor(Color::white());
  roomIdLabel->setAlpha(0.8);
  roomIdLabel->setFont(os::gfx::Font::systemFont(12));
  auto model = room_->model;
  std::string anchorUid = model && model->anchor ? model->anchor->uid.description() : "";
  roomIdLabel->setText(std::string("Kelva直播ID: ") + anchorUid);
  roomIdLabel->sizeToFit();
  roomIdLabel->setOrigin({W - roomIdLabel->width() - 10, y + 13});
  root->addSubview(roomIdLabel);

  // Until the stream is up nothing takes input.
  for (const auto& b : {room_->messageButton, room_->privateMessageButton, room_->giftButton, room_->shareButton})
    if (b) b->setEnabled(false);
  room_->transfromView->setUserInteractionEnabled(false);
}

void PXOverlayScreen::placeBanner() {
  room_->mainView->addSubview(bannerView());
  showBanner();
}

void PXOverlayScreen::showBanner() {
  auto model = room_->model;
  if (!model || !model->liveBanner || !room_->isViewLoaded()) return;
  auto banner = bannerView();
  banner->setHidden(false);
  std::string photo = model->liveBanner->photoUrl.isString() ? model->liveBanner->photoUrl.str() : "";
  ImageLoader::shared().setImageWithURL(banner, photo);
}

void PXOverlayScreen::enableControls() {
  if (room_->transfromView) room_->transfromView->setUserInteractionEnabled(true);
  for (const auto& b : {room_->messageButton, room_->privateMessageButton, room_->giftButton, room_->shareButton})
    if (b) b->setEnabled(true);
  isUpsidedown = true;
}

void PXOverlayScreen::closeButtonClick() {
  if (closeAction) closeAction();
}

void PXOverlayScreen::addBottomButtons(double W, double H) {
  std::weak_ptr<PXOverlayScreen> weak = weakSelf<PXOverlayScreen>();
  // The chat piece gives the chat button its action.
  room_->messageButton = overlayButton(makeRect(10, 0, 44, 44), "btn_chat_44_normal", "btn_chat_44_press", weak, nullptr);
  room_->bottomView->addSubview(room_->messageButton);
  room_->privateMessageButton = overlayButton(makeRect(room_->messageButton->right() + 8, 0, 44, 44), "btn_sms_44_normal",
                                       "btn_sms_44_press", weak, &PXOverlayScreen::privateMessageButtonClick);
  room_->bottomView->addSubview(room_->privateMessageButton);
  messageCountButton = std::make_shared<Button>(makeRect(room_->privateMessageButton->right() - 14, room_->privateMessageButton->y() + 4, 14, 14));
  messageCountButton->setBackgroundImage_forState(UIImageSlicing::slicingImageNamed("icon_reminder"), ControlStateNormal);
  messageCountButton->setBackgroundColor(PXAppUtils::colorWithHexString("#FF4E4E"));
  messageCountButton->layer().setCornerRadius(7);
  messageCountButton->setTitleColor_forState(Color::white(), ControlStateNormal);
  messageCountButton->titleLabel()->setFont(os::gfx::Font::boldSystemFont(9));
  messageCountButton->addTarget_action_forControlEvents(
      nullptr,
      os::bindWeak(weak, [](PXOverlayScreen& self, Control&, Event*) {
        self.privateMessageButtonClick();
      }),
      ControlEventTouchUpInside);
  messageCountButton->setHidden(true);
  room_->bottomView->addSubview(messageCountButton);
  room_->shareButton = overlayButton(makeRect(room_->closeButton->x() - 4 - 44, room_->messageButton->y(), 44, 44), "btn_share_44_normal",
                              "btn_share_44_press", weak, nullptr);
  auto app = PXAppState::shared();
  room_->shareButton->setHidden(app && app->isiOSHide);
  room_->bottomView->addSubview(room_->shareButton);

  if (room_->isAnchor) {
    moreButton = overlayButton(makeRect(room_->shareButton->x() - 4 - 44, 0, 44, 44), "btn_more", "", weak,
                               &PXOverlayScreen::moreButtonClick);
    room_->bottomView->addSubview(moreButton);
    moreBGImg = std::make_shared<ImageView>(makeRect(moreButton->x(), H - 132 - 16, 44, 140));
    moreBGImg->setImage(os::gfx::Image::named("bg_more"));
    moreBGImg->setUserInteractionEnabled(true);
    flashButton = overlayButton(makeRect(0, 0, 44, 44), "btn_flash_44_normal", "btn_flash_44_press", weak,
                                &PXOverlayScreen::flashButtonClick);
    flashButton->setImage_forState(os::gfx::Image::named("btn_noflash_44"), ControlStateDisabled);
    flashButton->setEnabled(flashInitialEnabled);
    cameraButton = overlayButton(makeRect(0, 48, 44, 44), "btn_camera_44_normal", "btn_camera_44_press", weak,
                                 &PXOverlayScreen::cameraButtonClick);
    moreBGImg->addSubview(flashButton);
    moreBGImg->addSubview(cameraButton);
  } else {
    room_->giftButton = overlayButton(makeRect(0, 0, 44, 44), "btn_gift_44_normal", "btn_gift_44__press", weak, nullptr);
    room_->giftButton->setCenter({W / 2, room_->giftButton->center().y});
    room_->bottomView->addSubview(room_->giftButton);
  }
}

// ---- unread badge ----

void PXOverlayScreen::layoutMessageCountButtonFrame() {
  auto routes = PXAppRoutes::shared();
  std::int64_t count = routes ? routes->unreadMessageCount() : 0;
  unreadCount = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  updateMessageUnreadCount();
}

void PXOverlayScreen::updateMessageUnreadCount() {
  if (!messageCountButton) return;
  if (unreadCount == 0) {
    messageCountButton->setHidden(true);
    return;
  }
  messageCountButton->setHidden(false);
  double w = 14, h = 14;
  std::string title = std::to_string(unreadCount);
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

void PXOverlayScreen::moreButtonClick() {
  if (!moreButton) return;
  moreButton->setTransform(moreButton->transform().rotated(M_PI));
  if (isUpsidedown) {
    // Over the chat, under the bottom bar: the … button it opens from stays on it, and
    // what is drawn on top is what a tap reaches.
    room_->richView->insertSubview_belowSubview(moreBGImg, room_->bottomView);
  } else {
    moreBGImg->removeFromSuperview();
  }
  isUpsidedown = !isUpsidedown;
}

void PXOverlayScreen::flashButtonClick() {
  if (flashBlock) flashBlock();
}

void PXOverlayScreen::cameraButtonClick() {
  if (cameraBlock) cameraBlock(flashButton);
}

// ---- private-message sheet ----

void PXOverlayScreen::forwardSheetAppearance(bool appearing) {
  if (!messageNavController_ || messageNavController_->isShowing() == appearing) return;
  messageNavController_->beginAppearanceTransition(appearing, false);
  messageNavController_->endAppearanceTransition();
}

std::shared_ptr<NavigationController> PXOverlayScreen::messageNavController() {
  if (messageNavController_) return messageNavController_;
  // The conversation list is the messaging area's: without its route no sheet.
  auto list = messaging::routes::roomMessageList(sheetHost);
  if (!list) return nullptr;
  auto root = room_->root;
  auto screen = Screen::main().bounds();
  std::weak_ptr<PXOverlayScreen> weak = weakSelf<PXOverlayScreen>();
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

  messageNavController_ = NavigationController::make(list);
  auto sheet = messageNavController_->view();
  sheet->setFrame(makeRect(0, screen.size.height / 2, screen.size.width, screen.size.height / 2));
  messageNavController_->navigationBar()->setBarTintColor(PXAppUtils::colorWithHexString("#f4f4f4"));
  sheet->setHidden(true);
  root->addSubview(sheet);
  messageNavController_->setDelegate(std::static_pointer_cast<NavigationControllerDelegate>(self<PXOverlayScreen>()));
  // The sheet's screens hear their appearances (the chat takes the keyboard's
  // changes from its appearance on) while the room is on screen.
  if (room_->appeared) forwardSheetAppearance(true);
  return messageNavController_;
}

void PXOverlayScreen::privateMessageButtonClick() {
  auto nav = messageNavController();
  if (!nav) return;
  converView->setHidden(false);
  auto sheet = nav->view();
  sheet->setHidden(false);
  room_->root->bringSubviewToFront(converView);
  room_->root->bringSubviewToFront(sheet);
  sheet->setY(Screen::main().bounds().size.height / 2);
}

void PXOverlayScreen::converViewClick() {
  if (!messageNavController_) return;
  auto nav = messageNavController_;
  auto cover = converView;
  View::animateWithDuration(0.2, [nav, cover] {
    cover->setHidden(true);
    nav->view()->setHidden(true);
  });
  nav->popToRootViewControllerAnimated(false);
  room_->sheetClosed.send();
}

void PXOverlayScreen::navigationController_didShowViewController_animated(NavigationController& nav,
                                                                           ViewController& vc, bool) {
  if (&nav != messageNavController_.get() || !converView) return;
  if (!nav.view()->isHidden() || nav.childViewControllers().size() != 1 || &vc != nav.childViewControllers().front().get())
    return;
  converView->setHidden(true);
  room_->sheetClosed.send();
}

// ---- banner ----

std::shared_ptr<ImageView> PXOverlayScreen::bannerView() {
  if (bannerView_) return bannerView_;
  bannerView_ = std::make_shared<ImageView>(makeRect(8, 102, 88, 44));
  bannerView_->setUserInteractionEnabled(true);
  bannerView_->setHidden(true);
  std::weak_ptr<PXOverlayScreen> weak = weakSelf<PXOverlayScreen>();
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addAction([weak](GestureRecognizer& r) {
    if (r.state() != GestureState::Ended) return;
    if (auto self = weak.lock()) self->jumpH5();
  });
  bannerView_->addGestureRecognizer(tap);
  return bannerView_;
}

void PXOverlayScreen::jumpH5() {
  if (!room_->model || !room_->model->liveBanner) return;
  auto banner = room_->model->liveBanner;
  auto host = room_->currentController();
  auto nav = host ? host->navigationController() : nullptr;
  if (!nav) return;
  std::string link = banner->linkUrl.isNil() ? "" : banner->linkUrl.description();
  ViewControllerRef page;
  if (banner->bannerType == 2) {
    page = room::routes::otherHomePage(link);
  } else if (banner->bannerType == 1) {
    auto web = std::make_shared<PXMyWebViewController>();
    web->url = link;
    web->navTitle = banner->name.isNil() ? "" : banner->name.description();
    std::string shareCode = banner->shareCode.isNil() ? "" : banner->shareCode.description();
    if (!shareCode.empty()) {
      web->canShare = true;
      web->InviteShareCode = shareCode;
    }
    page = web;
  }
  if (page) nav->pushViewController_animated(page, true);
}

// ---- a screen in the sheet ----

void PXOverlayScreen::showInSheet(const ViewControllerRef& screen) {
  auto sheet = messageNavController();
  if (!sheet) return;
  if (converView) converView->setHidden(false);
  sheet->view()->setHidden(false);
  sheet->view()->setY(os::ui::Screen::main().bounds().height() / 2);
  sheet->pushViewController_animated(screen, false);
}

// ---- the two pages ----

void PXOverlayScreen::scrollViewWillBeginDragging(ScrollView& scrollView) {
  if (&scrollView == room_->transfromView.get()) room_->root->endEditing(true);
}

void PXOverlayScreen::scrollViewDidScroll(ScrollView& scrollView) {
  if (&scrollView != room_->transfromView.get()) return;
  double w = room_->root->width();
  if (w > 0) room_->transfromView->setAlpha(room_->transfromView->contentOffset().x / w + 0.1);
}
