/*
 * Dims its area, shows the elf picture with a tip above it, and on the first tap removes itself
 * and then tells its delegate. The tap is wired when the view enters a superview.
 */
#include "elves/public/PXLiveElfGuideView.h"

#include "os/runloop/Bind.h"
#include "os/ui/GestureRecognizer.h"
#include "os/ui/ImageView.h"

OS_REGISTER(PXLiveElfGuideView) {}

using namespace os::ui;

PXLiveElfGuideView::PXLiveElfGuideView(const os::Rect& frame) : View(frame) {
  setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
  auto picture = std::make_shared<ImageView>(makeRect(frame.width() - 110, frame.height() - 220, 80, 100));
  picture->setImage(os::gfx::Image::named("icon_elf_live"));
  addSubview(picture);
  tipLabel = std::make_shared<Label>(makeRect(20, picture->frame().origin.y - 40, frame.width() - 40, 20));
  tipLabel->setText(kGuideText);
  tipLabel->setTextColor(Color::white());
  tipLabel->setFont(Font::systemFont(16));
  tipLabel->setTextAlignment(TextAlignment::Center);
  addSubview(tipLabel);
}

// The tap target needs shared_from_this, which is unusable inside the constructor, so wiring waits
// until here. wired_ prevents a second recognizer if the view is added again.
void PXLiveElfGuideView::didMoveToSuperview() {
  View::didMoveToSuperview();
  if (wired_ || !superview()) return;
  wired_ = true;
  auto tap = std::make_shared<TapGestureRecognizer>();
  tap->addTarget_action(shared_from_this(), os::bindWeak(this, [](PXLiveElfGuideView& self, GestureRecognizer&) {
    self.disappear();
  }), "disappear");
  addGestureRecognizer(tap);
}

void PXLiveElfGuideView::disappear() {
  if (gone_) return;
  gone_ = true;
  // Removal may drop the last outside reference, so keep holds the view alive until the delegate
  // has been told.
  auto keep = selfRef();
  removeFromSuperview();
  if (auto d = delegate()) d->liveElfGuideViewDisapear();
}
