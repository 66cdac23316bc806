/*
 * Runs the gift sheet that slides up from the window's bottom: pages of gift tiles, a bar with
 * balance, pay and send buttons, and a combo button with a countdown. Choosing a tile enables
 * sending; a send goes to the delegate, and for a gift with isMore it also opens the combo
 * controls. Presses on the combo button send again and restart the countdown, which hides the
 * controls when it reaches zero. Selection, countdown and timer are shared by these paths, so
 * choosing another tile ends the combo. The sheet lives inside a clear cover view, whose removal
 * also takes the sheet off the window.
 */
#include "gifts/public/PXGiftSheetView.h"

#include <string>

#include "app/utils/PXAppUtils.h"
#include "gifts/PXGiftView.h"
#include "gifts/PXLianfaMenu.h"
#include "os/core/Log.h"
#include "os/gfx/Image.h"
#include "os/runloop/Bind.h"
#include "os/runloop/ThreadCheck.h"
#include "os/ui/Window.h"

using namespace os::ui;

OS_REGISTER(PXGiftSheetView) {}

PXGiftSheetView::PXGiftSheetView() : PXGiftSheetView(os::Rect{}) {}

PXGiftSheetView::PXGiftSheetView(const os::Rect& frame) : View(frame) { build(); }

PXGiftSheetView::~PXGiftSheetView() {
  if (timer) timer->invalidate();
}

// Runs inside the constructor, when no shared_ptr owns the sheet yet. Handlers added here
// therefore look the sheet up when they fire, and the scroll delegate waits for the first layout.
void PXGiftSheetView::build() {
  double screenW = Screen::main().bounds().size.width;
  burV = std::make_shared<VisualEffectView>(BlurEffectStyle::ExtraLight);
  burV->setFrame(makeRect(0, 0, screenW, 228));
  giftView = std::make_shared<ScrollView>();
  giftView->setPagingEnabled(true);
  giftView->setBounces(false);
  giftView->setShowsHorizontalScrollIndicator(false);
  giftView->setShowsVerticalScrollIndicator(false);
  giftView->addSubview(burV);
  addSubview(giftView);

  pageControl = std::make_shared<PageControl>();
  pageControl->setPageIndicatorTintColor(Color::white(1, 0.3));
  pageControl->setCurrentPageIndicatorTintColor(Color::white(1, 0.75));
  pageControl->setHidesForSinglePage(true);
  pageControl->setUserInteractionEnabled(false);
  addSubview(pageControl);

  bottomView = std::make_shared<ImageView>();
  bottomView->setUserInteractionEnabled(true);
  auto barBlur = std::make_shared<VisualEffectView>(BlurEffectStyle::ExtraLight);
  barBlur->setFrame(makeRect(0, 0, screenW, 54));
  bottomView->addSubview(barBlur);
  bLine = std::make_shared<View>();
  bLine->setBackgroundColor(PXAppUtils::colorWithHexString("#D6D6D6"));
  bottomView->addSubview(bLine);
  diamondImageView = std::make_shared<ImageView>(makeRect(0, 0, 14, 12));
  diamondImageView->setImage(os::gfx::Image::named("icon_diamond_16"));
  bottomView->addSubview(diamondImageView);
  diamondCount = std::make_shared<Label>();
  diamondCount->setFont(Font::systemFont(16));
  diamondCount->setTextColor(PXAppUtils::colorWithHexString("#0EAA22"));
  diamondCount->setText("0");
  diamondCount->sizeToFit();
  bottomView->addSubview(diamondCount);
  payButton = Button::buttonWithType(ButtonType::System);
  payButton->setBounds(makeRect(0, 0, 32, 16));
  payButton->setTitle_forState("充值", ControlStateNormal);
  bottomView->addSubview(payButton);
  normalSendButton = std::make_shared<Button>(makeRect(0, 0, 80, 35.5));
  normalSendButton->setTitle_forState("发送", ControlStateNormal);
  normalSendButton->setTitleColor_forState(Color::white(), ControlStateNormal);
  normalSendButton->titleLabel()->setFont(Font::systemFont(16));
  normalSendButton->setBackgroundImage_forState(os::gfx::Image::named("btn_send_gift_ebable"), ControlStateNormal);
  normalSendButton->setBackgroundImage_forState(os::gfx::Image::named("btn_send_gift_ebable_press"), ControlStateHighlighted);
  normalSendButton->setBackgroundImage_forState(os::gfx::Image::named("btn_send_gift_disable"), ControlStateDisabled);
  // Without the pictures the button still shows whether it can send.
  normalSendButton->setBackgroundColor(PXAppUtils::colorWithHexString("#0EAA22"));
  normalSendButton->setEnabled(false);
  bottomView->addSubview(normalSendButton);
  addSubview(bottomView);

  lianfaBG = std::make_shared<ImageView>(makeRect(0, 0, 160, 160));
  lianfaBG->setImage(os::gfx::Image::named("bg_lianfa"));
  lianfaBG->setUserInteractionEnabled(true);
  addSubview(lianfaBG);
  timerSendButton = std::make_shared<Button>(makeRect(0, 0, 102, 102));
  timerSendButton->setBackgroundImage_forState(os::gfx::Image::named("btn_lianfa_2"), ControlStateNormal);
  // Without the pictures the combo button is still a visible disc.
  timerSendButton->setBackgroundColor(Color::rgb255(255, 120, 40, 0.9));
  // Half of the button's 102 points, which rounds the square into a full circle.
  timerSendButton->layer().setCornerRadius(51);
  addSubview(timerSendButton);
  lianfaLabel = std::make_shared<Label>(makeRect(0, 0, 80, 80));
  lianfaLabel->setNumberOfLines(2);
  lianfaLabel->setTextAlignment(TextAlignment::Center);
  lianfaLabel->setUserInteractionEnabled(true);
  addSubview(lianfaLabel);

  // The order of the titles has to match kQuantities, because a tapped item is turned into its
  // quantity by position.
  lianfaMenu = std::make_unique<PXLianfaMenu>(std::vector<std::string>{"99", "520", "1314"});

  // The controls' handlers reach the sheet through their place in its tree: the
  // sheet owns them, so they cannot hold it.
  auto sheetOf = [](Control& sender) -> std::shared_ptr<PXGiftSheetView> {
    for (auto v = sender.superview(); v; v = v->superview())
      if (auto sheet = std::dynamic_pointer_cast<PXGiftSheetView>(v)) return sheet;
    return nullptr;
  };
  payButton->addAction_forControlEvents(
      [sheetOf](Control& c, Event*) {
        if (auto s = sheetOf(c)) s->pay();
      },
      ControlEventTouchUpInside);
  normalSendButton->addAction_forControlEvents(
      [sheetOf](Control& c, Event*) {
        if (auto s = sheetOf(c)) s->normalSendButtonClick();
      },
      ControlEventTouchUpInside);
  timerSendButton->addAction_forControlEvents(
      [sheetOf](Control& c, Event*) {
        if (auto s = sheetOf(c)) s->timerSendButtonClick();
      },
      ControlEventTouchUpInside);
  auto labelTap = std::make_shared<TapGestureRecognizer>();
  labelTap->addAction([](GestureRecognizer& g) {
    auto v = g.view();
    if (auto sheet = v ? std::dynamic_pointer_cast<PXGiftSheetView>(v->superview()) : nullptr) sheet->timerSendButtonClick();
  });
  lianfaLabel->addGestureRecognizer(labelTap);

  // The sheet starts out as dismissed, so sheetDismiss() does nothing until show() has run.
  isDismissed = true;
  updateTimerButton();
  lianfaBG->setHidden(true);
  timerSendButton->setHidden(true);
  lianfaLabel->setHidden(true);
}

void PXGiftSheetView::setGiftArray(std::vector<std::shared_ptr<PXGiftModel>> gifts) {
  OS_ASSERT_MAIN_THREAD();
  if (gifts.size() > kMostGifts) {
    os::log("gift sheet: more than " + std::to_string(kMostGifts) + " gifts offered, the first " +
            std::to_string(kMostGifts) + " shown");
    gifts.resize(kMostGifts);
  }
  giftArray_ = std::move(gifts);
  for (auto& tile : subViewArray) tile->removeFromSuperview();
  subViewArray.clear();
  // The selected tile belonged to the old list; with no selection, the send paths return without
  // calling the delegate for a gift.
  selectedGiftView = nullptr;
  std::weak_ptr<PXGiftSheetView> weak = strongSelf();
  for (const auto& gift : giftArray_) {
    auto tile = std::make_shared<PXGiftView>();
    tile->setGift(gift);
    giftView->addSubview(tile);
    // The tile owns this handler, so a strong pointer to the tile inside it would keep the tile
    // alive for good.
    std::weak_ptr<PXGiftView> weakTile = tile;
    tile->addAction_forControlEvents(
        [weak, weakTile](Control&, Event*) {
          auto self = weak.lock();
          auto t = weakTile.lock();
          if (self && t) self->giftSelectedChanged(t);
        },
        ControlEventValueChanged);
    subViewArray.push_back(tile);
  }
  long pages = pagesFor(giftArray_.size());
  pageControl->setNumberOfPages(pages);
  giftView->setContentSize({static_cast<double>(pages) * giftView->width(), giftView->height()});
  // The blur lies inside the scroll view and moves with the pages, so it has to span the width of
  // them all.
  burV->setWidth(static_cast<double>(pages) * Screen::main().bounds().size.width);
  setNeedsLayout();
  layoutIfNeeded();
}

void PXGiftSheetView::setBalance(std::int64_t balance) {
  OS_ASSERT_MAIN_THREAD();
  balance_ = balance;
  // The width of the number changes with its digits, so the label is measured again and the pay
  // button is moved to stay 6 points behind it.
  diamondCount->setText(std::to_string(balance));
  diamondCount->sizeToFit();
  diamondCount->setCenterY(bottomView->height() / 2);
  payButton->setX(diamondCount->right() + 6);
  payButton->setCenterY(bottomView->height() / 2);
}

void PXGiftSheetView::layoutSubviews() {
  View::layoutSubviews();
  // Set once, at the first layout, since the constructor had no shared pointer to hand out.
  if (!scrollDelegateSet_) {
    scrollDelegateSet_ = true;
    giftView->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(strongSelf()));
  }
  double W = width(), H = height();
  bottomView->setFrame(makeRect(0, H - kBottomBarHeight, W, kBottomBarHeight));
  bLine->setFrame(makeRect(0, 0, W, 0.5));
  double barMid = kBottomBarHeight / 2;
  diamondImageView->setX(12);
  diamondImageView->setCenterY(barMid);
  diamondCount->setX(diamondImageView->right() + 4);
  diamondCount->setCenterY(barMid);
  payButton->setX(diamondCount->right() + 6);
  payButton->setCenterY(barMid);
  normalSendButton->setFrame(makeRect(W - 80, 0, 80, kBottomBarHeight));

  double pageH = H - kBottomBarHeight;
  giftView->setFrame(makeRect(0, 0, W, pageH));
  long pages = pagesFor(giftArray_.size());
  giftView->setContentSize({static_cast<double>(pages) * W, pageH});
  auto dots = PageControl::sizeForNumberOfPages(pages);
  pageControl->setFrame(makeRect((W - dots.width) / 2, pageH - 5 - dots.height, dots.width, dots.height));

  // The three combo views keep their sizes and share the sheet's lower right corner: at a width of
  // 360 their left edges are at 200, 258 and 280.
  for (auto* v : {static_cast<View*>(lianfaBG.get()), static_cast<View*>(timerSendButton.get()),
                  static_cast<View*>(lianfaLabel.get())}) {
    v->setX(W - v->width());
    v->setY(H - v->height());
  }

  double tileW = W / kColumns, tileH = pageH / 2;
  for (std::size_t i = 0; i < subViewArray.size(); ++i) {
    // Both divisions are whole-number ones and must happen before the conversion to double. Pages
    // run to the right and gifts fill a page row by row: gift kColumns opens the second row at x =
    // 0, and gift kGiftsPerPage opens the next page at x = W, provided a page holds whole rows.
    double x = static_cast<double>(i / kGiftsPerPage) * W + static_cast<double>(i % kColumns) * tileW;
    double y = static_cast<double>((i % kGiftsPerPage) / kColumns) * tileH;
    subViewArray[i]->setFrame(makeRect(x, y, tileW, tileH));
  }
}

void PXGiftSheetView::scrollViewDidScroll(ScrollView& scrollView) {
  double w = giftView->width();
  // The fraction is cut off, so the dot moves on when a page has been reached in full: at a width
  // of 360, offset 359 is page 0 and 360 is page 1. Before the first layout the width can be 0,
  // which would divide by zero.
  if (w > 0) pageControl->setCurrentPage(static_cast<long>(scrollView.contentOffset().x / w));
}

bool PXGiftSheetView::gestureRecognizer_shouldReceiveTouch(GestureRecognizer& recognizer, Touch& touch) {
  // Only a touch on the cover itself dismisses; the sheet's own areas never do.
  return touch.view() && touch.view() == backCoverView.lock();
}

void PXGiftSheetView::show() {
  if (isShowing) return;
  auto window = Window::keyWindow();
  // Without a key window nothing has been changed yet, so a later call can still show the sheet.
  if (!window) return;
  isShowing = true;
  isDismissed = false;
  setX(0);
  // The sheet is placed just below the window before it is added, so that it can slide in. In a
  // window 640 high, a sheet of 282 travels from 640 to 358, and sheetDismiss() adds the height
  // again to get back to 640.
  setY(window->height());
  auto cover = std::make_shared<View>(window->bounds());
  backCoverView = cover;
  cover->setBackgroundColor(Color::clear());
  auto tap = std::make_shared<TapGestureRecognizer>();
  std::weak_ptr<PXGiftSheetView> weak = strongSelf();
  tap->addAction(os::bindWeak(weak, [](PXGiftSheetView& self, GestureRecognizer&) {
    self.sheetDismiss();
  }));
  tap->setCancelsTouchesInView(false);
  tap->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(strongSelf()));
  cover->addGestureRecognizer(tap);
  window->addSubview(cover);
  cover->addSubview(selfRef());
  double to = y() - height();
  View::animateWithDuration(
      kSlideDuration, os::bindWeak(weak, &PXGiftSheetView::setY, to),
      os::bindWeak(weak, [](PXGiftSheetView& self, bool) {
        self.isShowing = false;
      }));
}

void PXGiftSheetView::sheetDismiss() {
  if (isDismissed) return;
  if (auto d = delegate()) d->giftSheetViewWillDismiss();
  std::weak_ptr<PXGiftSheetView> weak = strongSelf();
  double to = y() + height();
  View::animateWithDuration(
      kSlideDuration, os::bindWeak(weak, &PXGiftSheetView::setY, to),
      os::bindWeak(weak, [](const std::shared_ptr<PXGiftSheetView>& self, bool) {
        // Taking the cover away can release the last other owner of the sheet. The callback
        // receives a shared pointer, so the sheet lives through the lines after it.
        if (auto cover = self->backCoverView.lock()) cover->removeFromSuperview();
        self->isDismissed = true;
        self->backCoverView.reset();
      }));
}

// The pay block is called right after the slide-out has been started; it does not wait for the
// sheet to be gone.
void PXGiftSheetView::pay() {
  sheetDismiss();
  if (payblock_) payblock_();
}

void PXGiftSheetView::giftSelectedChanged(const std::shared_ptr<PXGiftView>& tile) {
  normalSendButton->setEnabled(true);
  // A tap on the tile already selected leaves a running combo and its countdown alone; another
  // tile ends it, as combo sends go to the selected gift.
  if (tile != selectedGiftView) {
    stopTimer();
    hideLianFa();
    countdown = 0;
  }
  // The old tile is cleared before the new one is marked; in the other order, a second tap on the
  // same tile would leave it unmarked.
  if (selectedGiftView) selectedGiftView->setGiftSelected(false);
  tile->setGiftSelected(true);
  selectedGiftView = tile;
}

void PXGiftSheetView::normalSendButtonClick() {
  if (!selectedGiftView) return;
  auto gift = selectedGiftView->gift();
  if (auto d = delegate()) d->sendGift_type(gift, 0);
  // The first gift is sent plainly with type 0; only a gift with isMore goes on to the combo,
  // whose presses send with type 1.
  if (gift && gift->isMore) {
    showTimerSendButton();
    openLianfa();
  }
}

void PXGiftSheetView::timerSendButtonClick() {
  // A hidden backdrop means the combo menu is not open, so the press opens it; otherwise the
  // button plays its squeeze. Both ways go on to restart the countdown and send.
  if (lianfaBG->isHidden()) {
    openLianfa();
  } else {
    // The press: a quick squeeze, a small overshoot, then back.
    std::weak_ptr<Button> button = timerSendButton;
    View::animateWithDuration_delay_usingSpringWithDamping_initialSpringVelocity_options_animations_completion(
        0.08, 0, 1.0, 0.1, AnimationOptionCurveEaseIn,
        os::bindWeak(button, [](Button& b) {
          b.setTransform(AffineTransform::makeScale(0.85, 0.85));
        }),
        [button](bool) {
          View::animateWithDuration_delay_usingSpringWithDamping_initialSpringVelocity_options_animations_completion(
              0.02, 0, 1.1, 0, AnimationOptionCurveEaseOut,
              os::bindWeak(button, [](Button& b) {
                b.setTransform(AffineTransform::makeScale(1.05, 1.05));
              }),
              os::bindWeak(button, [](Button& b, bool) {
                b.setTransform(AffineTransform::identity());
              }));
        });
  }
  // The full count is restored and the timer restarted on each press, so the combo ends
  // kComboSteps intervals after the last press, not after the first.
  countdown = kComboSteps;
  updateTimerButton();
  startTimer();
  if (!selectedGiftView) return;
  if (auto d = delegate()) d->sendGift_type(selectedGiftView->gift(), 1);
}

void PXGiftSheetView::showTimerSendButton() {
  countdown = kComboSteps;
  noHideLianFa();
  updateTimerButton();
  startTimer();
}

void PXGiftSheetView::timerAction() {
  --countdown;
  updateTimerButton();
  // At zero the label has already been updated, then the controls go away. Setting the countdown
  // back to 0 keeps a value below zero from staying behind.
  if (countdown <= 0) {
    stopTimer();
    hideLianFa();
    countdown = 0;
  }
}

void PXGiftSheetView::updateTimerButton() {
  os::gfx::AttributedString text("连发", os::gfx::TextAttributes::withFontAndColor(Font::systemFont(20), Color::white()));
  text.appendString("\n" + std::to_string(countdown),
                    os::gfx::TextAttributes::withFontAndColor(Font::systemFont(18), Color::white()));
  os::gfx::ParagraphStyle centred;
  centred.alignment = TextAlignment::Center;
  os::gfx::TextAttributes paragraph;
  paragraph.paragraphStyle = centred;
  // The centring is added over the whole text, both the title line and the number below it,
  // without touching their fonts and colours.
  text.addAttributes(paragraph, {0, text.length()});
  lianfaLabel->setAttributedText(text);
}

// The common end of a combo, reached from the countdown, a change of tile and a chosen quantity.
// It stops the timer too, so no tick arrives for hidden controls, but leaves the countdown's value
// to the callers.
void PXGiftSheetView::hideLianFa() {
  lianfaMenu->hide();
  lianfaBG->setHidden(true);
  timerSendButton->setHidden(true);
  lianfaLabel->setHidden(true);
  stopTimer();
}

// Shows the button and its label but not the backdrop, which openLianfa() reveals and
// timerSendButtonClick() uses to tell whether the menu is open.
void PXGiftSheetView::noHideLianFa() {
  timerSendButton->setHidden(false);
  lianfaLabel->setHidden(false);
}

void PXGiftSheetView::openLianfa() {
  lianfaMenu->setOnItem(os::bindWeak(strongSelf(), &PXGiftSheetView::lianfaMenuItemTapped));
  lianfaMenu->showInView_fromFrame(selfRef(), lianfaLabel->frame());
  lianfaBG->setHidden(false);
  // The menu has just been shown in the sheet, so the button is lifted back to the front, and the
  // label after it, as its text has to lie over the disc.
  bringSubviewToFront(timerSendButton);
  bringSubviewToFront(lianfaLabel);
}

void PXGiftSheetView::lianfaMenuItemTapped(long index) {
  // Items count from 1 while kQuantities counts from 0: item 1 reads entry 0 and item 3 reads
  // entry 2. Other indexes, 0 among them, leave the combo as it is.
  if (index < 1 || index > 3) return;
  hideLianFa();
  if (!selectedGiftView) return;
  if (auto d = delegate()) d->sendGift_type_num(selectedGiftView->gift(), 0, kQuantities[index - 1]);
}

void PXGiftSheetView::stopTimer() {
  if (timer) timer->invalidate();
  timer = nullptr;
}

void PXGiftSheetView::startTimer() {
  // The previous timer is ended first, so one timer at most counts down; two would make the number
  // fall at double speed.
  stopTimer();
  // Common modes: the countdown goes on while a page is being dragged.
  timer = os::RunLoop::main().scheduleTimer(
      kComboInterval, true,
      os::bindWeak(strongSelf(), [](PXGiftSheetView& self, os::Timer&) {
        self.timerAction();
      }),
      os::RunLoopMode::Common);
}
