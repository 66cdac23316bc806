/*
 * Shows a panel above a coloured cover and takes both away again. Showing builds a fresh cover,
 * puts it and then the panel into the host, and slides the panel from below the screen to the
 * middle. Dismissal is posted to the main run loop, where the cover is removed and the panel
 * slides back to its waiting position before leaving its superview.
 */
#include "app/base/PXBasePromptView.h"

#include "os/runloop/Bind.h"
#include "os/runloop/RunLoop.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/Window.h"

using namespace os::ui;
using os::Rect;

OS_REGISTER(PXBasePromptView) {
  c.method("showViewOnWindow", 0, [](PXBasePromptView& v, const os::Args&) {
    v.showViewOnWindow();
    return os::Value();
  });
  c.method("dismissViewFromWindow", 0, [](PXBasePromptView& v, const os::Args&) {
    v.dismissViewFromWindow();
    return os::Value();
  });
}

PXBasePromptView::PXBasePromptView(const os::Rect& frame, double alpha, const os::gfx::Color& bg) : View(frame) {
  setBackgroundColor(Color::white());
  setFrame(frame);
  // Must follow setFrame, because the mask is cut to the size the panel has at this moment.
  placeBelowScreenAndRound();
  viewAlpha = alpha;
  viewBgColor = bg;
  isOpenFeatureTapDismissView = true;
}

void PXBasePromptView::awakeFromNib() {
  View::awakeFromNib();
  // The panel needs its final size before this call, for the same mask.
  placeBelowScreenAndRound();
  isOpenFeatureTapDismissView = true;
}

void PXBasePromptView::placeBelowScreenAndRound() {
  Rect screen = Screen::main().bounds();
  setY(screen.height());
  setCx(screen.width() / 2);
  // The rounded mask of the bounds the panel has now; a later size keeps this mask.
  Rect b = bounds();
  auto mask = Layer::make();
  mask->setBounds(b);
  mask->setPosition({b.width() / 2, b.height() / 2});
  // The bounds are captured by value because drawing happens after this method has returned. Only
  // the opacity of the black fill matters in a mask.
  mask->drawFunction = [b](GraphicsContext& ctx, const Layer&) {
    ctx.setFillColor(Color::black());
    ctx.fillRoundedRect(makeRect(0, 0, b.width(), b.height()), kCornerRadius);
  };
  layer().setMask(mask);
}

void PXBasePromptView::showViewOnWindow() {
  if (WindowRef k = Window::keyWindow()) showViewInView_belowSubview(k, nullptr);
}

void PXBasePromptView::showViewInView_belowSubview(const std::shared_ptr<View>& host,
                                                   const std::shared_ptr<View>& sibling) {
  if (!host) return;
  Rect screen = Screen::main().bounds();
  // Colour and opacity are read at each showing, so later changes to them wait for the next one.
  backCoverView = std::make_shared<View>(makeRect(0, 0, host->width(), host->height()));
  backCoverView->setBackgroundColor(viewBgColor);
  backCoverView->setAlpha(viewAlpha);
  if (isOpenFeatureTapDismissView) {
    auto tap = std::make_shared<TapGestureRecognizer>();
    // The panel holds the cover and the cover holds the recogniser, so a strong reference back to
    // the panel would keep all three alive.
    tap->addAction(os::bindWeak(this, [](PXBasePromptView& v, GestureRecognizer&) {
      v.dismissViewFromWindow();
    }));
    backCoverView->addGestureRecognizer(tap);
  }
  // Inserting the cover first gives the order cover, panel, sibling. A sibling from another host
  // is treated like none, and both go on top.
  if (sibling && sibling->superview() == host) {
    host->insertSubview_belowSubview(backCoverView, sibling);
    host->insertSubview_belowSubview(selfRef(), sibling);
  } else {
    host->addSubview(backCoverView);
    host->addSubview(selfRef());
  }
  // On a screen 800 high, a panel 200 high moves its centre from 900 to 400.
  View::animateWithDuration(kSlideDuration, [&] { setCy(screen.height() / 2); });
}

void PXBasePromptView::dismissViewFromWindow() {
  // If the panel is freed before the posted block runs, nothing happens.
  os::RunLoop::main().post(os::bindWeak(this, [](const std::shared_ptr<PXBasePromptView>& self) {
    if (self->backCoverView) self->backCoverView->removeFromSuperview();
    double h = Screen::main().bounds().height();
    View::animateWithDuration(
        kSlideDuration, [&] { self->setY(h); },
        os::bindWeak(self, [](PXBasePromptView& v, bool) {
          v.removeFromSuperview();
        }));
    // Told as the slide starts, while the panel is still in view.
    if (auto d = self->baseDelegate.lock()) d->viewHadDisappearFromWindow();
  }));
}
